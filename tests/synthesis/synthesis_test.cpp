// Codeword and vector decoding, floor 1, residue and inverse coupling, each on
// hand-built codebooks, configurations and packets whose expected result the
// test derives from the Vorbis I definitions independently of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "synth_fixtures.h"
#include "vorbis/dsp/coupling_kernels.h"
#include "vorbis/codebook/codebook_decode.h"
#include "vorbis/synthesis/floor1.h"
#include "vorbis/setup/config_records.h"
#include "vorbis/setup/setup_parse.h"
#include "vorbis/synthesis/residue.h"

namespace {

using synth::BitWriter;
using synth::Book;
using synth::Dec;
using synth::make_book;

// Codeword lengths of a random complete prefix code with `entries` leaves.
std::vector<uint8_t> random_complete_lengths(std::mt19937& rng, int entries, int max_len = 12) {
    // Each split replaces a leaf of depth l by two of depth l + 1, so the lengths always form a
    // complete prefix code: {0}, then {1, 1}, then for instance {2, 2, 1}. The number of leaves
    // grows by one per turn, which ends the loop at exactly `entries`.
    std::vector<uint8_t> leaves{0};
    while (static_cast<int>(leaves.size()) < entries) {
        std::vector<size_t> splittable;
        for (size_t i = 0; i < leaves.size(); ++i)
            if (leaves[i] < max_len) splittable.push_back(i);
        // At least one leaf must be shallower than max_len for this draw, so callers must keep
        // `entries` at or below 2^max_len. The largest book asked for here has 301 entries, well
        // under 2^12 = 4096.
        const size_t i = splittable[rng() % splittable.size()];
        const uint8_t l = static_cast<uint8_t>(leaves[i] + 1);
        leaves[i] = l;
        leaves.insert(leaves.begin() + static_cast<long>(i) + 1, l);
    }
    // With one entry the loop never runs and the leaf still has length 0, which is no codeword.
    // Length 1 makes it the single-entry book form.
    if (entries == 1) leaves[0] = 1;
    // Splitting leaves neighbouring leaves with related lengths. Shuffling spreads them over the
    // entry numbers, so codewords are not handed out in order of length.
    std::shuffle(leaves.begin(), leaves.end(), rng);
    return leaves;
}

// ---------------------------------------------------------------- codewords

TEST(ReadCodeword, DecodesEveryEntryOfMixedLengthBooks) {
    // The seed is fixed, so a failing trial comes back the same on every run.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        const int entries = 2 + static_cast<int>(rng() % 300);
        // The first 20 trials keep codes to 12 bits and the rest allow up to 32. The empty value
        // list makes a scalar-only book, which is all read_codeword needs.
        auto book = make_book(random_complete_lengths(rng, entries, trial < 20 ? 12 : 32), 1, {});
        ASSERT_TRUE(book);
        BitWriter w;
        std::vector<int> sent;
        for (int k = 0; k < 400; ++k) {
            const int e = static_cast<int>(rng() % static_cast<unsigned>(entries));
            sent.push_back(e);
            book->write(w, e);
        }
        Dec d;
        d.load(w.bytes());
        // The packet is read back for exactly the entries sent. Stopping at the first mismatch
        // matters, because one wrong length shifts every later codeword.
        for (size_t k = 0; k < sent.size(); ++k) ASSERT_EQ(read_codeword(d.get(), book->rec()), sent[k]) << k;
    }
}

TEST(ReadCodeword, KnownCodesAndPacketEnd) {
    // Lengths {1, 2, 3, 3}: codewords 0, 10, 110, 111 (first bit first).
    auto book = make_book({1, 2, 3, 3}, 1, {1, 2, 3, 4});
    ASSERT_TRUE(book);
    EXPECT_EQ(book->rec()->slot_count, 256u);
    BitWriter w;
    // Written first bit first this is 111 0 110 10, so the 9 bits mix all three lengths and leave
    // the second byte just started.
    for (int e : {3, 0, 2, 1}) book->write(w, e);  // 9 bits
    w.put(0x7F, 7);                                // pad the last byte with 1s: no code completes
    Dec d;
    d.load(w.bytes());
    EXPECT_EQ(read_codeword(d.get(), book->rec()), 3);
    EXPECT_EQ(read_codeword(d.get(), book->rec()), 0);
    EXPECT_EQ(read_codeword(d.get(), book->rec()), 2);
    EXPECT_EQ(read_codeword(d.get(), book->rec()), 1);
    // The seven padding 1s hold two whole 111 codes and one spare bit. A reader cannot tell
    // padding from data, so both decode as entry 3 before the packet runs out.
    EXPECT_EQ(read_codeword(d.get(), book->rec()), 3);   // 111 from the padding
    EXPECT_EQ(read_codeword(d.get(), book->rec()), 3);
    EXPECT_EQ(read_codeword(d.get(), book->rec()), -1);  // one 1 bit left: cut off
    EXPECT_EQ(d->last_error, 0);
}

