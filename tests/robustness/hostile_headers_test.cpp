// Setup headers of the kinds published Vorbis decoders have mishandled: zero
// dimensions, entry counts whose products overflow, codebooks and class tables
// too big for memory, invalid block sizes, modes and mappings. Each either
// fails the probe with a reason or is accepted, and then the setup parse in
// the probed block succeeds and fills it exactly.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "harness.h"
#include "orvel32_control.h"
#include "mini_stream.h"
#include "orvelogg/error_texts.h"
#include "vorbis/transport/decoder.h"
#include "vorbis/transport/probe.h"

using mini::Bits;
using mini::Book;
using mini::Setup;

namespace {

// An ordered book: lengths as runs starting at first_length.
void put_ordered_book(Bits &w, int dims, uint32_t entries, int first_length, const std::vector<uint32_t> &runs,
                      int lookup = 0, int value_bits = 1) {
    w.put(0x564342, 24);
    w.put(static_cast<uint32_t>(dims), 16);
    w.put(entries, 24);
    w.put(1, 1);
    w.put(static_cast<uint32_t>(first_length - 1), 5);
    uint32_t at = 0;
    for (uint32_t n : runs) {
        int bits = 0;
        for (uint32_t v = entries - at; v; v >>= 1) ++bits;
        w.put(n, bits);
        at += n;
    }
    w.put(static_cast<uint32_t>(lookup), 4);
    if (lookup) {
        w.put(0, 32);
        w.put(0x62800001u, 32);
        w.put(static_cast<uint32_t>(value_bits - 1), 4);
        w.put(0, 1);
        // multiplicands left to the packet's end: they read as 0
    }
}

struct HeaderCase {
    const char *name;
    std::function<mini::Bytes()> make;
    bool accepted;
    int status;  // expected probe status when refused; 0 = any nonzero
};

mini::Bytes minimal(const std::function<void(Setup &)> &edit, mini::Ident id = {}) {
    Setup s;
    edit(s);
    return mini::headers(id, s);
}

// Book 0 written raw, then the standard configuration referring to books 1..
mini::Bytes raw_first_book(const std::function<void(Bits &)> &book0, const std::function<void(Setup &)> &edit = {}) {
    Setup s;
    s.books = {Book{}};
    if (edit) edit(s);
    return mini::headers({}, [&](Bits &w) {
        Bits body;
        mini::put_setup_body(body, s, 1);
        const mini::Bytes b = body.take();
        // Re-emit: count + raw book + the body after its count byte.
        w.put(static_cast<uint32_t>(s.books.size()), 8);
        book0(w);
        for (size_t i = 1; i < b.size(); ++i) w.put(b[i], 8);
    });
}

std::vector<HeaderCase> header_cases() {
    const uint32_t max_entries = (1u << 24) - 1;
    std::vector<HeaderCase> v;
    // codebook_dimensions 0
    v.push_back({"zero_dimensions_unused_book", [] { return minimal([](Setup &s) { s.books.push_back({0, 2, {1, 1}, 0, 1, {}}); }); }, true, 0});
    v.push_back({"zero_dimensions_lattice_book_unused",
                 [] { return minimal([](Setup &s) { s.books.push_back({0, 4, {2, 2, 2, 2}, 1, 2, {1}}); }); }, true, 0});
    v.push_back({"zero_dimensions_as_residue_book", [] {
                     return minimal([](Setup &s) {
                         s.books.push_back({0, 2, {1, 1}, 2, 1, {}});
                         s.residue_book = 1;
                     });
                 }, false, VD_ERR_BAD_SETUP});
    v.push_back({"zero_dimensions_as_classbook", [] {
                     return minimal([](Setup &s) {
                         s.books.push_back({0, 2, {1, 1}, 0, 1, {}});
                         s.residue_classbook = 1;
                     });
                 }, false, VD_ERR_BAD_SETUP});
    // entries x dimensions beyond 32 bits, and tables beyond the memory bound
    v.push_back({"explicit_lookup_entries_times_dims_overflow",
                 [=] { return raw_first_book([=](Bits &w) { put_ordered_book(w, 65535, max_entries, 24, {max_entries}, 2); }); },
                 false, VD_ERR_BAD_SETUP});
    v.push_back({"lattice_lookup_entries_times_dims_overflow",
                 [=] { return raw_first_book([=](Bits &w) { put_ordered_book(w, 300, max_entries, 24, {max_entries}, 1); }); },
                 false, VD_ERR_BAD_SETUP});
    v.push_back({"lattice_values_past_packet_end",
                 [=] { return raw_first_book([=](Bits &w) { put_ordered_book(w, 1, max_entries, 24, {max_entries}, 1, 16); }); },
                 false, 0});
    v.push_back({"ordered_run_of_2pow24_codewords_too_many_slots",
                 [=] { return raw_first_book([=](Bits &w) { put_ordered_book(w, 1, max_entries, 24, {max_entries}); }); },
                 false, VD_ERR_BAD_SETUP});
    v.push_back({"sparse_2pow24_entries_past_packet_end", [=] {
                     return mini::headers({}, [=](Bits &w) {
                         w.put(0, 8);
                         w.put(0x564342, 24);
                         w.put(1, 16);
                         w.put(max_entries, 24);
                         w.put(0, 1);
                         w.put(1, 1);  // sparse, and the packet ends here
                     });
                 }, false, 0});
    v.push_back({"dense_2pow24_entries_past_packet_end", [=] {
                     return mini::headers({}, [=](Bits &w) {
                         w.put(0, 8);
                         w.put(0x564342, 24);
                         w.put(1, 16);
                         w.put(max_entries, 24);
                         w.put(0, 2);  // unordered, dense, and the packet ends here
                     });
                 }, false, VD_ERR_BAD_SETUP});
    v.push_back({"ordered_lengths_past_packet_end", [=] {
                     return mini::headers({}, [=](Bits &w) {
                         w.put(0, 8);
                         w.put(0x564342, 24);
                         w.put(1, 16);
                         w.put(max_entries, 24);
                         w.put(1, 1);  // ordered: runs of 0 until the lengths pass 32
                     });
                 }, false, VD_ERR_BAD_SETUP});
    // big but legal ordered runs: the run arithmetic must match the parse's per-codeword build
    v.push_back({"ordered_run_2pow18_of_length_18",
                 [] { return raw_first_book([](Bits &w) { put_ordered_book(w, 1, 1u << 18, 18, {1u << 18}); }); }, true, 0});
    v.push_back({"ordered_runs_mixed_lengths", [] {
                     return raw_first_book([](Bits &w) {
                         put_ordered_book(w, 1, 31002, 1, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 30000});
                     });
                 }, true, 0});
    v.push_back({"ordered_runs_to_length_32", [] {
                     std::vector<uint32_t> runs(31, 1);
                     runs.push_back(2);
                     return raw_first_book([=](Bits &w) { put_ordered_book(w, 1, 33, 1, runs); });
                 }, true, 0});
    v.push_back({"ordered_run_over_specified", [] {
                     return raw_first_book([](Bits &w) { put_ordered_book(w, 1, 9, 3, {9}); });
                 }, false, VD_ERR_BAD_SETUP});
    // residue partition sizes and class tables
    v.push_back({"residue_partition_size_2pow24", [] {
                     return minimal([](Setup &s) {
                         s.residue_partition = 1u << 24;
                         s.residue_end = (1u << 24) - 1;
                     });
                 }, true, 0});
    v.push_back({"residue_classbook_table_beyond_memory", [] {
                     return raw_first_book([](Bits &w) { put_ordered_book(w, 16, 1u << 22, 22, {1u << 22}); });
                 }, false, VD_ERR_BAD_SETUP});
    v.push_back({"residue_classbook_wide_rows", [] {
                     return minimal([](Setup &s) {
                         s.books.push_back({65535, 2, {1, 1}, 0, 1, {}});
                         s.residue_classbook = 1;
                         s.residue_classes = 64;
                     });
                 }, true, 0});
    v.push_back({"residue_book_out_of_range", [] { return minimal([](Setup &s) { s.residue_book = 9; }); }, false,
                 VD_ERR_BAD_SETUP});
    v.push_back({"residue_classbook_out_of_range", [] { return minimal([](Setup &s) { s.residue_classbook = 200; }); },
                 false, VD_ERR_BAD_SETUP});
    v.push_back({"residue_type_3", [] { return minimal([](Setup &s) { s.residue_type = 3; }); }, false,
                 VD_ERR_BAD_SETUP});
    // floors
    v.push_back({"floor_book_out_of_range", [] {
                     return minimal([](Setup &s) {
                         s.floor_partitions = 1;
                         s.floor_book = 5;
                     });
                 }, false, VD_ERR_BAD_SETUP});
    v.push_back({"floor_31_partitions_of_8_points", [] {
                     return minimal([](Setup &s) {
                         s.floor_partitions = 31;
                         s.floor_class_dims = 8;
                         s.floor_rangebits = 15;
                     });
                 }, true, 0});
    // modes and mappings
    v.push_back({"mode_mapping_out_of_range", [] { return minimal([](Setup &s) { s.mode_mapping = 1; }); }, false,
                 VD_ERR_BAD_SETUP});
    v.push_back({"mapping_floor_out_of_range", [] { return minimal([](Setup &s) { s.mapping_floor = 1; }); }, false,
                 VD_ERR_BAD_SETUP});
    v.push_back({"mapping_residue_out_of_range", [] { return minimal([](Setup &s) { s.mapping_residue = 64; }); },
                 false, VD_ERR_BAD_SETUP});
    v.push_back({"sixty_four_modes", [] { return minimal([](Setup &s) { s.modes = 64; }); }, true, 0});
    // block sizes
    for (int e : {0x55, 0xEE, 0x8B, 0x5E, 0x0F, 0xF6}) {
        v.push_back({"block_exponents", [e] {
                         mini::Ident id;
                         id.exponents = e;
                         return minimal([](Setup &) {}, id);
                     }, false, VD_ERR_BAD_SETUP});
    }
    for (int e : {0x66, 0xDD, 0xD6}) {
        v.push_back({"block_exponents_legal", [e] {
                         mini::Ident id;
                         id.exponents = e;
                         return minimal([](Setup &) {}, id);
                     }, true, 0});
    }
    v.push_back({"seventeen_channels", [] {
                     mini::Ident id;
                     id.channels = 17;
                     return minimal([](Setup &) {}, id);
                 }, false, VD_ERR_TOO_MANY_CHANNELS});
    return v;
}

