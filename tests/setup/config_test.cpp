// Floor 1, residue, mapping and mode records as the setup parse builds them:
// point order and neighbours, residue class bytes, mapping field widths.
#include <gtest/gtest.h>

#include <random>

#include "setup_harness.h"
#include "stream_forge.h"
#include "vorbis/setup/config_records.h"

using namespace setup_forge;

namespace {

// A parsed stream whose records the test inspects.
struct Parsed {
    // Probes the input first, because the decoder is opened inside memory the caller supplies:
    // bytes_needed sizes block, decoder_open gets the input and the block, and only a non-null d
    // goes on to the parse. As d is opened over in and block, this object must outlive the records
    // read through d.
    explicit Parsed(const StreamPlan &plan) : in(build_stream(plan)) {
        const DecoderInfo info = setup_harness::probe(in);
        status = info.status;
        // Eight-byte elements keep the memory aligned, and the extra element covers the remainder
        // of the division: 20 bytes give 20 / 8 + 1 = 3 elements, which is 24 bytes.
        block.resize(info.bytes_needed / 8 + 1);
        d = decoder_open(in.data.get(), static_cast<int32_t>(in.size), block.data(), info.bytes_needed);
        ok = d && parse_setup_headers(d);
        if (d && ok) {
            // A successful parse must use up the arena exactly, so a change in what the parse
            // allocates needs a matching change in the size worked out beforehand. EXPECT is used
            // because a constructor cannot hold a fatal gtest assertion.
            EXPECT_EQ(d->arena_used, d->arena_size);
        }
    }
    setup_harness::Input in;
    std::vector<uint64_t> block;
    VorbisDecoder *d = nullptr;
    int ok = 0, status = -1;
};

// Puts all points into one partition, whose class has as many dimensions as there are points, no
// subclass bits and no book (-1). The size is read before xs is moved from, so these steps must
// keep their order.
FloorPlan floor_with_points(int rangebits, std::vector<int> xs) {
    FloorPlan f;
    f.rangebits = rangebits;
    f.classes = {FloorClassPlan{static_cast<int>(xs.size()), 0, 0, {-1}}};
    f.partition_class = {0};
    f.xs = std::move(xs);
    return f;
}

TEST(Floor1Config, SortOrderAndNeighbours) {
    StreamPlan s;
    s.setup.floors = {floor_with_points(7, {64, 32, 96}), FloorPlan{}, floor_with_points(0, {0, 0, 0})};
    s.setup.floors[1].rangebits = 9;  // no partitions
    s.setup.floors[1].multiplier = 4;
    Parsed p(s);
    ASSERT_TRUE(p.ok);
    const Floor1Config &f = p.d->setup.floors[0];
    EXPECT_EQ(f.floor1_values, 5);
    // The parse puts the two ends first, index 0 at X 0 and index 1 at 1 << 7 = 128, and the
    // listed points follow in stream order. Sorted by X they run 0, 32, 64, 96, 128, which are the
    // indices 0, 3, 2, 4, 1.
    const uint16_t X[5] = {0, 128, 64, 32, 96};
    const uint8_t order[5] = {0, 3, 2, 4, 1};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(f.floor1_X_list[k], X[k]);
        EXPECT_EQ(f.x_sort_order[k], order[k]);
    }
    // Neighbours come from points of lower index only. Point 3 (X 32) lies between index 0 and
    // index 2 (X 64); point 4 (X 96) lies between index 2 and index 1 (X 128). Rows 0 and 1 are
    // fillers that the loop skips, since the ends have no neighbours to check.
    const uint8_t neighbours[5][2] = {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {2, 1}};
    for (int k = 2; k < 5; ++k) {
        EXPECT_EQ(f.low_high_neighbor[k][0], neighbours[k][0]) << k;
        EXPECT_EQ(f.low_high_neighbor[k][1], neighbours[k][1]) << k;
    }
    const Floor1Config &bare = p.d->setup.floors[1];
    // Without partitions just the two ends remain, the second at 1 << 9 = 512.
    EXPECT_EQ(bare.floor1_values, 2);
    EXPECT_EQ(bare.floor1_X_list[1], 512);
    EXPECT_EQ(bare.floor1_multiplier, 4);
    const Floor1Config &flat = p.d->setup.floors[2];  // rangebits 0: X[1] = 1, every point at 0
    EXPECT_EQ(flat.floor1_X_list[1], 1);
    // No earlier point is strictly below X 0, so low is still index 0; index 1, at X 1, is the one
    // point above.
    for (int k = 2; k < 5; ++k) {
        EXPECT_EQ(flat.low_high_neighbor[k][0], 0) << k;
        EXPECT_EQ(flat.low_high_neighbor[k][1], 1) << k;
    }
}