// Here the packet ends on a codeword boundary and on a byte boundary at once, so no padding bits
// remain. The last code must not be refused for lack of bits behind it, and the next read must not
// invent one.
TEST(ReadCodeword, CodeEndingOnTheLastBitDecodesAndTheNextReadFails) {
    auto book = make_book({1, 2, 3, 3}, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    BitWriter w;
    // Entry 2 takes 3 bits and entry 1 takes 2, so the two turns give 2 x 5 = 10 bits. The three
    // further entries of 2 bits bring the total to 16, for seven vectors.
    for (int i = 0; i < 2; ++i) book->write(w, 2), book->write(w, 1);  // 10 bits
    book->write(w, 1), book->write(w, 1), book->write(w, 1);           // 16 bits
    Dec d;
    d.load(w.bytes());
    float out[2] = {0, 0};
    for (int i = 0; i < 7; ++i) ASSERT_EQ(add_vector_strided(d.get(), book->rec(), out, 1), 1);
    EXPECT_EQ(add_vector_strided(d.get(), book->rec(), out, 1), 0);
    EXPECT_EQ(d->last_error, 0) << "a packet that simply ends records no error";
}

TEST(ReadCodeword, LongCodewordsMidPacketOutrunningTheRefill) {
    // A book whose deepest codes are 31 and 32 bits: after a refill only 25 to
    // 32 bits are held, so these need the level-by-level walk.
    std::vector<uint8_t> lengths;
    // Lengths 1 to 32 sum to 1 - 2^-32 as code space, and the second 32-bit code pushed after the
    // loop fills the rest. The 33-entry book is therefore complete and every bit pattern leads to
    // an entry.
    for (int L = 1; L <= 32; ++L) lengths.push_back(static_cast<uint8_t>(L));
    lengths.push_back(32);
    auto book = make_book(lengths, 1, {});
    ASSERT_TRUE(book);
    std::mt19937 rng(9);
    BitWriter w;
    std::vector<int> sent;
    for (int k = 0; k < 300; ++k) {
        // Every third codeword is entry 30, 31 or 32, with lengths 31, 32 and 32. The others come
        // from the whole book, so the long codes begin at changing bit offsets.
        const int e = k % 3 == 0 ? 30 + static_cast<int>(rng() % 3) : static_cast<int>(rng() % 33);
        sent.push_back(e);
        book->write(w, e);
    }
    Dec d;
    d.load(w.bytes());
    for (size_t k = 0; k < sent.size(); ++k) ASSERT_EQ(read_codeword(d.get(), book->rec()), sent[k]) << k;
}

TEST(ReadCodeword, SingleEntryBookTakesEitherBit) {
    auto book = make_book({255, 1, 255}, 1, {0, 7, 0});
    BitWriter w;
    // The bits are put directly instead of through book->write, since the assigned codeword covers
    // one of the two bit values. Both values must give the one used entry.
    w.put(0, 1), w.put(1, 1), w.put(1, 1), w.put(0, 1);
    Dec d;
    d.load(w.bytes());
    // The expected 1 is the entry number. It is not the stored vector value, which is 7 for that
    // entry.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_codeword(d.get(), book->rec()), 1) << i;
}

TEST(VectorRoutines, FailOnScalarBooksAndOnUndecodableDataMidPacket) {
    // A book made without values has lookup type 0 and a null vector_values, so it can be used for
    // codewords but not for vectors. Asking it for a vector counts as a corrupt stream, unlike a
    // packet that ends.
    auto scalar = make_book({1, 1}, 1, {});
    Dec d;
    d.load({0xFF, 0xFF});
    float out[4] = {};
    EXPECT_EQ(add_vector_strided(d.get(), scalar->rec(), out, 1), 0);
    EXPECT_EQ(d->last_error, VD_ERR_BAD_STREAM);
    // Under-populated book: bits 11 lead nowhere while the packet still has
    // bytes beyond the accumulator.
    auto sparse = make_book({1, 2, 255}, 1, {1, 2, 3});
    d.load(std::vector<uint8_t>(8, 0xFF));
    d->last_error = 0;
    // A bit pattern with no entry is told apart from a cut-off code by the data still to come.
    // With eight bytes loaded the end is far away, so the failure records an error instead of
    // passing as a normal end.
    EXPECT_EQ(decode_partition_vectors(d.get(), sparse->rec(), out, 0, 2, 1), 0);
    EXPECT_EQ(d->last_error, VD_ERR_BAD_STREAM);
}

TEST(VectorRoutines, InterleavedDropsTheVectorRestAtTheEnd) {
    // 2 channels, a 4-dimensional book, channel 0, position 0, end 1.
    auto book = make_book({1, 1}, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    BitWriter w;
    // Entry 1 holds 5, 6, 7, 8. The 5 goes to channel 0 and the 6 to channel 1 at position 0. That
    // moves the position to 1, the given end, so 7 and 8 are dropped.
    book->write(w, 1);
    Dec d;
    d.load(w.bytes());
    float a[4] = {}, b[4] = {};
    float* outs[2] = {a, b};
    int32_t c = 0, p = 0;
    EXPECT_EQ(add_vectors_interleaved(d.get(), book->rec(), outs, 2, &c, &p, 1, 8), 1);
    EXPECT_EQ(a[0], 5.0f);
    EXPECT_EQ(b[0], 6.0f);
    EXPECT_EQ(a[1], 0.0f);
    // Channel and position are passed by pointer and updated, so a following call can go on from
    // where this vector stopped. The expected state is channel 0 of position 1.
    EXPECT_EQ(c, 0);
    EXPECT_EQ(p, 1);
}

TEST(VectorRoutines, PartitionLayoutsAndTheAllOrNothingRuleOfFormat0) {
    // Four 2-bit codewords: one byte holds entries 1, 0, 1, 0 exactly.
    auto book = make_book({2, 2, 2, 2}, 2, {1, 2, 10, 20, 100, 200, 1000, 2000});
    // Entries 1 and 0 hold {10, 20} and {1, 2}. In form 0 with n = 8 the stride is 8 / 2 = 4, so
    // value l of vector k lands at k + 4l, giving 10 1 10 1 and then 20 2 20 2. Form 1 puts the
    // vectors one after another.
    BitWriter w;
    for (int e : {1, 0, 1, 0}) book->write(w, e);
    struct Case {
        int form, n, result;
        std::vector<float> expect;  // out[1 .. 10]
    };
    const Case cases[] = {
        {0, 8, 1, {10, 1, 10, 1, 20, 2, 20, 2, 0, 0}},   // vectors at stride n/d
        {1, 8, 1, {10, 20, 1, 2, 10, 20, 1, 2, 0, 0}},   // contiguous
        {0, 10, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},      // 5 codewords needed, 4 present: nothing added
        {1, 10, 0, {10, 20, 1, 2, 10, 20, 1, 2, 0, 0}},  // the vectors read before the end stay
    };
    for (const Case& c : cases) {
        Dec d;
        d.load(w.bytes());
        std::vector<float> out(12, 0.0f);
        // The offset of 1 keeps out[0] free as a guard in front of the partition, and for n = 8
        // the last two compared values are a guard behind it.
        EXPECT_EQ(decode_partition_vectors(d.get(), book->rec(), out.data(), 1, c.n, c.form), c.result);
        EXPECT_EQ(std::vector<float>(out.begin() + 1, out.begin() + 11), c.expect) << "form " << c.form << " n " << c.n;
        EXPECT_EQ(out[0], 0.0f);
        // Running out of codewords changes the result to 0 but leaves the error code clear,
        // because packets are allowed to end early.
        EXPECT_EQ(d->last_error, 0);
    }
}

// ---------------------------------------------------------------- floor 1

Floor1Config two_point_floor(int mult, uint16_t x1) {
    // The curve is one line from (0, Y[0]) to (x1, Y[1]) and stays at Y[1] beyond it. x1 must be
    // above 0 for the fixed sort order to be right.
    Floor1Config f{};
    f.floor1_values = 2;
    f.floor1_X_list[0] = 0;
    f.floor1_X_list[1] = x1;
    f.floor1_multiplier = static_cast<uint8_t>(mult);
    f.x_sort_order[0] = 0;
    f.x_sort_order[1] = 1;
    return f;
}

// With both points at y and multiplier 1 the curve is flat at y, so a target of 1.0 comes back as
// table entry y itself. The block size 128 makes apply_floor1 write n/2 = 64 values, the size of
// the target. The table is built on the first call and kept.
const float* db_table() {
    // apply_floor1 on all-ones targets exposes the table: one point per value.
    static std::vector<float> t = [] {
        std::vector<float> v(256);
        Dec d;
        for (int y = 0; y < 256; ++y) {
            Floor1Config f = two_point_floor(1, 2);
            int16_t Y[2] = {static_cast<int16_t>(y), static_cast<int16_t>(y)};
            float target[64];
            std::fill(std::begin(target), std::end(target), 1.0f);
            apply_floor1(128, &f, target, Y);
            v[static_cast<size_t>(y)] = target[0];
        }
        return v;
    }();
    return t.data();
}

// The curve tests look up their expected values in db_table(), so they check which entry is chosen
// and not what it holds. The literals here tie that table to real values at both ends and in the
// middle.
TEST(Floor1Table, EndsOfTheInverseDbTable) {
    EXPECT_FLOAT_EQ(db_table()[0], 1.0649863e-07f);
    EXPECT_FLOAT_EQ(db_table()[128], 0.00033677814f);
    EXPECT_EQ(db_table()[255], 1.0f);
}

// render_line of Vorbis I, by its integer definition.
int line_value(int x0, int y0, int x1, int y1, int x) {
    // The offset is taken from the absolute slope and the sign applied afterwards, so rounding
    // always goes toward y0. From 10 down to 5 over width 3, x = 1 gives 10 - 5/3 = 9, where
    // rounding down the signed value would give 8. x1 must be greater than x0.
    const int dy = y1 - y0, adx = x1 - x0;
    const int off = std::abs(dy) * (x - x0) / adx;
    return dy < 0 ? y0 - off : y0 + off;
}

TEST(Floor1Curve, LinesMatchRenderLineForEverySlopeAndWidth) {
    // Widths up to 4096 take the 8.24 stepper, wider ones the exact fallback.
    std::mt19937 rng(3);
    const float* T = db_table();
    Dec d;
    std::vector<float> target(4096 + 64);
    std::vector<int> widths;
    for (int a = 1; a <= 4096; ++a) widths.push_back(a);
    for (int a : {4097, 5000, 8191, 20000, 32767}) widths.push_back(a);
    for (int adx : widths) {
        const int picks[] = {0, 255, static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)};
        for (int k = 0; k < 4; ++k) {
            // The four turns draw 0 to 255, 255 to a random value, that value to another, and from
            // there back to 0. Every width thus gets the steepest rise as well as falling lines.
            const int y0 = picks[k], y1 = picks[(k + 1) & 3];
            Floor1Config f = two_point_floor(1, static_cast<uint16_t>(adx));
            int16_t Y[2] = {static_cast<int16_t>(y0), static_cast<int16_t>(y1)};
            // Targets are reset to 1.0 so that the product is the table entry exactly, which
            // allows an exact comparison.
            std::fill(target.begin(), target.end(), 1.0f);
            // n/2 is 4096, so lines wider than that are cut at the end of the target while their
            // slope still follows the full width. The 64 extra floats in the target show a write
            // past the end.
            const int n = 8192;
            apply_floor1(n, &f, target.data(), Y);
            for (int x = 0; x < 4096; ++x) {
                const int v = x < adx ? line_value(0, y0, adx, y1, x) : y1;
                ASSERT_EQ(target[static_cast<size_t>(x)], T[v]) << "adx " << adx << " y " << y0 << "->" << y1 << " x " << x;
            }
            ASSERT_EQ(target[4096], 1.0f) << "nothing at or past n/2";
        }
    }
}

TEST(Floor1Curve, ClampsEndpointsAndSkipsZeroWidthSegments) {
    const float* T = db_table();
    Dec d;
    // Y x multiplier beyond 255 (corrupt data) is clamped to the table.
    Floor1Config f = two_point_floor(4, 16);
    // 70 x 4 = 280 lies past the last table index, so every output must equal entry 255.
    int16_t Y[2] = {70, 70};  // 280
    std::vector<float> target(64, 1.0f);
    apply_floor1(64, &f, target.data(), Y);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(target[static_cast<size_t>(x)], T[255]);
    // Points 1 and 2 at the same X: the zero-width segment draws nothing.
    Floor1Config g{};
    g.floor1_values = 3;
    g.floor1_multiplier = 1;
    g.floor1_X_list[0] = 0, g.floor1_X_list[1] = 32, g.floor1_X_list[2] = 8;
    g.floor1_X_list[2] = 8;
    Floor1Config h = g;
    h.floor1_X_list[1] = 8;  // equal X for points 1 and 2
    // Sorted by X the points run 0, 2, 1. The line from 10 to 50 ends at point 2, then the
    // zero-width step to point 1 only changes the level, so the curve goes on at 200 from x = 8
    // instead of at 50.
    h.x_sort_order[0] = 0, h.x_sort_order[1] = 2, h.x_sort_order[2] = 1;
    int16_t Y3[3] = {10, 200, 50};
    std::fill(target.begin(), target.end(), 1.0f);
    apply_floor1(64, &h, target.data(), Y3);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(target[static_cast<size_t>(x)], T[line_value(0, 10, 8, 50, x)]);
    for (int x = 8; x < 32; ++x) EXPECT_EQ(target[static_cast<size_t>(x)], T[200]) << x;
}

// Random floors with unused points (Y = -1) and a multiply limit below n/2:
// the curve is render_line through the used points in X order, extended by
// the last one, and nothing at or past the limit changes.
TEST(Floor1Curve, FollowsTheUsedPointsUpToTheLimit) {
    const float* T = db_table();
    Dec d;
    std::mt19937 rng(11);
    // One amplitude range per multiplier. The largest product stays inside the 256-entry table
    // each time: 255 x 1, 127 x 2 = 254, 85 x 3 = 255 and 63 x 4 = 252, so the expected curve
    // needs no clamp.
    const int ranges[4] = {256, 128, 86, 64};
    for (int round = 0; round < 400; ++round) {
        const int n = (rng() & 1) ? 256 : 2048;
        const int mult = 1 + static_cast<int>(rng() % 4);
        Floor1Config f{};
        f.floor1_values = 2 + static_cast<int>(rng() % 64);
        f.floor1_multiplier = static_cast<uint8_t>(mult);
        f.floor1_X_list[0] = 0;
        f.floor1_X_list[1] = static_cast<uint16_t>(n / 2);
        // Some points share an X (a zero-width segment).
        for (int i = 2; i < f.floor1_values; ++i)
            f.floor1_X_list[i] = static_cast<uint16_t>(1 + rng() % static_cast<uint32_t>(round % 3 ? n / 2 - 1 : 8));
        std::vector<int> order(static_cast<size_t>(f.floor1_values));
        for (int i = 0; i < f.floor1_values; ++i) order[static_cast<size_t>(i)] = i;
        // The sort is stable, so points sharing an X stay in index order and the last of them sets
        // the level that goes on. The same order is handed to the engine, since ties in any other
        // order would give another curve.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return f.floor1_X_list[a] < f.floor1_X_list[b]; });
        for (int i = 0; i < f.floor1_values; ++i) f.x_sort_order[i] = static_cast<uint8_t>(order[static_cast<size_t>(i)]);
        int16_t Y[256];
        const uint32_t unused_share = rng() % 4;  // 0 .. 3 in 4
        for (int i = 0; i < f.floor1_values; ++i) {
            // Points 0 and 1 are the ends of the curve and are never marked unused, so there is
            // always a line to draw.
            const bool unused = i >= 2 && rng() % 4 < unused_share;
            Y[i] = static_cast<int16_t>(unused ? -1 : static_cast<int>(rng() % static_cast<uint32_t>(ranges[mult - 1])));
        }
        // Half the rounds use the full n/2. The others draw a limit from 0 to n/2, which includes
        // the case where nothing may be written.
        const int limit = (rng() & 1) ? n / 2 : static_cast<int>(rng() % static_cast<uint32_t>(n / 2 + 1));
        std::vector<float> target(static_cast<size_t>(n / 2));
        // Targets vary from 1 to 8 so that the test sees a multiplication and not an overwrite,
        // and sees values beyond the limit left as they were.
        for (auto& t : target) t = 1.0f + static_cast<float>(rng() % 8);
        std::vector<float> expect = target;
        int lx = 0, ly = Y[0] * mult;
        for (int i = 1; i < f.floor1_values; ++i) {
            const int j = order[static_cast<size_t>(i)];
            if (Y[j] < 0) continue;
            const int hx = f.floor1_X_list[j], hy = Y[j] * mult;
            // The line is always evaluated between its true end points, and the limit only stops
            // x. Shortening hx to the limit instead would change the slope.
            for (int x = lx; x < hx && x < limit; ++x) expect[static_cast<size_t>(x)] *= T[line_value(lx, ly, hx, hy, x)];
            // This also runs for a segment of zero width, which draws nothing but still moves the
            // level to the new point.
            lx = hx, ly = hy;
        }
        for (int x = lx; x < limit; ++x) expect[static_cast<size_t>(x)] *= T[ly];
        apply_floor1(n, &f, target.data(), Y, limit);
        for (int x = 0; x < n / 2; ++x)
            ASSERT_EQ(target[static_cast<size_t>(x)], expect[static_cast<size_t>(x)])
                << "round " << round << " x " << x << " limit " << limit;
    }
}

// A three-partition floor for the packet tests: one class of dimension 2 with
// a 1-bit subclass choice between two books, then an unused subclass book.
struct FloorFixture {
    std::unique_ptr<Book> master, b0, b1;
    std::vector<CodebookRecord*> table;
    Floor1Config f{};
    uint32_t ratios[5] = {};
    CodebookRecord* records[8] = {};
    FloorFixture(int mult) {
        master = make_book({1, 1}, 1, {});
        // With 256 codes of 8 bits each, any value from 0 to 255 can be sent and costs exactly 8
        // bits. That keeps the packet layouts in the tests easy to count.
        std::vector<uint8_t> eight(256, 8);
        b0 = make_book(eight, 1, {});
        b1 = make_book({1, 1}, 1, {});
        table = {master->rec(), b0->rec(), b1->rec()};
        f.floor1_multiplier = static_cast<uint8_t>(mult);
        f.floor1_partitions = 1;
        f.floor1_partition_class_list[0] = 0;
        // The single partition has class dimension 3 and codes points 2, 3 and 4. Together with
        // the two end points this gives the 5 floor values.
        f.floor1_class_dimensions[0] = 3;
        // This is a number of bits: one bit of the class value per point chooses between two
        // subclasses. Subclass 0 uses book 1, and the -1 for subclass 1 means that no codeword is
        // read and the value is 0.
        f.floor1_class_subclasses[0] = 1;
        f.floor1_class_masterbooks[0] = 0;
        f.floor1_subclass_books[0][0] = 1;
        f.floor1_subclass_books[0][1] = -1;
        f.floor1_values = 5;
        const uint16_t X[5] = {0, 128, 64, 32, 96};
        for (int i = 0; i < 5; ++i) f.floor1_X_list[i] = X[i];
        // Sorted by X, the points 0, 3, 2, 4, 1 stand at 0, 32, 64, 96 and 128.
        const uint8_t order[5] = {0, 3, 2, 4, 1};
        for (int i = 0; i < 5; ++i) f.x_sort_order[i] = order[i];
        // Each neighbour is the nearest lower or higher X among points listed earlier, so its
        // value is final before it is needed. Point 4 at 96 lies between point 2 at 64 and point 1
        // at 128.
        const uint8_t nb[5][2] = {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {2, 1}};
        for (int i = 0; i < 5; ++i) f.low_high_neighbor[i][0] = nb[i][0], f.low_high_neighbor[i][1] = nb[i][1];
        // The end points are not predicted and keep a zero ratio. Each other point stores its
        // distance from the low neighbour against the distance between both: 64 of 128, 32 of 64
        // and 32 of 64.
        for (int i = 2; i < 5; ++i) ratios[i] = post_ratio(X[i] - X[nb[i][0]], X[nb[i][1]] - X[nb[i][0]]);
        // The configuration now points into this object's own arrays, so a fixture must stay where
        // it was built and must not be copied.
        f.post_ratio = ratios;
        // Slot 0 is the resolved record for subclass 0. The other slots stay null, matching the -1
        // in floor1_subclass_books.
        records[0] = table[1];
        f.subclass_records = records;
    }
};

// Vorbis I amplitude value synthesis, for the expected values.
std::vector<int> synthesize(const Floor1Config& f, std::vector<int> Y, int range) {
    std::vector<int> fin(Y.size());
    std::vector<bool> step2(Y.size(), false);
    fin[0] = Y[0], fin[1] = Y[1];
    step2[0] = step2[1] = true;
    for (size_t i = 2; i < Y.size(); ++i) {
        const int lo = f.low_high_neighbor[i][0], hi = f.low_high_neighbor[i][1];
        // The prediction uses a neighbour's value even if that neighbour coded 0, so predicted
        // values have to be kept until the loop is done.
        const int pred = line_value(f.floor1_X_list[lo], fin[static_cast<size_t>(lo)], f.floor1_X_list[hi],
                                    fin[static_cast<size_t>(hi)], f.floor1_X_list[i]);
        const int val = Y[i], high = range - pred, low = pred;
        // Within `room`, coded values alternate below and above the prediction; beyond it only one
        // side is left. With ends 10 and 200, point 2 is predicted at 105 and the room is 210, so
        // 7 gives 105 - 4 = 101 and 8 gives 105 + 4 = 109.
        const int room = high < low ? 2 * high : 2 * low;
        if (val) {
            // A nonzero value also brings both neighbours into the curve. With multiplier 2 and
            // ends 0 and 127, point 2 codes 0 and is predicted at 63, but the 5 at point 4 marks
            // it used, so 63 is kept.
            step2[static_cast<size_t>(lo)] = step2[static_cast<size_t>(hi)] = step2[i] = true;
            // Two results for range 256: ends at 250 leave 6 above the prediction, so room is 12
            // and a coded 30 gives 250 - 30 + 6 - 1 = 225. Ends at 5 leave 251 above, so room is
            // 10 and a coded 200 stays 200.
            if (val >= room)
                fin[i] = high > low ? val - low + pred : pred - val + high - 1;
            else
                fin[i] = (val & 1) ? pred - (val + 1) / 2 : pred + val / 2;
        } else {
            fin[i] = pred;
        }
    }
    // Unused points are marked last, because a later point can still bring an earlier one into the
    // curve.
    for (size_t i = 0; i < Y.size(); ++i)
        if (!step2[i]) fin[i] = -1;
    return fin;
}

TEST(Floor1Unpack, AmplitudeSynthesisCases) {
    struct Case {
        int mult, y0, y1;
        int sub;              // subclass choice: 0 = book 1 for all three, 1 = no book
        int v2, v3, v4;       // coded values of points 2..4 (book 1 only)
    };
    const Case cases[] = {
        {1, 100, 120, 0, 0, 0, 0},    // all zero: predicted values, points out of the curve
        {1, 10, 200, 0, 7, 0, 0},     // odd val below room
        {1, 10, 200, 0, 8, 0, 0},     // even val below room
        {1, 250, 250, 0, 30, 0, 0},   // val >= room, highroom <= lowroom
        {1, 5, 5, 0, 200, 0, 0},      // val >= room, highroom > lowroom: Y = val
        {3, 80, 2, 0, 1, 3, 0},       // multiplier 3: 7-bit end points
        {2, 0, 127, 0, 0, 0, 5},      // a later point names point 2 as neighbour
        {4, 63, 0, 1, 9, 4, 0},       // no subclass book for point 2: value 0
    };
    const int ranges[4] = {256, 128, 86, 64};
    // Width of an end point for each multiplier, enough for range - 1. The range of 86 needs 7
    // bits, since 85 does not fit in 6.
    const int bits[4] = {8, 7, 7, 6};
    for (const Case& c : cases) {
        FloorFixture fx(c.mult);
        Dec d;
        d->setup.codebook_table = fx.table.data();
        BitWriter w;
        // The leading 1 says that the channel has a floor. The two end points, the class codeword
        // and the remaining points follow in that order.
        w.put(1, 1);
        w.put(static_cast<uint32_t>(c.y0), bits[c.mult - 1]);
        w.put(static_cast<uint32_t>(c.y1), bits[c.mult - 1]);
        // Master entry 1 leaves point 2 without a book (subclass 1); the
        // shifted class value selects subclass 0 for points 3 and 4.
        fx.master->write(w, c.sub);
        // When point 2 has no book, no codeword may be written for it, or points 3 and 4 would be
        // read from the wrong bits. The expected value is then 0, whatever the case lists as v2.
        if (!c.sub) fx.b0->write(w, c.v2);
        fx.b0->write(w, c.v3);
        fx.b0->write(w, c.v4);
        w.put(0, 8);
        d.load(w.bytes());
        int16_t Y[8] = {};
        ASSERT_EQ(unpack_floor1(d.get(), &fx.f, Y), 1);
        const auto expect = synthesize(fx.f, {c.y0, c.y1, c.sub ? 0 : c.v2, c.v3, c.v4},
                                       ranges[c.mult - 1]);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Y[i], expect[static_cast<size_t>(i)]) << "mult " << c.mult << " point " << i;
    }
}

