// Codebook headers: codeword assignment and the slot lookup, vector
// precomputation, the numeric helpers, and the probe's count of each book
// against what the parse really takes from the arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "setup_harness.h"
#include "stream_forge.h"
#include "vorbis/codebook/codebook.h"
#include "vorbis/codebook/codebook_decode.h"
#include "vorbis/codebook/codeword_cursor.h"
#include "vorbis/ogg/ogg_reader.h"
#include "probe_check.h"

using namespace setup_forge;

namespace {

Bytes book_bytes(const BookPlan &plan) {
    BitPacker w;
    write_book(w, plan);
    return w.bytes();
}

// One codebook header as the only content of a packet, read by the parse in
// an arena and, separately, by the probe.
struct ParsedBook {
    Bytes page;
    std::vector<uint64_t> block;
    VorbisDecoder *d = nullptr;
    CodebookRecord *book = nullptr;
    uint32_t arena_taken = 0;
    uint64_t probe_bytes = 0;
    int probe_ok = 0;
    CodebookShape shape{};

    static constexpr bool kParseOnly = true;
    explicit ParsedBook(const BookPlan &plan, uint32_t arena_bytes = 1u << 20, bool parse_only = false)
        : ParsedBook(book_bytes(plan), arena_bytes, parse_only) {}
    explicit ParsedBook(const Bytes &packet, uint32_t arena_bytes = 1u << 20, bool parse_only = false) {
        page = single_packet_page(packet);
        block.resize((arena_bytes + 7) / 8);
        d = decoder_open(page.data(), static_cast<int32_t>(page.size()), block.data(), arena_bytes);
        EXPECT_TRUE(read_page_header(d) && start_packet(d));
        const uint32_t before = d->arena_used;
        book = parse_codebook(d, nullptr);
        arena_taken = d->arena_used - before;
        if (parse_only) return;

        VorbisDecoder p{};
        p.reader.in_pos = page.data();
        p.reader.in_end = page.data() + page.size();
        EXPECT_TRUE(read_page_header(&p) && start_packet(&p));
        probe_ok = probe_codebook(&p, &probe_bytes, &shape);
        EXPECT_EQ(probe_ok, book != nullptr);
        EXPECT_EQ(p.last_error, d->last_error);
    }
    const int32_t *slots() const { return codebook_slots(book); }
};

// The slot word of a leaf: length 1 .. 32 and entry, as the lookup stores them.
int32_t leaf(int length, int entry) { return codeword_leaf(length, entry); }

// Walks the lookup along a codeword given as '0'/'1' text, first bit first;
// returns the slot word reached (a leaf, or empty).
int32_t walk(const CodebookRecord *book, const std::string &bits) {
    const int32_t *s = codebook_slots(book);
    const size_t first_bits = static_cast<size_t>(book->first_bits);
    EXPECT_EQ(book->first_mask, (1u << first_bits) - 1u);
    uint32_t first = 0;
    for (size_t i = 0; i < first_bits; ++i)
        if (i < bits.size() && bits[i] == '1') first |= 1u << i;
    int32_t w = s[first];
    size_t pos = first_bits;
    while (w != CODEBOOK_SLOT_EMPTY && (static_cast<uint32_t>(w) & 0x80000000u)) {
        uint32_t two = 0;
        for (size_t i = 0; i < 2; ++i)
            if (pos + i < bits.size() && bits[pos + i] == '1') two |= 1u << i;
        const uint32_t idx = (static_cast<uint32_t>(w) & 0x7FFFFFFFu) + two;
        EXPECT_LT(idx, book->slot_count);
        w = s[idx];
        pos += 2;
    }
    return w;
}

BookPlan lengths_book(std::vector<int> lengths) {
    BookPlan b;
    b.entries = static_cast<int>(lengths.size());
    b.lengths = std::move(lengths);
    return b;
}

// The same book with a vector per entry (lookup type 2, one dimension): the
// books whose first level widens to VD_FIRST_LEVEL_BITS when the code's mass
// past 8 bits is over VD_WIDE_LEVEL_MASS.
BookPlan with_vectors(BookPlan b) {
    b.lookup = 2;
    b.value_bits = 1;
    b.multiplicands.assign(static_cast<size_t>(b.entries), 0);
    return b;
}

// The first level's bits the parse gives a book of these codeword lengths.
int first_bits_for(const std::vector<int> &lengths, bool vectors) {
    uint64_t mass = 0;  // in 2^-32
    for (int l : lengths)
        if (l > 8) mass += uint64_t{1} << (32 - l);
    return vectors && mass > VD_WIDE_LEVEL_MASS ? VD_FIRST_LEVEL_BITS : 8;
}

// Lengths of a complete code of `leaves` codewords none longer than
// `deepest`, in random order: leaves split at random until there are enough.
std::vector<int> random_complete_lengths(std::mt19937 &rng, int leaves, int deepest) {
    std::vector<int> lengths = {0};
    while (static_cast<int>(lengths.size()) < leaves) {
        const size_t at = rng() % lengths.size();
        if (lengths[at] >= deepest) continue;
        const int l = ++lengths[at];
        lengths.push_back(l);
    }
    std::shuffle(lengths.begin(), lengths.end(), rng);
    return lengths;
}

TEST(Codebook, AssignsSmallestFreeCodewords) {
    ParsedBook p(lengths_book({1, 2, 3, 3}));
    ASSERT_NE(p.book, nullptr);
    EXPECT_EQ(p.book->slot_count, 256u);
    for (uint32_t x = 0; x < 256; ++x) {
        // Codewords 0, 10, 110, 111, first bit in bit 0 of the slot index.
        const int32_t want = (x & 1) == 0 ? leaf(1, 0) : (x & 3) == 1 ? leaf(2, 1) : (x & 7) == 3 ? leaf(3, 2) : leaf(3, 3);
        ASSERT_EQ(p.slots()[x], want) << x;
    }
    EXPECT_EQ(p.probe_bytes, p.arena_taken);
}

TEST(Codebook, UnderAndOverPopulatedCodes) {
    {
        SCOPED_TRACE("single entry of length 1");
        ParsedBook p(lengths_book({1}));
        ASSERT_NE(p.book, nullptr);
        for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(p.slots()[x], (x & 1) ? CODEBOOK_SLOT_EMPTY : leaf(1, 0)) << x;
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
    {
        SCOPED_TRACE("sparse book without a used entry");
        BookPlan b = lengths_book({0, 0, 0});
        b.sparse = true;
        ParsedBook p(b);
        ASSERT_NE(p.book, nullptr);
        EXPECT_EQ(p.book->slot_count, 256u);
        for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(p.slots()[x], CODEBOOK_SLOT_EMPTY);
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
    {
        SCOPED_TRACE("three entries of length 1");
        ParsedBook p(lengths_book({1, 1, 1}));
        EXPECT_EQ(p.book, nullptr);
        EXPECT_EQ(p.d->last_error, VD_ERR_BAD_SETUP);
    }
}

// Past the packet's end every length reads as 1: a dense book cut short
// there is over-specified, and both walks say so.
TEST(Codebook, DenseBookCutShortByThePacketEnd) {
    BitPacker w;
    w.put(0x564342, 24);
    w.put(1, 16);
    w.put(1u << 20, 24);
    w.put(0, 1);  // unordered
    w.put(0, 1);  // dense
    w.put(2, 5);  // one length of 3, then the packet ends
    ParsedBook p(w.bytes(), 2u << 20);
    EXPECT_EQ(p.book, nullptr);
    EXPECT_EQ(p.d->last_error, VD_ERR_BAD_SETUP);
}

// Complete codes from random splits of the tree, in shuffled entry order,
// whole, with a leaf dropped (under-specified), with one more codeword
// (over-specified), some as sparse books or ordered runs, with and without
// vectors (first levels of 8 bits and of the widest): the probe's count from the free space alone must agree with the
// lookup the parse builds, and that lookup must place every codeword where
// the assignment puts it.
TEST(Codebook, RandomCodesCountedAndPlaced) {
    std::mt19937 rng(20261231);
    int built = 0, rejected = 0;
    for (int round = 0; round < 400; ++round) {
        const int leaves = 2 + static_cast<int>(rng() % 300);
        const int deepest = 9 + static_cast<int>(rng() % 24);
        std::vector<int> lengths = random_complete_lengths(rng, leaves, deepest);
        const int variant = round % 4;
        if (variant == 1) lengths.pop_back();
        if (variant == 2) lengths.push_back(1 + static_cast<int>(rng() % static_cast<uint32_t>(deepest)));
        BookPlan plan = lengths_book(lengths);
        if (variant == 3 && round % 8 == 3) {
            plan.sparse = true;
            for (size_t i = 0; i < lengths.size(); i += 3) plan.lengths.insert(plan.lengths.begin() + i, 0);
            plan.entries = static_cast<int>(plan.lengths.size());
        } else if (variant == 3) {
            std::sort(lengths.begin(), lengths.end());
            plan.ordered = true;
            plan.first_length = lengths.front();
            plan.run_counts.assign(static_cast<size_t>(lengths.back() - lengths.front() + 1), 0);
            for (int l : lengths) ++plan.run_counts[static_cast<size_t>(l - lengths.front())];
        }
        const bool vectors = (round / 4) % 2 == 1;
        if (vectors) plan = with_vectors(plan);
        SCOPED_TRACE(round);
        ParsedBook p(plan);
        if (p.book) {
            ++built;
            EXPECT_EQ(p.probe_bytes, p.arena_taken);
            EXPECT_EQ(p.book->first_bits, first_bits_for(lengths, vectors));
            // Every entry reaches its leaf along the lowest-valued codeword
            // free when its turn came (found here by scanning the codewords
            // taken, as intervals of the 2^32 leaves at depth 32).
            std::vector<std::pair<uint64_t, uint64_t>> taken;
            std::vector<int> entry_lengths = plan.lengths;
            if (plan.ordered) {
                entry_lengths.clear();
                for (size_t k = 0; k < plan.run_counts.size(); ++k)
                    entry_lengths.insert(entry_lengths.end(), static_cast<size_t>(plan.run_counts[k]),
                                         plan.first_length + static_cast<int>(k));
            }
            for (size_t e = 0; e < entry_lengths.size(); ++e) {
                const int l = entry_lengths[e];
                if (l == 0) continue;
                const uint64_t size = uint64_t{1} << (32 - l);
                uint64_t at = 0;
                for (const auto &t : taken) {
                    if (at + size <= t.first) break;
                    if (t.second > at) at = (t.second + size - 1) / size * size;
                }
                ASSERT_LE(at + size, uint64_t{1} << 32);
                taken.insert(std::lower_bound(taken.begin(), taken.end(), std::make_pair(at, at + size)),
                             std::make_pair(at, at + size));
                std::string bits;
                for (int i = 31; i >= 32 - l; --i) bits += ((at >> i) & 1) ? '1' : '0';
                ASSERT_EQ(walk(p.book, bits), leaf(l, static_cast<int>(e))) << e;
            }
        } else {
            ++rejected;
            EXPECT_EQ(p.d->last_error, VD_ERR_BAD_SETUP);
        }
    }
    EXPECT_GT(built, 250);
    EXPECT_GT(rejected, 50);
}

// The lookup is built in the arena's room before its size is known: a block
// with exactly the probe's bytes holds it, one granule less is a lack of
// memory, not a bad header; so is room for 256 slots where the book's first
// level (widened, with vectors) takes more.
TEST(Codebook, ArenaRoomForTheLookup) {
    const BookPlan narrow = lengths_book({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14});
    // A mass of 1/32 past 8 bits, which widens it with vectors.
    const BookPlan heavy = lengths_book({1, 2, 3, 4, 5, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 11, 12, 13, 14, 14});
    for (const BookPlan &plan : {narrow, with_vectors(narrow), with_vectors(heavy)}) {
        SCOPED_TRACE(plan.entries * 10 + plan.lookup);
        const ParsedBook sized(plan);
        ASSERT_NE(sized.book, nullptr);
        ASSERT_GT(sized.book->slot_count, 256u);
        EXPECT_EQ(sized.book->first_bits, plan.entries > 15 ? VD_FIRST_LEVEL_BITS : 8);
        const uint32_t fits = static_cast<uint32_t>(sizeof(VorbisDecoder)) + sized.arena_taken;
        ParsedBook exact(plan, fits);
        ASSERT_NE(exact.book, nullptr);
        EXPECT_EQ(exact.d->arena_used, exact.d->arena_size);
        EXPECT_EQ(exact.book->slot_count, sized.book->slot_count);
        EXPECT_EQ(exact.book->first_bits, sized.book->first_bits);
        for (uint32_t i = 0; i < sized.book->slot_count; ++i) ASSERT_EQ(exact.slots()[i], sized.slots()[i]) << i;
        for (uint32_t less : {VD_ARENA_GRANULE, 4u * (sized.book->slot_count - 256)}) {
            ParsedBook tight(plan, fits - less, ParsedBook::kParseOnly);
            EXPECT_EQ(tight.book, nullptr) << less;
            EXPECT_EQ(tight.d->last_error, VD_ERR_OUT_OF_MEMORY) << less;
        }
    }
}

TEST(Codebook, LongCodewordsWalkNodes) {
    // Codewords 0, 10, ..., 11111110 (8 bits), 111111110 (9), 1111111110 (10),
    // 11111111110 and 11111111111 (11).
    ParsedBook p(lengths_book({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}));
    ASSERT_NE(p.book, nullptr);
    EXPECT_EQ(p.book->slot_count, 256u + 8u);  // one node for bits 9-10, one for bits 11-12
    std::string code;
    for (int e = 0; e < 8; ++e, code += '1') EXPECT_EQ(walk(p.book, code + "0"), leaf(e + 1, e)) << e;
    EXPECT_EQ(walk(p.book, "111111110"), leaf(9, 8));
    EXPECT_EQ(walk(p.book, "1111111110"), leaf(10, 9));
    EXPECT_EQ(walk(p.book, "11111111110"), leaf(11, 10));
    EXPECT_EQ(walk(p.book, "11111111111"), leaf(11, 11));
    // The 9-bit leaf fills both slots of its node whose first bit is 0; the
    // 10-bit leaf one slot; the 11-bit codes sit one node further down.
    const int32_t *s = p.slots();
    const uint32_t node = static_cast<uint32_t>(s[0xFF]) & 0x7FFFFFFFu;
    EXPECT_EQ(s[node + 0], leaf(9, 8));
    EXPECT_EQ(s[node + 2], leaf(9, 8));
    EXPECT_EQ(s[node + 1], leaf(10, 9));
    ASSERT_NE(static_cast<uint32_t>(s[node + 3]) & 0x80000000u, 0u);
    const uint32_t deeper = static_cast<uint32_t>(s[node + 3]) & 0x7FFFFFFFu;
    EXPECT_EQ(s[deeper + 0], leaf(11, 10));
    EXPECT_EQ(s[deeper + 2], leaf(11, 10));
    EXPECT_EQ(s[deeper + 1], leaf(11, 11));
    EXPECT_EQ(s[deeper + 3], leaf(11, 11));
    EXPECT_EQ(p.probe_bytes, p.arena_taken);
}

// The cursor's runs of entries (entries_ahead) against its single reads, on
// random packet bytes: complete codes of up to 32 bits (node walks), the
// same with a leaf dropped (codewords that fail mid-packet), packets laid
// over pages of one, three or many segments (runs that meet segment and page
// ends, and the form of them for a segment's last bytes), runs of any length,
// cursors handed back to the reader between runs. Every other code is also
// read from a book with vectors, whose first level is the widest when a
// codeword is longer than 8 bits, against single reads of the 8-bit one.
// Every entry, the failure and its error must come out the same.
TEST(Codebook, EntryRunsReadWhatSingleReadsRead) {
    std::mt19937 rng(20270101);
    int widened = 0;  // decodes from a first level over 8 bits
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int deepest = 4 + static_cast<int>(rng() % 29);
        const int leaves = 2 + static_cast<int>(rng() % (deepest < 8 ? (1u << deepest) - 2 : 200u));
        std::vector<int> lengths = random_complete_lengths(rng, leaves, deepest);
        if (round % 3 == 2) lengths.pop_back();
        Bytes data(300 + rng() % 3000);
        for (auto &b : data) b = static_cast<uint8_t>(rng());
        const BookPlan narrow = lengths_book(lengths);
        const bool wide = round % 2 == 1;
        auto pages_of = [&](const BookPlan &plan) {
            OggWriter w(round % 3 == 0 ? 1 : round % 3 == 1 ? 3 : 255);
            w.packet(book_bytes(plan), false);
            w.packet(data, true);
            return w.take();
        };
        const Bytes narrow_pages = pages_of(narrow);
        const Bytes pages = wide ? pages_of(with_vectors(narrow)) : narrow_pages;
        // Entries until the first failure (recorded as -1) and the error left.
        auto decode = [&](const Bytes &input, bool runs, std::vector<int32_t> *got) {
            std::vector<uint64_t> block((1u << 20) / 8);
            VorbisDecoder *d = decoder_open(input.data(), static_cast<int32_t>(input.size()), block.data(), 1u << 20);
            EXPECT_TRUE(read_page_header(d) && start_packet(d));
            const CodebookRecord *book = parse_codebook(d, nullptr);
            EXPECT_NE(book, nullptr);
            if (!book) return 0;
            if (book->first_bits > 8) ++widened;
            EXPECT_TRUE(start_packet(d));
            const int32_t *slots = codebook_slots(book);
            std::mt19937 chunks(static_cast<uint32_t>(round));
            for (bool done = false; !done;) {
                CodewordCursor bits(d);
                for (int k = 0; k < 4 && !done; ++k) {
                    if (runs) {
                        // Runs as the residue takes them, and runs of the form for a segment's end anywhere.
                        const int32_t want = 1 + static_cast<int32_t>(chunks() % 70);
                        auto keep = [&](int32_t e) { got->push_back(e); };
                        int32_t n = chunks() % 3 ? bits.entries_ahead(slots, want, keep) : 0;
                        if (n == 0) n = bits.entries_ahead<true>(slots, want, keep);
                        if (n == want) continue;
                    }
                    const int32_t e = bits.entry(slots);
                    got->push_back(e < 0 ? -1 : e);
                    done = e < 0;
                }
            }
            return static_cast<int>(d->last_error);
        };
        std::vector<int32_t> single, run, wide_single;
        const int single_error = decode(narrow_pages, false, &single);
        const int run_error = decode(pages, true, &run);
        EXPECT_EQ(run_error, single_error);
        ASSERT_EQ(run.size(), single.size());
        EXPECT_TRUE(run == single);
        if (wide) {
            EXPECT_EQ(decode(pages, false, &wide_single), single_error);
            EXPECT_TRUE(wide_single == single);
        }
    }
    if (VD_FIRST_LEVEL_BITS > 8) {
        EXPECT_GT(widened, 30);
    }
}

TEST(Codebook, ProbeCountsTheSlotsTheParseBuilds) {
    struct Case {
        const char *name;
        BookPlan plan;
        uint32_t slots;
    };
    BookPlan ordered_255;  // one run of exactly 255 eight-bit codes, then two 9-bit ones
    ordered_255.ordered = true, ordered_255.entries = 257, ordered_255.first_length = 8;
    ordered_255.run_counts = {255, 2};
    BookPlan empty_first_run;  // lengths 2, 2, 3, 3: the length-1 run is empty
    empty_first_run.ordered = true, empty_first_run.entries = 4, empty_first_run.first_length = 1;
    empty_first_run.run_counts = {0, 2, 2};
    const BookPlan deep = lengths_book({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32});
    // 14 nine-bit codewords, then the deep chain from 9 bits: a mass of 1/32 past 8 bits.
    std::vector<int> heavy_lengths = {1, 2, 3, 4, 5};
    heavy_lengths.insert(heavy_lengths.end(), 14, 9);
    for (int l = 9; l <= 32; ++l) heavy_lengths.push_back(l);
    heavy_lengths.push_back(32);
    const BookPlan deep_heavy = lengths_book(heavy_lengths);
    // A mass past 8 bits of exactly 1/64, and of 3/128 with a codeword past the wide level.
    static_assert(VD_WIDE_LEVEL_MASS == uint64_t{1} << 26, "the mass cases are built around 1/64");
    const BookPlan at_threshold = lengths_book({1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 9, 9, 9, 9});
    const BookPlan over_threshold =
        lengths_book({1, 2, 3, 4, 5, 7, 9, 9, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 12, 12, 12, 12});
    constexpr uint32_t F = VD_FIRST_LEVEL_BITS;
    const Case cases[] = {
        {"1_9_9", lengths_book({1, 9, 9}), 260},
        {"single_11", lengths_book({11}), 264},
        {"ordered_run_of_255", ordered_255, 260},
        {"ordered_empty_first_run", empty_first_run, 256},
        {"deep_unbalanced", deep, 256 + 4 * 12},
        // With vectors, a code whose mass past 8 bits is over 1/64 gets a first
        // level of F bits, and then one node per prefix of depth F, F + 2, ...
        // of a longer codeword; at 1/64 or less it keeps 8 bits.
        {"vectors_1_9_9", with_vectors(lengths_book({1, 9, 9})), 260},
        {"vectors_up_to_8", with_vectors(empty_first_run), 256},
        {"vectors_single_10", with_vectors(lengths_book({10})), 260},
        {"vectors_single_11", with_vectors(lengths_book({11})), 264},
        {"vectors_ordered_run_of_255", with_vectors(ordered_255), 260},
        {"vectors_deep_unbalanced", with_vectors(deep), 256 + 4 * 12},
        {"vectors_mass_at_threshold", with_vectors(at_threshold), 256 + 4 * 4},
        {"vectors_mass_over_threshold", with_vectors(over_threshold), F > 8 ? 1028u : 256u + 4 * 7},
        {"vectors_deep_heavy", with_vectors(deep_heavy), F > 8 ? (1u << F) + 4 * ((31 - F) / 2 + 1) : 256u + 4 * 19},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParsedBook p(c.plan);
        ASSERT_NE(p.book, nullptr);
        EXPECT_EQ(p.book->slot_count, c.slots);
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
    ParsedBook e(empty_first_run);
    EXPECT_EQ(walk(e.book, "00"), leaf(2, 0));
    EXPECT_EQ(walk(e.book, "01"), leaf(2, 1));
    EXPECT_EQ(walk(e.book, "100"), leaf(3, 2));
    EXPECT_EQ(walk(e.book, "101"), leaf(3, 3));
    EXPECT_EQ(walk(e.book, "11"), CODEBOOK_SLOT_EMPTY);
    std::string ones(32, '1');
    for (const BookPlan &plan : {deep, with_vectors(deep)}) {
        ParsedBook p(plan);
        EXPECT_EQ(walk(p.book, ones), leaf(32, 32));
        EXPECT_EQ(walk(p.book, ones.substr(0, 31) + "0"), leaf(32, 31));
        EXPECT_EQ(walk(p.book, ones.substr(0, 30) + "0"), leaf(31, 30));
        EXPECT_EQ(walk(p.book, ones.substr(0, 9) + "0"), leaf(10, 9));
    }
    ParsedBook h(with_vectors(deep_heavy));  // entries 0 .. 18 take the codewords up to 111111101
    EXPECT_EQ(h.book->first_bits, F);
    EXPECT_EQ(walk(h.book, ones), leaf(32, 43));
    EXPECT_EQ(walk(h.book, ones.substr(0, 31) + "0"), leaf(32, 42));
    EXPECT_EQ(walk(h.book, ones.substr(0, 30) + "0"), leaf(31, 41));
    EXPECT_EQ(walk(h.book, ones.substr(0, 9) + "0"), leaf(10, 20));
    EXPECT_EQ(walk(h.book, ones.substr(0, 8) + "0"), leaf(9, 19));
    EXPECT_EQ(walk(h.book, "111111101"), leaf(9, 18));
}

// A book whose lookup needs more than the host-mode scratch area's 32768
// slots is built straight into its final record.
TEST(Codebook, HostModeBookLargerThanScratch) {
    BookPlan b;
    b.entries = 1 << 15;
    b.lengths.assign(static_cast<size_t>(b.entries), 15);
    StreamPlan s;
    s.setup.books.push_back(b);
    const setup_harness::Input in(build_stream(s));
    const DecoderInfo info = setup_harness::probe(in);
    ASSERT_EQ(info.status, 0);
    const setup_harness::ParseResult host = setup_harness::parse_on_host(in);
    EXPECT_EQ(host.ok, 1);
    EXPECT_TRUE(host.leak_free);
    const orv_test::ProbedSetup probed = orv_test::check_probed_setup(in.data.get(), static_cast<int32_t>(in.size));
    EXPECT_TRUE(probed.accepted);
    EXPECT_EQ(probed.problem, "");

    ParsedBook p(b, 4u << 20);
    ASSERT_NE(p.book, nullptr);
    EXPECT_GT(p.book->slot_count, VD_CODEBOOK_SCRATCH_SLOTS);
    // Complete code of 15-bit codewords: entry e has codeword e, first bit most significant.
    for (int e : {0, 1, 12345, 32767}) {
        std::string bits;
        for (int i = 14; i >= 0; --i) bits += ((e >> i) & 1) ? '1' : '0';
        EXPECT_EQ(walk(p.book, bits), leaf(15, e)) << e;
    }
}

TEST(Codebook, VectorValues) {
    constexpr uint32_t kOne = 0x62800001, kHalf = 0x62600001;
    {
        SCOPED_TRACE("lookup type 1, 9 entries of 2 dimensions");
        BookPlan b = lengths_book(std::vector<int>(9, 4));
        b.dims = 2, b.lookup = 1, b.minimum = kHalf, b.delta = kOne, b.value_bits = 5;
        b.multiplicands = {10, 20, 30};
        ParsedBook p(b);
        ASSERT_NE(p.book, nullptr);
        EXPECT_EQ(p.book->codebook_lookup_values, 3);
        EXPECT_EQ(p.book->codebook_lookup_type, 2);
        for (int e = 0; e < 9; ++e) {
            EXPECT_EQ(p.book->vector_values[2 * e], 10.5f + 10.0f * static_cast<float>(e % 3)) << e;
            EXPECT_EQ(p.book->vector_values[2 * e + 1], 10.5f + 10.0f * static_cast<float>(e / 3)) << e;
        }
        // Entry 5 is built from m[2] then m[1].
        EXPECT_EQ(p.book->vector_values[10], 30.5f);
        EXPECT_EQ(p.book->vector_values[11], 20.5f);
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
    {
        // Only entries 1, 5 and 8 have codewords (00, 01, 10): three vectors
        // are stored, the leaves hold their ranks, and codeword reads still
        // give entry numbers.
        SCOPED_TRACE("lookup type 1, sparse: vectors of used entries only");
        BookPlan b = lengths_book({0, 2, 0, 0, 0, 2, 0, 0, 2});
        b.sparse = true;
        b.dims = 2, b.lookup = 1, b.minimum = kHalf, b.delta = kOne, b.value_bits = 5, b.sequence_p = true;
        b.multiplicands = {10, 20, 30};
        ParsedBook p(b);
        ASSERT_NE(p.book, nullptr);
        ASSERT_NE(p.book->leaf_entries, nullptr);
        const float want[6] = {20.5f, 31.0f, 30.5f, 51.0f, 30.5f, 61.0f};  // (m[e % 3], m[e / 3]), running sums
        for (int i = 0; i < 6; ++i) EXPECT_EQ(p.book->vector_values[i], want[i]) << i;
        const int32_t entries[3] = {1, 5, 8};
        for (int r = 0; r < 3; ++r) EXPECT_EQ(p.book->leaf_entries[r], entries[r]) << r;
        EXPECT_EQ(walk(p.book, "00"), leaf(2, 0));
        EXPECT_EQ(walk(p.book, "01"), leaf(2, 1));
        EXPECT_EQ(walk(p.book, "10"), leaf(2, 2));
        p.d->reader.bit_acc = 1;  // the codeword 10, first bit in bit 0
        p.d->reader.bit_count = 8;
        EXPECT_EQ(read_codeword(p.d, p.book), 8);
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
    {
        SCOPED_TRACE("lookup type 2 with sequence_p");
        BookPlan b = lengths_book({1, 1});
        b.dims = 3, b.lookup = 2, b.minimum = kHalf, b.delta = kOne, b.value_bits = 3, b.sequence_p = true;
        b.multiplicands = {1, 2, 3, 4, 5, 6};
        ParsedBook p(b);
        ASSERT_NE(p.book, nullptr);
        const float want[6] = {1.5f, 4.0f, 7.5f, 4.5f, 10.0f, 16.5f};  // running sums restart per entry
        for (int i = 0; i < 6; ++i) EXPECT_EQ(p.book->vector_values[i], want[i]) << i;
        EXPECT_EQ(p.book->codebook_sequence_p, 0);
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
    {
        SCOPED_TRACE("lookup type 0 has no vectors");
        ParsedBook p(lengths_book({1, 1}));
        ASSERT_NE(p.book, nullptr);
        EXPECT_EQ(p.book->vector_values, nullptr);
        EXPECT_EQ(p.book->codebook_lookup_type, 0);
    }
}

// Lookup type 1 vectors against the digit formula, value k of entry e being
// m[(e / lv^k) mod lv]: consecutive entries, used entries with gaps below,
// at and above lv, entries past lv^dims (the top digit wraps), a single
// lookup value, and more dimensions than the digits carried forward.
TEST(Codebook, Lookup1VectorsFollowTheDigits) {
    struct Case {
        const char *name;
        int entries, dims;
        std::vector<int> used;  // empty: every entry
    };
    const Case cases[] = {
        {"dense, wrapping past lv^dims", 1000, 3, {}},
        {"sparse, gaps around lv", 1000, 3, {0, 1, 3, 11, 20, 29, 30, 80, 81, 90, 728, 729, 730, 999}},
        {"one lookup value", 5, 3, {}},
        {"wider than the carried digits", 140000, 17, {0, 1, 2, 3, 7, 8, 65535, 65536, 65537, 131071, 131072, 139999}},
        {"one entry used", 625, 4, {624}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BookPlan b;
        b.entries = c.entries;
        b.dims = c.dims, b.lookup = 1, b.minimum = 0x62600001, b.delta = 0x62800001, b.value_bits = 8;  // 0.5, 1.0
        std::vector<int> used = c.used;
        if (used.empty())
            for (int e = 0; e < c.entries; ++e) used.push_back(e);
        b.sparse = !c.used.empty();
        b.lengths.assign(static_cast<size_t>(c.entries), 0);
        for (int e : used) b.lengths[static_cast<size_t>(e)] = 11;  // an underfull code holds them all
        const int32_t lv = lookup1_values(c.entries, c.dims);
        for (int32_t i = 0; i < lv; ++i) b.multiplicands.push_back(static_cast<uint32_t>((i * 37 + 5) & 255));
        ParsedBook p(b);
        ASSERT_NE(p.book, nullptr);
        ASSERT_EQ(p.book->codebook_lookup_values, lv);
        for (size_t r = 0; r < used.size(); ++r) {
            uint64_t rest = static_cast<uint64_t>(used[r]);
            for (int k = 0; k < c.dims; ++k, rest /= static_cast<uint64_t>(lv)) {
                const float want = 0.5f + static_cast<float>(b.multiplicands[static_cast<size_t>(rest % static_cast<uint64_t>(lv))]);
                ASSERT_EQ(p.book->vector_values[r * static_cast<size_t>(c.dims) + static_cast<size_t>(k)], want)
                    << "entry " << used[r] << " value " << k;
            }
        }
        EXPECT_EQ(p.probe_bytes, p.arena_taken);
    }
}

TEST(Codebook, NumericHelpers) {
    EXPECT_EQ(float32_unpack(0x62800001u), 1.0f);
    EXPECT_EQ(float32_unpack(0xE2800001u), -1.0f);
    EXPECT_EQ(float32_unpack(0x62600003u), 1.5f);
    EXPECT_EQ(float32_unpack(0), 0.0f);
    EXPECT_TRUE(std::isinf(float32_unpack(0x7FFFFFFFu)));  // 2^235 * (2^21 - 1): beyond float range

    struct L {
        int32_t entries, dims, want;
    };
    for (const L &c : {L{16, 2, 4}, L{15, 2, 3}, L{81, 4, 3}, L{80, 4, 2}, L{1, 5, 1}, L{(1 << 24) - 1, 1, (1 << 24) - 1},
                       L{1 << 24, 24, 2}, L{(1 << 24) - 1, 24, 1}, L{4096 * 4096, 2, 4096}, L{4096 * 4096 - 1, 2, 4095},
                       L{100, 200, 1}, L{0, 3, 0}}) {
        EXPECT_EQ(lookup1_values(c.entries, c.dims), c.want) << c.entries << "," << c.dims;
    }
    // Exhaustive against the definition for small dimensions.
    for (int32_t dims = 2; dims <= 4; ++dims)
        for (int32_t e = 1; e < 20000; e += 7) {
            const int32_t r = lookup1_values(e, dims);
            ASSERT_LE(std::pow(double(r), dims), e);
            ASSERT_GT(std::pow(double(r + 1), dims), e);
        }

    EXPECT_EQ(fixed_reciprocal(1), 0x200000u);
    EXPECT_EQ(fixed_reciprocal(3), 0xAAAABu);
    EXPECT_EQ(fixed_reciprocal(4), 0x80000u);
    EXPECT_EQ(fixed_reciprocal(6), 0x55556u);
    for (uint32_t a = 1; a <= 600; ++a) {
        const uint32_t r = fixed_reciprocal(a);
        for (uint32_t x = 0; x * a <= (1u << 21) && uint64_t{x} * r < (uint64_t{1} << 32); ++x)
            ASSERT_EQ((x * r) >> 21, x / a) << a << " " << x;
    }
}

}  // namespace