// The stored ratio stands in for the prediction's division: it must give the
// quotient exactly for every 16-bit |dy| and every neighbour distance.
TEST(Floor1Config, PostRatioGivesTheQuotientExactly) {
    // The product needs 64 bits before the shift. The reference division fits in 32, because dx <
    // adx keeps ady * dx at or below 65535 * 65534, just under 2^32. ASSERT returns from the
    // lambda only, so the loops go on after a failure.
    auto check = [](uint32_t ady, int32_t dx, int32_t adx) {
        const uint32_t got = static_cast<uint32_t>((uint64_t{ady} * post_ratio(dx, adx)) >> 32);
        ASSERT_EQ(got, ady * static_cast<uint32_t>(dx) / static_cast<uint32_t>(adx))
            << "ady " << ady << " dx " << dx << " adx " << adx;
    };
    // Distances on both sides of powers of two and at the 16-bit limit. The dx < adx filter drops
    // pairs such as dx 1 with adx 1, where the point would not lie inside its segment.
    for (int32_t adx : {1, 2, 3, 7, 255, 256, 257, 4095, 32767, 32768, 32769, 65521, 65534, 65535})
        for (int32_t dx : {0, 1, adx / 3, adx / 2, adx - 1})
            for (uint32_t ady : {0u, 1u, 2u, 255u, 256u, 65521u, 65534u, 65535u})
                if (dx < adx) check(ady, dx, adx);
    // The fixed seed repeats the same samples on each run, so a failure can be reproduced. The
    // remainders keep adx in 1..65535, dx in 0..adx-1 and ady in 0..65535.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000000; ++i) {
        const int32_t adx = 1 + static_cast<int32_t>(rng() % 65535);
        const int32_t dx = static_cast<int32_t>(rng() % static_cast<uint32_t>(adx));
        check(rng() % 65536, dx, adx);
    }
    EXPECT_EQ(post_ratio(5, 0), 0u) << "no high neighbour to the right: no slope";
    EXPECT_EQ(post_ratio(5, -3), 0u);
}

TEST(Floor1Config, ClassFieldsAndSubclassBooks) {
    StreamPlan s;
    // Three books make the indices 0 to 2 valid, as the subclass books and the masterbook below
    // require.
    s.setup.books.resize(3);
    FloorPlan f;
    f.rangebits = 8;
    // Class 0 without subclass bits reads one book and no masterbook; class 1
    // with 2 subclass bits reads a masterbook and four books.
    f.classes = {FloorClassPlan{2, 0, 0, {1}}, FloorClassPlan{3, 2, 2, {-1, 0, 1, 2}}};
    // The partitions take 3 + 2 + 3 = 8 points, so xs must hold exactly eight; with the two ends
    // that makes the 10 values expected below.
    f.partition_class = {1, 0, 1};
    f.xs = {10, 20, 30, 40, 50, 60, 70, 80};
    f.multiplier = 3;
    s.setup.floors = {f};
    Parsed p(s);
    ASSERT_TRUE(p.ok);
    const Floor1Config &c = p.d->setup.floors[0];
    EXPECT_EQ(c.floor1_partitions, 3);
    EXPECT_EQ(c.floor1_values, 10);
    EXPECT_EQ(c.floor1_class_dimensions[0], 2);
    EXPECT_EQ(c.floor1_class_dimensions[1], 3);
    EXPECT_EQ(c.floor1_class_subclasses[1], 2);
    EXPECT_EQ(c.floor1_class_masterbooks[1], 2);
    EXPECT_EQ(c.floor1_subclass_books[0][0], 1);
    // -1 marks a subclass without a book and must survive as a negative number, hence the signed
    // type.
    const int16_t books1[4] = {-1, 0, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.floor1_subclass_books[1][i], books1[i]);
    EXPECT_EQ(c.floor1_multiplier, 3);
    EXPECT_EQ(c.floor1_X_list[9], 80);
}

