// Hand-built Vorbis header streams for the setup tests: a small Ogg pager
// and a field-by-field description of the three header packets that each
// test bends in one place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bit_writer.h"

namespace setup_forge {

using Bytes = std::vector<uint8_t>;
using BitPacker = orv_test::BitWriter;

// Lays packets into pages. A page is closed after a packet when asked, or
// mid-packet once max_lacing lacing values are used (the next page is then
// flagged continued). The first page is flagged first-of-stream.
class OggWriter {
public:
    explicit OggWriter(int max_lacing = 255, bool starts_stream = true)
        : max_lacing_(max_lacing), starts_stream_(starts_stream), sequence_(starts_stream ? 0 : 1) {}
    void packet(const Bytes &p, bool end_page, int64_t granule = 0);
    void flush();
    Bytes take();
    int pages() const { return pages_; }

private:
    void emit();
    int max_lacing_;
    bool starts_stream_;
    Bytes out_, body_;
    std::vector<uint8_t> lacing_;
    bool continued_ = false;
    int64_t granule_ = -1;
    int pages_ = 0;
    uint32_t sequence_;
};

struct BookPlan {
    uint32_t sync = 0x564342;  // 'B' 'C' 'V' as read LSB first
    int dims = 1;
    int entries = 2;
    bool ordered = false;
    bool sparse = false;
    std::vector<int> lengths = {1, 1};       // unordered: per entry, 0 = unused (sparse)
    int first_length = 1;                    // ordered
    std::vector<int> run_counts;             // ordered
    int lookup = 0;
    uint32_t minimum = 0x62800001, delta = 0x62800001;  // 1.0, 1.0
    int value_bits = 4;
    bool sequence_p = false;
    std::vector<int> multiplicands;  // lookup 1 / 2
};

struct FloorClassPlan {
    int dims = 1;
    int subclass_bits = 0;
    int masterbook = 0;
    std::vector<int> subbooks = {0};  // book + 1 is written; -1 = none
};

struct FloorPlan {
    int type = 1;
    std::vector<int> partition_class;
    std::vector<FloorClassPlan> classes;
    int multiplier = 1;
    int rangebits = 4;
    std::vector<int> xs;  // read points, in partition order
};

struct ResiduePlan {
    int type = 0;
    uint32_t begin = 0, end = 0, partition_size = 1;
    int classbook = 0;
    std::vector<int> cascade = {0};  // per class
    std::vector<int> books;          // in class, pass order for the set cascade bits
};

struct MappingPlan {
    int type = 0;
    bool submap_flag = false;
    int submap_field = 0;                        // 4-bit field, submaps = field + 1
    std::vector<std::pair<int, int>> coupling;  // empty = no coupling
    int coupling_width = -1;                     // -1: ilog(channels - 1)
    int reserved = 0;
    std::vector<int> mux;                        // written when submaps > 1
    std::vector<int> submap_floor = {0}, submap_residue = {0}, submap_time = {0};
};

struct ModePlan {
    int blockflag = 0, windowtype = 0, transformtype = 0, mapping = 0;
};

struct StreamPlan {
    // identification
    int ident_type = 1;
    std::string ident_signature = "vorbis";
    uint32_t version = 0;
    int channels = 2;
    uint32_t rate = 44100;
    int32_t bitrate_max = 0, bitrate_nominal = 128000, bitrate_min = 0;
    int exponents = 0xB8;
    int framing = 1;
    // setup
    int setup_type = 5;
    std::string setup_signature = "vorbis";
    std::vector<BookPlan> books = {BookPlan{}};
    std::vector<int> times = {0};
    std::vector<FloorPlan> floors = {FloorPlan{}};
    std::vector<ResiduePlan> residues = {ResiduePlan{}};
    std::vector<MappingPlan> mappings = {MappingPlan{}};
    std::vector<ModePlan> modes = {ModePlan{}};
    // layout
    int ident_extra_bytes = 0;        // appended to the identification packet
    bool ident_extra_packet = false;  // an empty packet after it on the first page
    bool setup_own_page = false;      // comment ends its page; setup begins a fresh one
    bool packet_after_setup = false;  // another packet on the setup page
    int comment_bytes = 40;
    int comment_max_lacing = 255;     // small values spread the comment over pages
};

Bytes identification_packet(const StreamPlan &s);
Bytes comment_packet(int total_bytes);
Bytes setup_packet(const StreamPlan &s);
// The three headers as pages: identification alone on the first page, the
// comment and setup packets after it, the setup packet ending its page.
Bytes build_stream(const StreamPlan &s);
// Only the setup packet's bit fields after the type byte and signature, for
// codebook and configuration tests that read them straight from a packet.
void write_book(BitPacker &w, const BookPlan &b);
void write_floor(BitPacker &w, const FloorPlan &f);
void write_residue(BitPacker &w, const ResiduePlan &r);
void write_mapping(BitPacker &w, const MappingPlan &m, int channels);
void write_mode(BitPacker &w, const ModePlan &m);

// One page holding one packet (any length): to read fields straight from it.
Bytes single_packet_page(const Bytes &packet);

}  // namespace setup_forge
