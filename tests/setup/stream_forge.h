// Hand-built Vorbis header streams for the setup tests: pages from the
// shared pager and a field-by-field description of the three header packets (written by
// the shared header writer, whose part writers the codebook and
// configuration tests call straight) that each test bends in one place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bit_writer.h"
#include "ogg_pager.h"
#include "vorbis_headers.h"

namespace setup_forge {

using Bytes = std::vector<uint8_t>;
using BitPacker = orv_test::BitWriter;

// Lays packets into pages through the shared pager. A page is closed after a
// packet when asked, or once max_lacing lacing values are used. The first
// page is flagged first-of-stream when the writer starts the stream.
class OggWriter {
public:
    explicit OggWriter(int max_lacing = 255, bool starts_stream = true)
        : pager_(0x5E7A9u, starts_stream ? 0 : 1, starts_stream, max_lacing) {}
    void packet(const Bytes &p, bool end_page, int64_t granule = 0) { pager_.packet(p, granule, end_page); }
    void flush() { pager_.flush(); }
    Bytes take() { return pager_.take(); }
    int pages() const { return pager_.pages(); }

private:
    orv_test::OggPager pager_;
};

using orv_test::BookPlan;
using orv_test::FloorClassPlan;
using orv_test::FloorPlan;
using orv_test::MappingPlan;
using orv_test::ModePlan;
using orv_test::ResiduePlan;
using orv_test::write_book;
using orv_test::write_floor;
using orv_test::write_mapping;
using orv_test::write_mode;
using orv_test::write_residue;

struct StreamPlan {
    orv_test::IdentHeader ident;
    orv_test::SetupHeader setup;
    // layout
    int ident_extra_bytes = 0;        // appended to the identification packet
    bool ident_extra_packet = false;  // an empty packet after it on the first page
    bool setup_own_page = false;      // comment ends its page; setup begins a fresh one
    bool packet_after_setup = false;  // another packet on the setup page
    int comment_bytes = 40;
    int comment_max_lacing = 255;     // small values spread the comment over pages
};

// The three headers as pages: identification alone on the first page, the
// comment and setup packets after it, the setup packet ending its page.
Bytes build_stream(const StreamPlan &s);

// One page holding one packet (any length): to read fields straight from it.
Bytes single_packet_page(const Bytes &packet);

}  // namespace setup_forge
