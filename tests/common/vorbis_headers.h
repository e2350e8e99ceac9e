// The one writer of Vorbis header packets for all test streams: the
// identification, comment and setup headers written field by field from a
// description in which every field, valid or not, can be set, so the
// conformance forge, the setup fixtures and the hostile streams all write
// their headers the same way and bend exactly the fields they mean to.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bit_writer.h"

namespace orv_test {

using Bytes = std::vector<uint8_t>;

struct IdentHeader {
    int packet_type = 1;
    std::string signature = "vorbis";
    uint32_t version = 0;
    int channels = 2;
    uint32_t rate = 44100;
    int32_t bitrate_max = 0, bitrate_nominal = 128000, bitrate_min = 0;
    int exponents = 0xB8;  // short block's log in the low nibble, long block's in the high one
    int framing = 1;       // the whole last byte
};

struct CommentHeader {
    std::string vendor;
    std::vector<std::string> comments;
};

struct BookPlan {
    uint32_t sync = 0x564342;  // 'B' 'C' 'V' as read LSB first
    int dims = 1;
    int entries = 2;
    bool ordered = false;
    bool sparse = false;
    std::vector<int> lengths = {1, 1};  // unordered: per entry, 0 = unused (sparse)
    int first_length = 1;               // ordered
    std::vector<int> run_counts;        // ordered
    int lookup = 0;
    uint32_t minimum = 0x62800001, delta = 0x62800001;  // 1.0, 1.0
    int value_bits = 4;
    bool sequence_p = false;
    std::vector<uint32_t> multiplicands;  // lookup 1 / 2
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

struct SetupHeader {
    int packet_type = 5;
    std::string signature = "vorbis";
    std::vector<BookPlan> books = {BookPlan{}};
    std::vector<int> times = {0};
    std::vector<FloorPlan> floors = {FloorPlan{}};
    std::vector<ResiduePlan> residues = {ResiduePlan{}};
    std::vector<MappingPlan> mappings = {MappingPlan{}};
    std::vector<ModePlan> modes = {ModePlan{}};
};

Bytes identification_packet(const IdentHeader &h);
// Type 3, "vorbis", the vendor string, the comments and the framing bit.
Bytes comment_packet(const CommentHeader &h);
// The stream's channel count sets the width of the coupling fields.
Bytes setup_packet(const SetupHeader &h, int channels);

// The setup packet's fields after its type byte and signature, framing bit
// included; the per-part writers are there for tests that read one part
// straight from a packet or write a setup body of their own.
void write_setup_fields(BitWriter &w, const SetupHeader &h, int channels);
void write_book(BitWriter &w, const BookPlan &b);
void write_floor(BitWriter &w, const FloorPlan &f);
void write_residue(BitWriter &w, const ResiduePlan &r);
void write_mapping(BitWriter &w, const MappingPlan &m, int channels);
void write_mode(BitWriter &w, const ModePlan &m);

}  // namespace orv_test