TEST(Floor1Unpack, NoFloorWhenUnusedOrCut) {
    FloorFixture fx(1);
    int16_t Y[8];
    {
        Dec d;
        d->setup.codebook_table = fx.table.data();
        d.load({0x00, 0xFF});
        EXPECT_EQ(unpack_floor1(d.get(), &fx.f, Y), 0);
        // The rest of the first byte is 0 and the next byte is all 1s, so reading any bit too many
        // would show up as a nonzero value.
        EXPECT_EQ(read_bits(d.get(), 7), 0u) << "only the nonzero bit was read";
    }
    {
        // The packet ends inside the Y values.
        BitWriter w;
        w.put(1, 1), w.put(100, 8), w.put(120, 8);
        fx.master->write(w, 0);
        // One of the three coded points is present, making 1 + 8 + 8 + 1 + 8 = 26 bits. Filling
        // the last byte leaves 6 bits, too few for the next 8-bit codeword, and the whole floor is
        // then given up.
        fx.b0->write(w, 3);
        Dec d;
        d->setup.codebook_table = fx.table.data();
        d.load(w.bytes());
        EXPECT_EQ(unpack_floor1(d.get(), &fx.f, Y), 0);
    }
}

// ---------------------------------------------------------------- residue

// A residue setting with its books, and a Vorbis I decode model that writes
// the packet while it computes what the decode must give.
struct ResidueFixture {
    int type = 1, ch = 1, half = 64, psize = 8, begin = 0, end = 64, cpc = 2, classes = 3;
    std::vector<std::unique_ptr<Book>> books;  // 0 = classbook
    std::vector<CodebookRecord*> table;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t*> row_ptrs;
    // Book number for each class and pass, at class * 8 + pass; -1 means the class reads nothing
    // in that pass.
    std::vector<int16_t> book_rows;  // classes x 8
    ResidueConfig rc{};
    int16_t (*book_of)[8] = nullptr;