TEST(ResidueConfig, ClassBytesAndBooks) {
    StreamPlan s;
    BookPlan classbook;  // 9 entries of 2 dimensions
    classbook.dims = 2, classbook.entries = 9, classbook.lengths.assign(9, 4);
    s.setup.books = {BookPlan{}, classbook, BookPlan{}};
    ResiduePlan r;
    r.type = 2, r.begin = 100, r.end = 50, r.partition_size = 6, r.classbook = 1;
    r.cascade = {0, 1 | 4, 1 << 7};  // class 1: passes 0 and 2; class 2: pass 7 (high bits)
    // Books are listed by class and then by rising pass, one for each cascade bit set: class 1
    // takes 2 for pass 0 and 0 for pass 2, class 2 takes 1 for pass 7. Class 0 has no bits and
    // takes none, so its row stays at -1.
    r.books = {2, 0, 1};
    s.setup.residues = {r};
    Parsed p(s);
    ASSERT_TRUE(p.ok);
    const ResidueConfig &c = p.d->setup.residues[0];
    EXPECT_EQ(p.d->setup.residue_type[0], 2);
    EXPECT_EQ(c.residue_begin, 100);  // begin and end are kept as read
    EXPECT_EQ(c.residue_end, 50);
    EXPECT_EQ(c.residue_partition_size, 6);
    // 0x55556 is 349526, the first integer above 2^21 / 6 = 349525.33.
    EXPECT_EQ(c.partition_size_reciprocal, 0x55556u);
    EXPECT_EQ(c.residue_classifications, 3);
    const int16_t books[3][8] = {{-1, -1, -1, -1, -1, -1, -1, -1},
                                 {2, -1, 0, -1, -1, -1, -1, -1},
                                 {-1, -1, -1, -1, -1, -1, -1, 1}};
    for (int cl = 0; cl < 3; ++cl)
        for (int pass = 0; pass < 8; ++pass) EXPECT_EQ(c.residue_books[cl][pass], books[cl][pass]) << cl << pass;
    // Entry e stands for its base-3 digits, most significant first.
    for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(c.partition_class_table[e][0], e / 3) << e;
        EXPECT_EQ(c.partition_class_table[e][1], e % 3) << e;
    }
    // Literal values pin the digit order apart from the formula above: 7 = 2 * 3 + 1 gives 2, 1
    // and 5 = 1 * 3 + 2 gives 1, 2.
    EXPECT_EQ(c.partition_class_table[7][0], 2);
    EXPECT_EQ(c.partition_class_table[7][1], 1);
    EXPECT_EQ(c.partition_class_table[5][0], 1);
    EXPECT_EQ(c.partition_class_table[5][1], 2);
}

TEST(ResidueConfig, DigitsBeyondTheDimensionsAreDropped) {
    StreamPlan s;
    BookPlan classbook;  // 10 entries of 2 dimensions with 2 classes: 4 codes need 4 digits
    classbook.dims = 2, classbook.entries = 10, classbook.lengths.assign(10, 4);
    s.setup.books = {classbook};
    // Two empty cascades make two classes, so the digits are binary, and no residue book has to be
    // listed.
    s.setup.residues[0].cascade = {0, 0};
    Parsed p(s);
    ASSERT_TRUE(p.ok);
    const ResidueConfig &c = p.d->setup.residues[0];
    EXPECT_EQ(c.partition_class_table[9][0], 0);  // 9 = 1001b: only the two low digits stay
    EXPECT_EQ(c.partition_class_table[9][1], 1);
    // 6 is 110b; dropping the leading digit leaves 1, 0.
    EXPECT_EQ(c.partition_class_table[6][0], 1);
    EXPECT_EQ(c.partition_class_table[6][1], 0);
}