TEST(HostileHeaders, EachIsRefusedWithAReasonOrParsesIntoItsProbedBlock) {
    for (const HeaderCase &c : header_cases()) {
        SCOPED_TRACE(c.name);
        const mini::Bytes file = c.make();
        const rob::ProbeResult p = rob::probe(file);
        EXPECT_EQ(p.accepted, c.accepted) << "probe status " << p.status;
        if (p.accepted) {
            EXPECT_LE(p.bytes_needed, VD_MAX_BYTES_NEEDED);
            EXPECT_EQ(rob::check_setup(file), "");
        } else if (c.status) {
            EXPECT_EQ(p.status, c.status);
        } else {
            EXPECT_NE(p.status, 0);
        }
    }
}

// A header of a few dozen bytes whose probe total passes the memory bound:
// the open fails with the initialisation message before any block that size
// is asked for.
TEST(HostileHeaders, AskingForMoreThanTheBoundFailsTheOpenWithoutTheAllocation) {
    // 2^23 codewords of length 23 need ~5.6 M lookup slots (22 MiB) per book; three such books pass 64 MiB.
    mini::Bytes file = mini::headers({}, [](Bits &w) {
        w.put(2, 8);
        for (int i = 0; i < 3; ++i) put_ordered_book(w, 1, 1u << 23, 23, {1u << 23});
    });
    ASSERT_LT(file.size(), 200u);
    // The open fetches all but the file's last byte: an audio page keeps the headers whole.
    const mini::Bytes audio = mini::paginate({{mini::Bytes(8, 0), false}}, false, 3, 64);
    file.insert(file.end(), audio.begin(), audio.end());
    const rob::ProbeResult p = rob::probe(file);
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.status, VD_ERR_BAD_SETUP);
    orvel32_reset();
    const rob::PluginRun r = rob::run_plugin(file);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(orvel32_alloc_calls(), 1) << "only the input buffer may be asked for";
    EXPECT_EQ(r.error, ORV_MSG_OPEN_DECODER);
    EXPECT_EQ(r.live_records, 0);
}

}  // namespace