    // Call once, after the public settings are chosen. The configuration then points into this
    // object's vectors, so they must not be resized afterwards, though tests may still overwrite
    // the values in book_rows.
    void build(std::mt19937& rng) {
        int words = 1;
        for (int i = 0; i < cpc; ++i) words *= classes;
        int L = 1;
        while ((1 << L) < words) ++L;
        // One class codeword names the classes of cpc partitions, so there are classes^cpc
        // entries, all of the same length. With 3 classes and cpc 2 that is 9 entries of 4 bits.
        books.push_back(make_book(std::vector<uint8_t>(static_cast<size_t>(words), static_cast<uint8_t>(L)), cpc, {}));
        for (int k = 0; k < 3; ++k) {
            const int dim = 1 << (rng() % 3);  // 1, 2, 4: divide every partition size used
            const int entries = 2 + static_cast<int>(rng() % 14);
            std::vector<float> v(static_cast<size_t>(entries * dim));
            // Values are multiples of 1/8 between -12.5 and 12.375, so their sums over the passes
            // are exact floats and can be compared without a tolerance.
            for (float& x : v) x = static_cast<float>(static_cast<int>(rng() % 200) - 100) / 8.0f;
            books.push_back(make_book(random_complete_lengths(rng, entries), dim, v));
        }
        for (auto& b : books) table.push_back(b->rec());
        rows.assign(static_cast<size_t>(words), std::vector<uint8_t>(static_cast<size_t>(cpc)));
        for (int q = 0; q < words; ++q) {
            int t = q;
            // Splits the entry number into base-`classes` digits, the first partition taking the
            // highest one. With 3 classes and cpc 2, entry 5 gives classes 1 and 2.
            for (int i = cpc - 1; i >= 0; --i) rows[static_cast<size_t>(q)][static_cast<size_t>(i)] = static_cast<uint8_t>(t % classes), t /= classes;
        }
        for (auto& r : rows) row_ptrs.push_back(r.data());
        book_rows.assign(static_cast<size_t>(classes * 8), -1);
        // About a third of the slots get one of the three vector books, so many passes skip a
        // partition.
        for (auto& b : book_rows) b = static_cast<int16_t>(rng() % 3 ? -1 : 1 + static_cast<int>(rng() % 3));
        rc.partition_class_table = row_ptrs.data();
        rc.residue_begin = begin;
        rc.residue_end = end;
        rc.residue_partition_size = psize;
        rc.partition_size_reciprocal = fixed_reciprocal(static_cast<uint32_t>(psize));
        rc.residue_books = reinterpret_cast<int16_t(*)[8]>(book_rows.data());
        rc.residue_classifications = static_cast<uint8_t>(classes);
        rc.residue_classbook = 0;
    }