TEST(MappingConfig, FieldWidthsFollowTheChannelCount) {
    struct Case {
        int channels;
        std::vector<std::pair<int, int>> coupling;
    };
    // The last case has more coupling steps than channels: the rows then follow the steps.
    for (const Case &c : {Case{6, {{0, 5}, {4, 3}, {1, 2}}}, Case{2, {{1, 0}}}, Case{3, {{2, 0}, {1, 2}, {0, 1}}},
                          Case{2, {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}}}}) {
        SCOPED_TRACE(c.channels);
        StreamPlan s;
        s.ident.channels = c.channels;
        s.setup.mappings[0].coupling = c.coupling;
        s.setup.modes.push_back(ModePlan{1, 0, 0, 0});  // a field after the mapping proves the widths
        Parsed p(s);
        ASSERT_TRUE(p.ok);
        const MappingConfig &m = p.d->setup.mappings[0];
        // Fatal on purpose: the loop below reads one row for each planned step, and a smaller
        // parsed count would send it past the rows that were filled.
        ASSERT_EQ(m.vorbis_mapping_coupling_steps, c.coupling.size());
        for (size_t j = 0; j < c.coupling.size(); ++j) {
            // Column 0 holds the magnitude channel and column 1 the angle channel. For 6 channels
            // each is read in 3 bits, for 3 channels in 2, for 2 channels in 1.
            EXPECT_EQ(m.channel_rows[j][0], c.coupling[j].first);
            EXPECT_EQ(m.channel_rows[j][1], c.coupling[j].second);
        }
        EXPECT_EQ(p.d->setup.num_modes, 2);
        EXPECT_EQ(p.d->setup.modes[1].vorbis_mode_blockflag, 1);
        const setup_harness::ParseResult host = setup_harness::parse_on_host(p.in);
        EXPECT_EQ(host.ok, 1);
        EXPECT_TRUE(host.leak_free);
    }
}

TEST(MappingConfig, Submaps) {
    StreamPlan s;
    s.ident.channels = 3;
    // Four floors and four residues make the submap indices 0 to 3 valid.
    s.setup.floors.resize(4);
    s.setup.residues.resize(4);
    MappingPlan m;
    // The field stores the submap count less one, so 3 means 4.
    m.submap_flag = true, m.submap_field = 3;  // 4 submaps
    m.mux = {3, 0, 2};
    m.submap_time = {7, 7, 7, 7};  // the placeholder is read and ignored
    m.submap_floor = {3, 2, 1, 0};
    m.submap_residue = {0, 1, 2, 3};
    MappingPlan one;
    one.submap_flag = true, one.submap_field = 0;  // flag set, still one submap: no mux is read
    s.setup.mappings = {m, one};
    s.setup.modes = {ModePlan{0, 0, 0, 1}, ModePlan{1, 0, 0, 0}};
    Parsed p(s);
    ASSERT_TRUE(p.ok);
    const MappingConfig &c = p.d->setup.mappings[0];
    EXPECT_EQ(c.vorbis_mapping_submaps, 4);
    EXPECT_EQ(c.vorbis_mapping_coupling_steps, 0);
    // Column 2 holds the channel's submap. It shares its rows with the coupling steps, so there
    // must be a row for each channel even with no coupling at all.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(c.channel_rows[ch][2], m.mux[static_cast<size_t>(ch)]);
    for (int i = 0; i < 4; ++i) {
        // Floors run backwards and residues forwards, so exchanging the two fields would show.
        EXPECT_EQ(c.vorbis_mapping_submap_floor[i], 3 - i);
        EXPECT_EQ(c.vorbis_mapping_submap_residue[i], i);
    }
    EXPECT_EQ(p.d->setup.mappings[1].vorbis_mapping_submaps, 1);
    // With one submap there is no mux to read, and the rows must still hold 0.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p.d->setup.mappings[1].channel_rows[ch][2], 0);
    // The first mode names the second mapping, which shows that the mode's mapping index is read
    // and not just left at 0.
    EXPECT_EQ(p.d->setup.modes[0].vorbis_mode_mapping, 1);
    EXPECT_EQ(p.d->setup.modes[1].vorbis_mode_blockflag, 1);
}

TEST(Floor1Config, NeighboursOnEqualX) {
    // Equal X values: the lower index wins, and a point never neighbours its twin.
    const uint16_t X[6] = {0, 100, 50, 50, 50, 20};
    int low, high;
    // Point 3 (X 50) sees indices 0 to 2. Index 2 has the same X and is passed over on both sides,
    // which leaves the ends.
    find_low_high_neighbors(3, X, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);
    // Point 5 (X 20) has three candidates at X 50, indices 2, 3 and 4; the first one found is
    // kept.
    find_low_high_neighbors(5, X, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 2);
}

}  // namespace
