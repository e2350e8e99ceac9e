// Header rules of the identification, comment and setup packets and of the
// pages carrying them: one table of faults, each run through the probe and
// through the setup parse, which must agree on the code.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "setup_harness.h"
#include "stream_forge.h"
#include "probe_check.h"

using namespace setup_forge;
using setup_harness::Input;

namespace {

// Offset of the page with the given index.
size_t page_offset(const Bytes &b, int index) {
    // Walks the pages from the start: a header of 27 bytes, whose byte 26 counts the lacing
    // values, then those values, whose sum is the body length. With the default first page, one
    // lacing value of 30, page 1 starts at 27 + 1 + 30 = 58. The stream must hold at least index
    // whole pages.
    size_t p = 0;
    for (int i = 0; i < index; ++i) {
        const size_t segs = b[p + 26];
        size_t body = 0;
        for (size_t j = 0; j < segs; ++j) body += b[p + 27 + j];
        p += 27 + segs + body;
    }
    return p;
}

// One row of the table. plan alters the default StreamPlan before the stream is built, so the
// builder lays out the pages around the change; patch overwrites finished bytes, and nothing is
// recomputed after it. patch may be null, but plan is called without a test and must be set.
struct Case {
    const char *name;
    std::function<void(StreamPlan &)> plan;
    std::function<void(Bytes &)> patch;  // applied to the built stream
    int code;                            // 0 = accepted
};

// Stands in for plan in rows that only patch bytes, because calling an empty std::function throws.
void none(StreamPlan &) {}

// Keeps the entry count equal to the number of lengths. The count is taken before the vector is
// moved from.
BookPlan book_with_lengths(std::vector<int> lengths) {
    BookPlan b;
    b.entries = static_cast<int>(lengths.size());
    b.lengths = std::move(lengths);
    return b;
}

// Rows start from a valid default plan. Byte 5 of a page holds its flags: 1 continued, 2 first, 4
// last; the first page must carry exactly 2. The exponents byte holds the short block size in its
// low half and the long one in its high half, as powers of two. 6 to 13 are legal (64 to 8192
// samples) and short must not exceed long, so 0x66 and 0xDD pass while 0x55, 0xEE and 0x8B (2048
// before 256) fail.
const Case kCases[] = {
    {"valid", none, nullptr, 0},
    {"sixteen_channels", [](StreamPlan &s) { s.ident.channels = 16; }, nullptr, 0},
    {"exponents_66", [](StreamPlan &s) { s.ident.exponents = 0x66; }, nullptr, 0},
    {"exponents_DD", [](StreamPlan &s) { s.ident.exponents = 0xDD; }, nullptr, 0},
    {"comment_over_three_pages", [](StreamPlan &s) { s.comment_bytes = 700, s.comment_max_lacing = 1; }, nullptr, 0},
    {"bad_comment_content_is_not_read", none,
     [](Bytes &b) {
         // The packet starts after the 27 header bytes and the lacing values of page 1. The stream
         // is still accepted, so the comment packet must be stepped over by its lengths and not by
         // its content.
         const size_t packet = page_offset(b, 1) + 27 + b[page_offset(b, 1) + 26];
         b[packet] = 9;  // neither a comment packet type nor the signature
         b[packet + 1] = 'X';
     },
     0},
    {"setup_on_own_page", [](StreamPlan &s) { s.setup_own_page = true; }, nullptr, 0},
    {"page_flags_last", none, [](Bytes &b) { b[5] = 2 | 4; }, VD_ERR_BAD_FIRST_PAGE},
    {"page_flags_continued", none, [](Bytes &b) { b[5] = 2 | 1; }, VD_ERR_BAD_FIRST_PAGE},
    {"page_flags_no_first", none, [](Bytes &b) { b[5] = 0; }, VD_ERR_BAD_FIRST_PAGE},
    {"two_lacing_values", [](StreamPlan &s) { s.ident_extra_packet = true; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"lacing_31", [](StreamPlan &s) { s.ident_extra_bytes = 1; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"ident_packet_type", [](StreamPlan &s) { s.ident.packet_type = 3; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"ident_signature", [](StreamPlan &s) { s.ident.signature = "Vorbis"; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"version", [](StreamPlan &s) { s.ident.version = 1; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"zero_channels", [](StreamPlan &s) { s.ident.channels = 0; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"seventeen_channels", [](StreamPlan &s) { s.ident.channels = 17; }, nullptr, VD_ERR_TOO_MANY_CHANNELS},
    {"zero_rate", [](StreamPlan &s) { s.ident.rate = 0; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"exponents_8B", [](StreamPlan &s) { s.ident.exponents = 0x8B; }, nullptr, VD_ERR_BAD_SETUP},
    {"exponents_55", [](StreamPlan &s) { s.ident.exponents = 0x55; }, nullptr, VD_ERR_BAD_SETUP},
    {"exponents_EE", [](StreamPlan &s) { s.ident.exponents = 0xEE; }, nullptr, VD_ERR_BAD_SETUP},
    {"framing", [](StreamPlan &s) { s.ident.framing = 0; }, nullptr, VD_ERR_BAD_FIRST_PAGE},
    {"capture_pattern", none, [](Bytes &b) { b[page_offset(b, 1) + 3] = 's'; }, VD_ERR_NO_CAPTURE_PATTERN},
    {"structure_version", none, [](Bytes &b) { b[page_offset(b, 1) + 4] = 1; }, VD_ERR_BAD_STRUCTURE_VERSION},
    {"setup_page_continued", [](StreamPlan &s) { s.setup_own_page = true; },
     [](Bytes &b) { b[page_offset(b, 2) + 5] = 1; }, VD_ERR_BAD_CONTINUATION},
    {"setup_not_ending_page", [](StreamPlan &s) { s.packet_after_setup = true; }, nullptr, VD_ERR_BAD_SETUP},
    {"setup_packet_type", [](StreamPlan &s) { s.setup.packet_type = 3; }, nullptr, VD_ERR_BAD_SETUP},
    {"setup_signature", [](StreamPlan &s) { s.setup.signature = "vorbiz"; }, nullptr, VD_ERR_BAD_SETUP},
    {"codebook_sync", [](StreamPlan &s) { s.setup.books[0].sync = 0x564343; }, nullptr, VD_ERR_BAD_SETUP},
    // Books of 0 dimensions or 0 entries are accepted (as libvorbis does) but
    // cannot serve a residue, which divides by the dimensions.
    {"unused_books_of_0_dimensions_and_0_entries",
     [](StreamPlan &s) {
         // Book 0 keeps its defaults, because the default residue uses it as classbook; the odd
         // books are the ones nothing refers to.
         s.setup.books.resize(4);
         s.setup.books[1].dims = 0;
         // Lookup type 1 normally takes a root of the entry count by the dimensions. With 0
         // dimensions there is no largest root, so this row exercises that special case.
         s.setup.books[2].dims = 0, s.setup.books[2].lookup = 1;
         // Lookup type 2 has entries times dimensions values, which is 0 here.
         s.setup.books[3].entries = 0, s.setup.books[3].lengths = {}, s.setup.books[3].lookup = 2;
     },
     nullptr, 0},
    {"floor_book_of_0_dimensions",
     [](StreamPlan &s) {
         // The floor uses book 0, which has no dimensions; the residue moves to a normal book 1 so
         // that it does not cause a rejection. A floor needs only the decoded entry number, so the
         // dimensions do not matter to it.
         s.setup.books[0].dims = 0;
         s.setup.books.push_back(BookPlan{});
         s.setup.residues[0].classbook = 1;
         s.setup.floors[0].partition_class = {0};
         s.setup.floors[0].classes = {FloorClassPlan{1, 0, 0, {0}}};
         s.setup.floors[0].xs = {3};
     },
     nullptr, 0},
    {"residue_classbook_of_0_dimensions", [](StreamPlan &s) { s.setup.books[0].dims = 0; }, nullptr, VD_ERR_BAD_SETUP},
    {"residue_classbook_of_0_entries",
     [](StreamPlan &s) {
         // Book 0 stays valid and the classbook points at the empty book 1, so the missing entries
         // are the single fault.
         s.setup.books.push_back(BookPlan{});
         s.setup.books[1].entries = 0, s.setup.books[1].lengths = {};
         s.setup.residues[0].classbook = 1;
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"residue_book_of_0_dimensions",
     [](StreamPlan &s) {
         // Here the classbook is still the valid book 0. Cascade 1 gives class 0 a book for pass
         // 0, and that book has no dimensions.
         s.setup.books.push_back(BookPlan{});
         s.setup.books[1].dims = 0;
         s.setup.residues[0].cascade = {1};
         s.setup.residues[0].books = {1};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"codeword_length_32", [](StreamPlan &s) { s.setup.books[0] = book_with_lengths({1, 32}); }, nullptr, 0},
    {"ordered_lengths_past_32",
     [](StreamPlan &s) {
         BookPlan &b = s.setup.books[0];
         // The first run gives one entry length 32; the second run would give the other entry
         // length 33, past the limit.
         b.ordered = true, b.entries = 2, b.first_length = 32, b.run_counts = {1, 1};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"ordered_run_past_entries",
     [](StreamPlan &s) {
         BookPlan &b = s.setup.books[0];
         // With 2 entries the run count is read in 2 bits, so the stream can state a run of 3, one
         // more than there are entries left.
         b.ordered = true, b.entries = 2, b.first_length = 1, b.run_counts = {3};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"over_specified_lengths", [](StreamPlan &s) { s.setup.books[0] = book_with_lengths({1, 1, 1}); }, nullptr,
     VD_ERR_BAD_SETUP},
    {"lookup_type_3", [](StreamPlan &s) { s.setup.books[0].lookup = 3; }, nullptr, VD_ERR_BAD_SETUP},
    {"time_placeholder", [](StreamPlan &s) { s.setup.times = {0, 1}; }, nullptr, VD_ERR_BAD_SETUP},
    {"floor_type_0", [](StreamPlan &s) { s.setup.floors[0].type = 0; }, nullptr, VD_ERR_UNSUPPORTED},
    {"floor_type_2", [](StreamPlan &s) { s.setup.floors[0].type = 2; }, nullptr, VD_ERR_BAD_SETUP},
    {"floor_masterbook",
     [](StreamPlan &s) {
         s.setup.floors[0].partition_class = {0};
         // One subclass bit makes the masterbook count. It names book 1 while only book 0 exists;
         // the two subclass books, none and 0, are valid.
         s.setup.floors[0].classes = {FloorClassPlan{1, 1, 1, {-1, 0}}};
         s.setup.floors[0].xs = {3};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"floor_subclass_book",
     [](StreamPlan &s) {
         s.setup.floors[0].partition_class = {0};
         // Without subclass bits no masterbook is read, so the rejection has to come from subclass
         // book 1, which does not exist.
         s.setup.floors[0].classes = {FloorClassPlan{1, 0, 0, {1}}};
         s.setup.floors[0].xs = {3};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"residue_type_3", [](StreamPlan &s) { s.setup.residues[0].type = 3; }, nullptr, VD_ERR_BAD_SETUP},
    {"residue_classbook", [](StreamPlan &s) { s.setup.residues[0].classbook = 1; }, nullptr, VD_ERR_BAD_SETUP},
    {"residue_book",
     [](StreamPlan &s) {
         // Pass 3 is the first one beyond the three low cascade bits, so this also covers the high
         // bits. Its book 1 does not exist.
         s.setup.residues[0].cascade = {1 << 3};
         s.setup.residues[0].books = {1};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"mapping_type", [](StreamPlan &s) { s.setup.mappings[0].type = 1; }, nullptr, VD_ERR_BAD_SETUP},
    {"coupling_magnitude_out_of_range",
     [](StreamPlan &s) {
         s.ident.channels = 3;  // 2-bit fields can name channel 3
         s.setup.mappings[0].coupling = {{3, 0}};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"coupling_angle_out_of_range",
     [](StreamPlan &s) {
         s.ident.channels = 3;
         // The magnitude 0 is valid, so only the check on the angle can reject this step.
         s.setup.mappings[0].coupling = {{0, 3}};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"coupling_equal", [](StreamPlan &s) { s.setup.mappings[0].coupling = {{1, 1}}; }, nullptr, VD_ERR_BAD_SETUP},
    {"coupling_mono", [](StreamPlan &s) { s.ident.channels = 1, s.setup.mappings[0].coupling = {{0, 0}}; }, nullptr,
     VD_ERR_BAD_SETUP},
    {"coupling_steps_beyond_channels",  // legal, and libvorbis takes it
     [](StreamPlan &s) { s.setup.mappings[0].coupling = {{0, 1}, {1, 0}, {0, 1}}; }, nullptr, 0},
    {"mapping_reserved", [](StreamPlan &s) { s.setup.mappings[0].reserved = 2; }, nullptr, VD_ERR_BAD_SETUP},
    {"mapping_mux",
     [](StreamPlan &s) {
         MappingPlan &m = s.setup.mappings[0];
         // Field 1 means two submaps, so the mux may be 0 or 1 and the second channel's 2 is out
         // of range. Both submaps name floor 0 and residue 0, which exist, to keep the mux as the
         // only fault.
         m.submap_flag = true, m.submap_field = 1, m.mux = {0, 2};
         m.submap_floor = {0, 0}, m.submap_residue = {0, 0};
     },
     nullptr, VD_ERR_BAD_SETUP},
    {"mapping_floor", [](StreamPlan &s) { s.setup.mappings[0].submap_floor = {1}; }, nullptr, VD_ERR_BAD_SETUP},
    {"mapping_residue", [](StreamPlan &s) { s.setup.mappings[0].submap_residue = {1}; }, nullptr, VD_ERR_BAD_SETUP},
    {"mode_window_type", [](StreamPlan &s) { s.setup.modes[0].windowtype = 1; }, nullptr, VD_ERR_BAD_SETUP},
    {"mode_transform_type", [](StreamPlan &s) { s.setup.modes[0].transformtype = 1; }, nullptr, VD_ERR_BAD_SETUP},
    {"mode_mapping", [](StreamPlan &s) { s.setup.modes[0].mapping = 1; }, nullptr, VD_ERR_BAD_SETUP},
};

// Runs each row through both readers of the headers. The probe's answer decides how much memory
// the parse gets, so a rule changed in one of them must be changed in the other.
TEST(HeaderRules, ProbeAndParseAgreeOnEveryCode) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        StreamPlan plan;
        c.plan(plan);
        Bytes bytes = build_stream(plan);
        // Patches go in after the build, since they address bytes by their place in the finished
        // pages.
        if (c.patch) c.patch(bytes);
        const Input in(bytes);
        const DecoderInfo info = setup_harness::probe(in);
        EXPECT_EQ(info.status, c.code);
        const setup_harness::ParseResult host = setup_harness::parse_on_host(in);
        EXPECT_EQ(host.ok, c.code == 0);
        EXPECT_EQ(host.error, c.code);
        // Checked for rejected rows too: a parse that stops halfway must still release what it had
        // taken.
        EXPECT_TRUE(host.leak_free);
        // Stream properties are compared only for accepted rows; for a rejected one the status is
        // all that is checked.
        if (c.code == 0) {
            EXPECT_EQ(info.audio_channels, plan.ident.channels);
            EXPECT_EQ(info.audio_sample_rate, plan.ident.rate);
            EXPECT_EQ(info.bitrate_nominal, plan.ident.bitrate_nominal);
            const orv_test::ProbedSetup probed =
                orv_test::check_probed_setup(in.data.get(), static_cast<int32_t>(in.size));
            EXPECT_TRUE(probed.accepted);
            EXPECT_EQ(probed.problem, "");
        }
    }
}

// Input that stops inside a header: the probe says "ran past the input" (1)
// and the parse fails with the reason of the read that hit the end.
TEST(HeaderRules, InputEndingInsideEachHeader) {
    const Bytes bytes = build_stream(StreamPlan{});
    const size_t comment_page = page_offset(bytes, 1);
    struct Cut {
        const char *name;
        size_t length;
        int parse_code;
    };
    // The lengths are chosen by page layout: 20 is short of the 27-byte page header, 28 + 12 is 12
    // bytes into the 30-byte identification packet, and the last cut drops a single byte, which
    // belongs to the setup packet. The parse reports that last case differently from the first
    // three, while the probe gives one status for all four.
    const Cut cuts[] = {
        {"inside_first_page_header", 20, VD_ERR_TRUNCATED},
        {"inside_identification", 28 + 12, VD_ERR_TRUNCATED},
        {"inside_comment", comment_page + 40, VD_ERR_TRUNCATED},
        {"inside_setup", bytes.size() - 1, VD_ERR_NEED_MORE_INPUT},
    };
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.name);
        // The second argument limits the input to the first c.length bytes.
        const Input in(bytes, c.length);
        EXPECT_EQ(setup_harness::probe(in).status, VD_ERR_NEED_MORE_INPUT);
        const setup_harness::ParseResult r = setup_harness::parse_on_host(in);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, c.parse_code);
        EXPECT_TRUE(r.leak_free);
    }
}

// After success the decoder waits for its first audio packet with no overlap.
TEST(HeaderRules, ParseLeavesDecoderReadyForAudio) {
    StreamPlan plan;
    FloorPlan wide;  // 7 partitions of 8 points and one of 7: 63 points + 2 ends
    wide.rangebits = 8;
    // Two classes are needed because one class covers at most 8 points: 7 * 8 + 7 = 63.
    wide.classes = {FloorClassPlan{8, 0, 0, {-1}}, FloorClassPlan{7, 0, 0, {-1}}};
    wide.partition_class = {0, 0, 0, 0, 0, 0, 0, 1};
    // The X values 1 to 63 are distinct and fit under 1 << 8 = 256.
    for (int i = 0; i < 63; ++i) wide.xs.push_back(i + 1);
    // Added as floor 1, behind the small default floor, so the buffer sizes below come out right
    // only if they follow the largest floor and not the first.
    plan.setup.floors.push_back(wide);
    // 0xB8 means a short block of 2^8 = 256 and a long block of 2^11 = 2048 samples, the size
    // behind the numbers below.
    plan.ident.exponents = 0xB8;
    const Bytes bytes = build_stream(plan);
    const Input in(bytes);
    const DecoderInfo info = setup_harness::probe(in);
    ASSERT_EQ(info.status, 0);
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = decoder_open(in.data.get(), static_cast<int32_t>(in.size), block.data(), info.bytes_needed);
    ASSERT_NE(d, nullptr);
    // A leftover value set before the parse, so that the 0 expected afterwards proves a reset and
    // not just fresh memory.
    d->synthesis.overlap_len = 77;
    ASSERT_EQ(parse_setup_headers(d), 1);
    EXPECT_EQ(d->setup.setup_pending, 0);
    EXPECT_EQ(d->positions.first_frame_pending, 1);
    EXPECT_EQ(d->synthesis.overlap_len, 0);
    EXPECT_EQ(d->setup.floors[1].floor1_values, 65);
    EXPECT_EQ(d->reader.in_pos, in.data.get() + in.size);  // the setup packet ends its page and the input
    // Stereo, blocksize_1 2048 and 65 floor values: 2 x (R16(12288 + 130) + 384) + 15 bytes,
    // and the scratch of half a long block after the work buffers.
    EXPECT_EQ(channel_block_layout(2, 2048, 65).bytes, 25647u + 4096u);
    // Rounds the block's address up to a multiple of 16, which can skip up to 15 bytes; the spare
    // bytes in the size pay for this.
    const uintptr_t base = (reinterpret_cast<uintptr_t>(d->synthesis.channel_block) + 15) & ~uintptr_t{15};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d->synthesis.channel_work[0]), base);
    // One work buffer holds 2048 floats, 8192 bytes, plus the 128 extra.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(d->synthesis.channel_work[1]) -
                  reinterpret_cast<uint8_t *>(d->synthesis.channel_work[0]),
              8320);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(d->synthesis.scratch),
              reinterpret_cast<uint8_t *>(d->synthesis.channel_work[1]) + 8320);
    // Half of 2048 samples; 1024 floats take the 4096 bytes after which the overlap buffers begin.
    EXPECT_EQ(d->synthesis.scratch_floats, 1024);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(d->synthesis.overlap_buf[0]),
              reinterpret_cast<uint8_t *>(d->synthesis.scratch) + 4096);
    // An overlap buffer is 1024 floats, 4096 bytes, plus 128, which gives 4224.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(d->synthesis.floor_y[0]),
              reinterpret_cast<uint8_t *>(d->synthesis.overlap_buf[1]) + 4224);
    // 65 values of 2 bytes are 130, rounded up to 144 to keep the next buffer aligned, plus 128.
    EXPECT_EQ(
        reinterpret_cast<uint8_t *>(d->synthesis.floor_y[1]) - reinterpret_cast<uint8_t *>(d->synthesis.floor_y[0]),
        144 + 128);
    // From base the buffers end at 2 * 8320 + 4096 + 2 * 4224 + 2 * 272 = 29728 bytes, and the
    // block has 29743. The difference is the 15 bytes that aligning base may use, so the
    // comparison cannot be an equality.
    EXPECT_LE(reinterpret_cast<uint8_t *>(d->synthesis.floor_y[1]) + 144 + 128,
              static_cast<uint8_t *>(d->synthesis.channel_block) + 25647 + 4096);
    EXPECT_EQ(d->arena_used, d->arena_size);
}

}  // namespace