    // Writes a packet and the expected vectors when the packet is cut to
    // `cut_bytes` (-1: whole). skip: do-not-decode per channel.
    std::vector<uint8_t> model(uint32_t seed, const std::vector<uint8_t>& skip, long cut_bytes,
                               std::vector<std::vector<float>>& expect) {
        std::mt19937 rng(seed);
        BitWriter w;
        // Without a cut the limit is 2^40 bits, which no packet here reaches.
        const int64_t cut_bits = cut_bytes < 0 ? int64_t{1} << 40 : int64_t{cut_bytes} * 8;
        bool ok = true;
        // Asked after each write: a codeword counts only if its last bit lies before the cut. The
        // random choices up to there do not depend on the cut, so a cut packet is the beginning of
        // the whole one.
        auto fits = [&] { return static_cast<int64_t>(w.bit_count()) <= cut_bits; };
        // Format 2 decodes one vector holding all channels interleaved. With a single channel that
        // is the same as format 1.
        const bool t2 = type == 2 && ch > 1;
        const int vsize = t2 ? ch * half : half;
        std::vector<std::vector<float>> v(t2 ? 1 : static_cast<size_t>(ch), std::vector<float>(static_cast<size_t>(vsize), 0.0f));
        std::vector<int> seqs;
        bool any = false;
        // In format 2 one channel to decode is enough for the shared vector to be coded. If all
        // are marked, nothing is written.
        for (int j = 0; j < ch; ++j) any |= !skip[static_cast<size_t>(j)];
        if (t2) {
            if (any) seqs.push_back(0);
        } else {
            for (int j = 0; j < ch; ++j)
                if (!skip[static_cast<size_t>(j)]) seqs.push_back(j);
        }
        // The range is clipped to the vector first and then cut to whole partitions. For a vector
        // of 64, begin 10, end 80 and partition size 8 this gives 54 / 8 = 6 partitions.
        const int lb = std::min(begin, vsize), le = std::min(end, vsize);
        const int parts = le > lb ? (le - lb) / psize : 0;
        // The spare cpc entries take the classes that the last codeword names beyond the final
        // partition.
        std::vector<std::vector<int>> cls(v.size(), std::vector<int>(static_cast<size_t>(parts + cpc), 0));
        const int words = static_cast<int>(rows.size());
        for (int pass = 0; pass < 8 && ok; ++pass) {
            for (int pc = 0; pc < parts && ok;) {
                // Class codewords appear in the first pass only, one for each decoded vector ahead
                // of the cpc partitions it covers. Later passes use the stored classes.
                if (pass == 0)
                    for (int j : seqs) {
                        const int q = static_cast<int>(rng() % static_cast<unsigned>(words));
                        books[0]->write(w, q);
                        if (!fits()) { ok = false; break; }
                        for (int i = 0; i < cpc; ++i) cls[static_cast<size_t>(j)][static_cast<size_t>(pc + i)] = rows[static_cast<size_t>(q)][static_cast<size_t>(i)];
                    }
                for (int i = 0; i < cpc && pc < parts && ok; ++i, ++pc)
                    for (int j : seqs) {
                        const int bk = book_rows[static_cast<size_t>(cls[static_cast<size_t>(j)][static_cast<size_t>(pc)] * 8 + pass)];
                        if (bk < 0) continue;
                        const Book& b = *books[static_cast<size_t>(bk)];
                        const int dim = b.rec()->codebook_dimensions;
                        const int entries = b.rec()->codebook_entries;
                        const int off = lb + pc * psize;
                        // Format 0 collects the partition here and adds it only when all its
                        // codewords were present. The other formats add each vector as soon as it
                        // is read, so a cut leaves the earlier ones in place.
                        std::vector<float> add(static_cast<size_t>(psize), 0.0f);
                        bool part_ok = true;
                        const int step = psize / dim;
                        for (int k = 0; k < psize / dim; ++k) {
                            const int e = static_cast<int>(rng() % static_cast<unsigned>(entries));
                            b.write(w, e);
                            if (!fits()) { part_ok = false; break; }
                            for (int l = 0; l < dim; ++l) {
                                const float x = b.values[static_cast<size_t>(e * dim + l)];
                                if (type == 0) add[static_cast<size_t>(k + l * step)] += x;
                                else add[static_cast<size_t>(k * dim + l)] += x;
                            }
                            if (type != 0)  // formats 1 and 2 keep each whole vector
                                for (int l = 0; l < dim; ++l) v[static_cast<size_t>(j)][static_cast<size_t>(off + k * dim + l)] += b.values[static_cast<size_t>(e * dim + l)];
                        }
                        if (type == 0 && part_ok)
                            for (int k = 0; k < psize; ++k) v[static_cast<size_t>(j)][static_cast<size_t>(off + k)] += add[static_cast<size_t>(k)];
                        // The first codeword that does not fit ends the residue for all vectors
                        // and all later passes, and what was added before it stays.
                        if (!part_ok) { ok = false; break; }
                    }
            }
        }
        expect.assign(static_cast<size_t>(ch), std::vector<float>(static_cast<size_t>(half), 0.0f));
        for (int j = 0; j < ch; ++j) {
            if (skip[static_cast<size_t>(j)]) continue;
            // For format 2, frame i of channel j is value i * ch + j of the shared vector.
            for (int i = 0; i < half; ++i)
                expect[static_cast<size_t>(j)][static_cast<size_t>(i)] = t2 ? v[0][static_cast<size_t>(i * ch + j)] : v[static_cast<size_t>(j)][static_cast<size_t>(i)];
        }
        std::vector<uint8_t> bytes = w.take();
        if (cut_bytes >= 0 && static_cast<long>(bytes.size()) > cut_bytes) bytes.resize(static_cast<size_t>(cut_bytes));
        return bytes;
    }
};

// Decodes one residue into per-channel buffers laid out like the engine's
// (blocksize_1 + 32 floats each), prefilled with a sentinel.
std::vector<std::vector<float>> run_residue(ResidueFixture& fx, const std::vector<uint8_t>& packet,
                                            const std::vector<uint8_t>& skip, int audio_channels,
                                            size_t* bits_left = nullptr) {
    Dec d;
    d->setup.codebook_table = fx.table.data();
    d->setup.residues = &fx.rc;
    d->setup.residue_type[0] = static_cast<uint16_t>(fx.type);
    d->setup.audio_channels = audio_channels;
    d->setup.blocksize_1 = 2 * fx.half;
    // The channel work buffers back to back, then the scratch, as setup lays
    // them out (16-byte aligned, the scratch of the size setup gives it).
    const size_t stride = static_cast<size_t>(2 * fx.half + 32);
    const int32_t scratch_floats = synthesis_scratch_floats(audio_channels, 2 * fx.half);
    // The 3 spare floats leave room to move the base up to a 16-byte boundary. The fill value 7
    // shows later which buffers were never written.
    std::vector<float> block(stride * static_cast<size_t>(audio_channels) + static_cast<size_t>(scratch_floats) + 3, 7.0f);
    float* base = block.data();
    while (reinterpret_cast<uintptr_t>(base) & 15) ++base;
    for (int c = 0; c < audio_channels; ++c) d->synthesis.channel_work[c] = base + stride * static_cast<size_t>(c);
    d->synthesis.scratch = base + stride * static_cast<size_t>(audio_channels);
    d->synthesis.scratch_floats = scratch_floats;
    std::vector<float*> outs;
    // A skipped channel is passed as a null output as well as being marked in `skip`.
    for (int j = 0; j < fx.ch; ++j) outs.push_back(skip[static_cast<size_t>(j)] ? nullptr : d->synthesis.channel_work[j]);
    d.load(packet);
    unpack_residue(d.get(), outs.data(), fx.ch, fx.half, 0, skip.data());
    // Reads single bits until the reader's bit count goes negative, which marks a read past the
    // packet's end. The check follows the read, so the failing one is not counted.
    if (bits_left) {
        size_t n = 0;
        while (read_bits(d.get(), 1), d->reader.bit_count >= 0) ++n;
        *bits_left = n;
    }
    std::vector<std::vector<float>> bufs;
    for (int c = 0; c < audio_channels; ++c)
        bufs.emplace_back(d->synthesis.channel_work[c], d->synthesis.channel_work[c] + fx.half);
    return bufs;
}

TEST(Residue, MatchesTheVorbisDecodeModelForAllTypes) {
    std::mt19937 rng(11);
    int cases = 0;
    for (int trial = 0; trial < 300; ++trial) {
        ResidueFixture fx;
        fx.type = static_cast<int>(trial % 3);
        fx.ch = 1 + static_cast<int>(rng() % 4);
        fx.half = 32 << (rng() % 6);  // 32 .. 1024; type 2 stereo takes the fast path
        if (trial % 7 == 0) fx.half = 2048;  // and the general path
        fx.psize = 4 << (rng() % 4);
        fx.cpc = 1 + static_cast<int>(rng() % 3);
        fx.classes = 1 + static_cast<int>(rng() % 4);
        const int vsize = fx.type == 2 ? fx.ch * fx.half : fx.half;
        fx.begin = static_cast<int>(rng() % static_cast<unsigned>(vsize / 2));
        // The end can equal begin or lie beyond the vector, so empty and clipped ranges are both
        // drawn.
        fx.end = fx.begin + static_cast<int>(rng() % static_cast<unsigned>(vsize + vsize / 4));
        fx.build(rng);
        std::vector<uint8_t> skip(static_cast<size_t>(fx.ch), 0);
        for (auto& s : skip) s = rng() % 4 == 0;
        // Whole packet, then cuts after 3 and 17 bytes. The short ones stop the decode inside
        // class codewords or vectors and check what is kept.
        for (long cut : {-1L, 3L, 17L}) {
            std::vector<std::vector<float>> expect;
            const auto packet = fx.model(static_cast<uint32_t>(trial), skip, cut, expect);
            const auto got = run_residue(fx, packet, skip, fx.ch);
            for (int j = 0; j < fx.ch; ++j) {
                if (skip[static_cast<size_t>(j)]) {
                    EXPECT_EQ(got[static_cast<size_t>(j)], std::vector<float>(static_cast<size_t>(fx.half), 7.0f))
                        << "a do-not-decode buffer is not touched";
                    continue;
                }
                ASSERT_EQ(got[static_cast<size_t>(j)], expect[static_cast<size_t>(j)])
                    << "trial " << trial << " type " << fx.type << " ch " << fx.ch << " half " << fx.half << " psize "
                    << fx.psize << " range " << fx.begin << ".." << fx.end << " cut " << cut << " channel " << j;
            }
            ++cases;
        }
    }
    // 300 trials with three cuts each make 900 cases; the bound guards against the loops being cut
    // down unnoticed.
    EXPECT_GT(cases, 800);
}

TEST(Residue, NothingReadForEmptyRangesOrAllSkippedType2) {
    std::mt19937 rng(2);
    struct Case {
        int type, ch, begin, end;
        std::vector<uint8_t> skip;
    };
    const Case cases[] = {
        {1, 1, 64, 80, {0}},    // begin at the vector size
        {0, 2, 40, 40, {0, 0}}, // empty range
        {1, 1, 30, 20, {0}},    // end before begin
        {2, 2, 0, 128, {1, 1}}, // type 2, every channel marked
        {2, 3, 0, 192, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        ResidueFixture fx;
        fx.type = c.type, fx.ch = c.ch, fx.begin = c.begin, fx.end = c.end;
        fx.build(rng);
        std::vector<uint8_t> packet(16, 0xA5);
        size_t left = 0;
        const auto got = run_residue(fx, packet, c.skip, c.ch, &left);
        // All 16 bytes x 8 = 128 bits must still be unread, so not even a class codeword was
        // taken.
        EXPECT_EQ(left, 128u) << "type " << c.type << ": no bits read";
        for (int j = 0; j < c.ch; ++j) {
            if (c.skip[static_cast<size_t>(j)]) {
                EXPECT_EQ(got[static_cast<size_t>(j)], std::vector<float>(64, 7.0f));
            }
        }
    }
}

// Type 2 over three channels, a book of dimension 3 in partitions of 4: each
// partition's second vector runs 2 values into what follows it, the last one
// past the residue's end (into frame 32, channel 1). Those values must survive
// the split into channels, and every channel is +0 beyond them.
TEST(Residue, Type2VectorRunningPastTheLastPartitionIsKept) {
    std::mt19937 rng(5);
    ResidueFixture fx;
    fx.type = 2, fx.ch = 3, fx.half = 64, fx.psize = 4, fx.cpc = 1, fx.classes = 2;
    fx.begin = 0, fx.end = 96;
    fx.build(rng);
    // Turns off the random assignments so that only class 1 in pass 0 reads vectors, from the book
    // added next.
    for (auto& b : fx.book_rows) b = -1;
    fx.books.push_back(make_book({2, 2, 2, 2}, 3, {1, 2, 3, 10, 20, 30, 100, 200, 300, 0.5f, 0.25f, 0.125f}));
    fx.table.push_back(fx.books.back()->rec());
    fx.book_rows[1 * 8 + 0] = static_cast<int16_t>(fx.table.size() - 1);
    // Two vectors of 3 values cover 6 places in a partition of 4, which is 2 too many. The fixture
    // fills the configuration by hand, so this has to be set to match the book.
    fx.rc.vector_overrun = 2;
    const Book& classbook = *fx.books[0];
    const Book& vq = *fx.books.back();
    BitWriter w;
    std::vector<float> v(static_cast<size_t>(fx.ch * fx.half), 0.0f);
    // The range of 96 holds 24 partitions of 4. The last starts at 92, and its second vector fills
    // places 95, 96 and 97, two of them past the end.
    for (int pc = 0; pc < 24; ++pc) {
        classbook.write(w, 1);
        for (int k = 0; k < 2; ++k) {
            const int e = static_cast<int>(rng() % 4);
            vq.write(w, e);
            // Places overrun by one partition are added to again by the next, so the sums must
            // accumulate.
            for (int l = 0; l < 3; ++l) v[static_cast<size_t>(pc * 4 + k * 3 + l)] += vq.values[static_cast<size_t>(e * 3 + l)];
        }
    }
    // Makes sure the overrun really occurs: 97 = 32 x 3 + 1 is frame 32 of channel 1.
    ASSERT_NE(v[97], 0.0f);
    const std::vector<uint8_t> skip(3, 0);
    const auto got = run_residue(fx, w.take(), skip, fx.ch);
    for (int j = 0; j < fx.ch; ++j)
        for (int i = 0; i < fx.half; ++i)
            ASSERT_EQ(got[static_cast<size_t>(j)][static_cast<size_t>(i)], v[static_cast<size_t>(i * fx.ch + j)])
                << "channel " << j << " frame " << i;
}

TEST(Residue, WorstCaseClassScratch16Channels8192BlocksPartitionSize1) {
    // 16 channels x 4096 partitions of one value need 64 KiB of class numbers.
    std::mt19937 rng(4);
    for (int type : {1, 2}) {
        ResidueFixture fx;
        fx.type = type;
        fx.ch = 16;
        fx.half = 4096;
        fx.psize = 1;
        fx.cpc = 1;
        fx.classes = 2;
        fx.begin = 0;
        // In format 2 the range counts interleaved values, so it must span all 16 channels to give
        // the same 65536 partitions as format 1.
        fx.end = type == 2 ? 16 * 4096 : 4096;
        fx.build(rng);
        // Only 1-dimensional books fit partitions of one value.
        for (auto& b : fx.book_rows) b = -1;
        auto one = make_book({1, 2, 2}, 1, {0.5f, -1.0f, 2.0f});
        fx.books.push_back(std::move(one));
        fx.table.push_back(fx.books.back()->rec());
        fx.book_rows[1 * 8 + 0] = static_cast<int16_t>(fx.table.size() - 1);
        // The same book is read again in pass 3, so the class numbers stored in pass 0 must still
        // be intact after two passes that read nothing.
        fx.book_rows[1 * 8 + 3] = static_cast<int16_t>(fx.table.size() - 1);
        std::vector<uint8_t> skip(16, 0);
        // In format 1 the marked channel has no bits in the packet at all, while in format 2 its
        // values are still coded inside the shared vector.
        skip[5] = 1;
        std::vector<std::vector<float>> expect;
        const auto packet = fx.model(77, skip, -1, expect);
        const auto got = run_residue(fx, packet, skip, 16);
        for (int j = 0; j < 16; ++j)
            if (!skip[static_cast<size_t>(j)]) {
                ASSERT_EQ(got[static_cast<size_t>(j)], expect[static_cast<size_t>(j)]) << type << " " << j;
            }
    }
}

// ---------------------------------------------------------------- coupling

TEST(InverseCoupling, SignTableAndTwinsAgree) {
    struct Case {
        float m, a, M, A;
    };
    // A positive m with a positive a keeps M and gives A = m - a, so 3, 1 becomes 3, 2; with a =
    // -1 it is M = m + a = 2 and A = 3. A zero m takes the branch for values not above zero: 0, 2
    // must give A = 0 + 2, where the other branch would give -2.
    const Case cases[] = {
        {3, 1, 3, 2}, {3, -1, 2, 3}, {-3, 1, -3, -2}, {-3, -1, -2, -3},
        {0.0f, 2, 0, 2}, {-0.0f, 2, -0.0f, 2}, {2, 0.0f, 2, 2}, {2, -0.0f, 2, 2},
    };
    for (const Case& c : cases) {
        // Four aligned copies fill a whole group of four floats, and the single-value call below
        // runs the scalar form on the same input.
        alignas(16) float M[4] = {c.m, c.m, c.m, c.m}, A[4] = {c.a, c.a, c.a, c.a};
        inverse_coupling(M, A, 4);
        EXPECT_EQ(M[0], c.M) << c.m << " " << c.a;
        EXPECT_EQ(A[0], c.A) << c.m << " " << c.a;
        float m1 = c.m, a1 = c.a;
        inverse_coupling_scalar(&m1, &a1, 1);
        EXPECT_EQ(m1, c.M);
        EXPECT_EQ(a1, c.A);
    }
#if ORV_DSP_SSE
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-2, 2);
    alignas(16) float m[1024], a[1024], m2[1024], a2[1024];
    for (int i = 0; i < 1024; ++i) {
        // Zeros in m and negative zeros in a are planted among random values, since they sit on
        // the edge between the sign cases. At i = 0 and every 221st place both meet.
        m[i] = i % 17 == 0 ? 0.0f : u(rng);
        a[i] = i % 13 == 0 ? -0.0f : u(rng);
        m2[i] = m[i], a2[i] = a[i];
    }
    inverse_coupling_sse(m, a, 1024);
    inverse_coupling_scalar(m2, a2, 1024);
    // Comparing bytes also tells 0 from -0, which a float comparison treats as equal.
    EXPECT_EQ(0, std::memcmp(m, m2, sizeof m));
    EXPECT_EQ(0, std::memcmp(a, a2, sizeof a));
#endif
}

}  // namespace
