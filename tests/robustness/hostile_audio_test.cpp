// Audio packets and page layouts of the kinds published Vorbis decoders have
// mishandled: floor Y values whose product with the multiplier leaves the
// dB table, vector reads running past a partition whose size is not a
// multiple of the book's dimensions, residue ranges past the vector, invalid
// mode numbers, loops over empty pages and oversized packets, and seeks into
// garbage. Each stream is decoded to its end by the engine (pushed in several
// block sizes) and by the plug-in; the run must make progress, stay inside
// its memory (the sanitizer build checks that) and give back every record.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>

#include "harness.h"
#include "mini_stream.h"

using mini::Bits;
using mini::Book;
using mini::Setup;

namespace {

struct AudioCase {
    std::string name;
    mini::Ident id;
    Setup setup;
    std::function<void(Bits &)> prefix;  // deliberate leading bits of each packet
};

// Headers, then `packets` audio packets: the case's prefix and random bits.
mini::Bytes build(const AudioCase &c, uint32_t seed, int packets = 48) {
    mini::Bytes file = mini::headers(c.id, c.setup);
    std::mt19937 rng(seed);
    std::vector<mini::Packet> audio;
    for (int i = 0; i < packets; ++i) {
        mini::Bytes p = mini::audio_packet([&](Bits &w) {
            if (c.prefix) c.prefix(w);
            const int n = static_cast<int>(rng() % 48);
            for (int k = 0; k < n; ++k) w.put(rng() & 0xFF, 8);
        });
        audio.push_back({p, (rng() & 3) != 0});
    }
    const mini::Bytes pages = mini::paginate(audio, false, 3, 64);
    file.insert(file.end(), pages.begin(), pages.end());
    return file;
}

void expect_clean(const mini::Bytes &file, bool engine_opens = true) {
    for (size_t push : {size_t{1}, size_t{97}, size_t{1024}, size_t{1} << 16}) {
        const rob::EngineRun e = rob::run_engine(file, push);
        EXPECT_EQ(e.setup_ok, engine_opens) << "push " << push;
        EXPECT_NE(e.calls, -1) << "push " << push << ": no progress";
        EXPECT_TRUE(e.finite) << "push " << push;
    }
    for (int32_t fetch : {1, 700, 1 << 20}) {
        const rob::PluginRun p = rob::run_plugin(file, 4000, fetch);
        // The open probes its one first fetch: short fetches may not hold the headers.
        if (fetch > 8192) {
            EXPECT_EQ(p.opened, engine_opens) << p.error;
        }
        EXPECT_EQ(p.live_records, 0);
        EXPECT_LT(p.fetches, static_cast<long>(file.size()) + 2000) << "fetch " << fetch;
    }
}

Book vq_book(int dims, int lookup = 2) {
    Book b{dims, 2, {1, 1}, lookup, 3, {}};
    for (int i = 0; i < 2 * dims; ++i) b.mults.push_back(static_cast<uint32_t>((i * 5 + 1) % 8));
    return b;
}

std::vector<AudioCase> audio_cases() {
    std::vector<AudioCase> v;
    // Floor 1: Y values up to 2^bits - 1 exceed the range for multiplier 3 (86).
    for (int mult = 1; mult <= 4; ++mult) {
        AudioCase c{"floor_y_max_multiplier_" + std::to_string(mult), {}, {}, nullptr};
        c.setup.floor_multiplier = mult;
        const int bits = mult == 1 ? 8 : mult == 2 ? 7 : mult == 3 ? 7 : 6;
        c.prefix = [bits](Bits &w) {
            w.put(1, 1);
            w.put((1u << bits) - 1, bits);
            w.put((1u << bits) - 1, bits);
        };
        v.push_back(c);
        // Partitions read through a 256-entry book: deltas far outside the room left.
        AudioCase p{"floor_big_deltas_multiplier_" + std::to_string(mult), {}, {}, nullptr};
        p.setup.books.push_back(Book{1, 256, std::vector<int>(256, 8), 0, 1, {}});
        p.setup.floor_multiplier = mult;
        p.setup.floor_partitions = 5;
        p.setup.floor_class_dims = 3;
        p.setup.floor_book = 1;
        p.setup.floor_rangebits = 5;
        p.prefix = [](Bits &w) { w.put(1, 1); };
        v.push_back(p);
    }
    // Residue partitions that are not a multiple of the book's dimensions.
    const int shapes[][2] = {{4, 3}, {5, 4}, {1, 3}, {7, 2}, {3, 300}, {32, 5}};
    for (int type = 0; type < 3; ++type)
        for (const auto &sh : shapes) {
            AudioCase c{"residue" + std::to_string(type) + "_partition_" + std::to_string(sh[0]) + "_dims_" +
                            std::to_string(sh[1]),
                        {}, {}, nullptr};
            c.setup.books.push_back(vq_book(sh[1], sh[1] <= 3 ? 1 : 2));
            c.setup.residue_type = type;
            c.setup.residue_partition = static_cast<uint32_t>(sh[0]);
            c.setup.residue_book = 1;
            c.prefix = [](Bits &w) {  // a flat floor, so the residue is decoded
                w.put(1, 1);
                w.put(40, 8);
                w.put(40, 8);
            };
            v.push_back(c);
            AudioCase s = c;
            s.name += "_stereo";
            s.id.channels = 2;
            s.setup.residue_begin = 1;  // interleaved type 2 starting on channel 1
            s.prefix = [](Bits &w) {
                w.put(1, 1);
                w.put(40, 8);
                w.put(40, 8);
                w.put(1, 1);
                w.put(40, 8);
                w.put(40, 8);
            };
            v.push_back(s);
        }
    // Residue ranges past the vector, reversed, and partitions of 2^24.
    const uint32_t ranges[][3] = {{0, (1u << 24) - 1, 1}, {20, 10, 1}, {(1u << 24) - 1, (1u << 24) - 1, 1},
                                  {0, (1u << 24) - 1, 1u << 24}, {31, 32, 1}};
    for (const auto &r : ranges) {
        AudioCase c{"residue_range_" + std::to_string(r[0]) + "_" + std::to_string(r[1]) + "_" + std::to_string(r[2]),
                    {}, {}, nullptr};
        c.setup.books.push_back(vq_book(2));
        c.setup.residue_begin = r[0];
        c.setup.residue_end = r[1];
        c.setup.residue_partition = r[2];
        c.setup.residue_book = 1;
        c.id.channels = 3;
        c.setup.residue_type = 2;
        v.push_back(c);
    }
    // Classbook wider than the partitions, many classes.
    {
        AudioCase c{"residue_wide_classbook", {}, {}, nullptr};
        c.setup.books.push_back(Book{9, 4, {2, 2, 2, 2}, 0, 1, {}});
        c.setup.books.push_back(vq_book(3));
        c.setup.residue_classbook = 1;
        c.setup.residue_classes = 64;
        c.setup.residue_book = 2;
        v.push_back(c);
    }
    // Mode numbers past the mode count (3 modes need 2 bits; 3 is invalid).
    {
        AudioCase c{"mode_number_past_modes", {}, {}, nullptr};
        c.setup.modes = 3;
        c.prefix = [](Bits &w) { w.put(3, 2); };
        v.push_back(c);
    }
    // Long blocks of 8192 after short ones of 64, window flags from random bits.
    {
        AudioCase c{"long_blocks_8192", {}, {}, nullptr};
        c.id.exponents = 0xD6;
        c.setup.mode_blockflag = 1;
        c.setup.books.push_back(vq_book(4));
        c.setup.residue_end = 4096;
        c.setup.residue_partition = 16;
        c.setup.residue_book = 1;
        v.push_back(c);
    }
    // Sixteen channels, type 2 residue over all of them.
    {
        AudioCase c{"sixteen_channels_type2", {}, {}, nullptr};
        c.id.channels = 16;
        c.setup.books.push_back(vq_book(3));
        c.setup.residue_type = 2;
        c.setup.residue_end = 512;
        c.setup.residue_partition = 7;
        c.setup.residue_book = 1;
        v.push_back(c);
    }
    return v;
}

TEST(HostileAudio, EveryCaseDecodesToItsEndWithoutAFinding) {
    for (const AudioCase &c : audio_cases()) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(seed);
            const mini::Bytes file = build(c, seed);
            ASSERT_TRUE(rob::probe(file).accepted);
            ASSERT_EQ(rob::check_setup(file), "");
            expect_clean(file);
        }
    }
}

AudioCase plain() {
    AudioCase c{"plain", {}, {}, nullptr};
    c.setup.books.push_back(vq_book(2));
    c.setup.residue_book = 1;
    return c;
}

mini::Bytes plain_audio_pages(uint32_t seed, uint32_t first_sequence, int packets = 24) {
    mini::Bytes file = build(plain(), seed, packets);
    const mini::Bytes head = mini::headers(plain().id, plain().setup);
    (void)first_sequence;
    return mini::Bytes(file.begin() + static_cast<long>(head.size()), file.end());
}

TEST(HostileAudio, PageLayoutsThatCouldStallTheLoopsStillReachTheEnd) {
    const mini::Bytes head = mini::headers(plain().id, plain().setup);
    const mini::Bytes audio = plain_audio_pages(7, 3);
    std::mt19937 rng(11);
    struct Layout {
        const char *name;
        mini::Bytes file;
    };
    std::vector<Layout> layouts;
    {  // thousands of pages without lacing values between the headers and the audio
        mini::Bytes f = head;
        for (uint32_t i = 0; i < 3000; ++i) {
            const mini::Bytes p = mini::ogg_page(0, -1, 3 + i, {}, {});
            f.insert(f.end(), p.begin(), p.end());
        }
        f.insert(f.end(), audio.begin(), audio.end());
        layouts.push_back({"empty_pages", f});
    }
    {  // a packet larger than the plug-in's 64 KiB input buffer, then ordinary audio
        mini::Bytes big(70000);
        for (auto &b : big) b = static_cast<uint8_t>(rng());
        big[0] &= 0xFE;
        mini::Bytes f = head;
        const mini::Bytes p = mini::paginate({{big, false}}, false, 3, 64);
        f.insert(f.end(), p.begin(), p.end());
        f.insert(f.end(), audio.begin(), audio.end());
        layouts.push_back({"packet_larger_than_input_buffer", f});
    }
    {  // garbage full of capture patterns with bad CRCs, then audio
        mini::Bytes f = head;
        for (int i = 0; i < 30000; ++i) {
            if (i % 97 == 0) {
                for (char ch : std::string("OggS")) f.push_back(static_cast<uint8_t>(ch));
                f.push_back(0);
                continue;
            }
            f.push_back(static_cast<uint8_t>(rng()));
        }
        f.insert(f.end(), audio.begin(), audio.end());
        layouts.push_back({"garbage_with_capture_patterns", f});
    }
    {  // every page continues a packet that never started
        mini::Bytes f = head;
        for (uint32_t i = 0; i < 200; ++i) {
            const mini::Bytes p = mini::ogg_page(1, -1, 3 + i, {255}, mini::Bytes(255, 0x55));
            f.insert(f.end(), p.begin(), p.end());
        }
        f.insert(f.end(), audio.begin(), audio.end());
        layouts.push_back({"only_continued_pages", f});
    }
    {  // page headers cut short over and over
        mini::Bytes f = head;
        for (int i = 0; i < 500; ++i) {
            const mini::Bytes p = mini::ogg_page(0, 64, 3, {10, 10}, mini::Bytes(20, 1));
            f.insert(f.end(), p.begin(), p.begin() + 1 + static_cast<long>(rng() % p.size()));
        }
        f.insert(f.end(), audio.begin(), audio.end());
        layouts.push_back({"cut_page_headers", f});
    }
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        expect_clean(l.file);
        // The audio after the trouble is decoded, also behind cut headers
        // whose bogus segment counts open resync candidates that claim pages
        // running past the stream's end.
        const rob::PluginRun r = rob::run_plugin(l.file);
        EXPECT_GT(r.pcm.size(), 0u);
    }
}

// Audio pages where some packets are empty (lacing value 0, legal in Ogg):
// each page is a list of packets, an empty one written as an empty vector.
// Granules count only the real packets, so a layout with and without its
// empty packets tells the decoder the same positions.
using PageSpec = std::vector<mini::Bytes>;

mini::Bytes with_pages(const mini::Bytes &head, const std::vector<PageSpec> &pages, bool keep_empty,
                       std::vector<size_t> *page_offsets = nullptr) {
    mini::Bytes f = head;
    int64_t real = 0;
    uint32_t sequence = 3;
    for (const PageSpec &pg : pages) {
        std::vector<uint8_t> lacing;
        mini::Bytes body;
        for (const mini::Bytes &pk : pg) {
            if (pk.empty() && !keep_empty) continue;
            lacing.push_back(static_cast<uint8_t>(pk.size()));  // packets here are under 255 bytes
            body.insert(body.end(), pk.begin(), pk.end());
            if (!pk.empty()) ++real;
        }
        if (lacing.empty()) continue;
        if (page_offsets) page_offsets->push_back(f.size());
        const mini::Bytes page = mini::ogg_page(0, 32 * real, sequence++, lacing, body);
        f.insert(f.end(), page.begin(), page.end());
    }
    return f;
}

// Like a host that takes a short return as the end of the data: what it
// gets before the first short return, optionally after a seek at the start.
std::vector<uint8_t> until_short_return(const mini::Bytes &file, int32_t request, int32_t fetch_max,
                                        int32_t seek_to = -3) {
    const rob::PluginRun whole = rob::run_plugin(file, request, fetch_max,
                                                 seek_to == -3 ? std::vector<rob::Seek>{}
                                                               : std::vector<rob::Seek>{{0, seek_to}},
                                                 {}, true);
    EXPECT_TRUE(whole.opened);
    EXPECT_EQ(whole.live_records, 0);
    std::vector<uint8_t> bytes(whole.pcm.size() * 2);
    if (!bytes.empty()) memcpy(bytes.data(), whole.pcm.data(), bytes.size());
    // run_plugin goes on after short returns; a short one must have been the last.
    EXPECT_LE(whole.process_calls, static_cast<long>(bytes.size() / static_cast<size_t>(request)) + 2)
        << "calls after a short return still delivered audio";
    return bytes;
}

// Empty packets never end a stream and never cost audio: every layout plays
// exactly what the same pages without them play, for a host that stops at
// the first short return, whatever the fetch sizes.
TEST(HostileAudio, EmptyPacketsAnywhereAreConsumedWithinTheCall) {
    const mini::Bytes head = mini::headers(plain().id, plain().setup);
    std::mt19937 rng(21);
    std::vector<mini::Bytes> audio;
    for (int i = 0; i < 60; ++i)
        audio.push_back(mini::audio_packet([&](Bits &w) {
            for (int k = 0; k < 20; ++k) w.put(rng() & 0xFF, 8);
        }));
    auto take = [&](size_t from, size_t n) {
        return PageSpec(audio.begin() + static_cast<long>(from), audio.begin() + static_cast<long>(from + n));
    };
    const mini::Bytes e;  // an empty packet
    auto insert = [](PageSpec p, size_t at, int count, const mini::Bytes &pk) {
        p.insert(p.begin() + static_cast<long>(at), static_cast<size_t>(count), pk);
        return p;
    };
    struct Layout {
        const char *name;
        std::vector<PageSpec> pages;
    };
    const std::vector<Layout> layouts = {
        {"start_of_page", {take(0, 20), insert(take(20, 20), 0, 3, e), take(40, 20)}},
        {"middle_of_page", {take(0, 20), insert(take(20, 20), 10, 3, e), take(40, 20)}},
        {"end_of_page", {take(0, 20), insert(take(20, 20), 20, 3, e), take(40, 20)}},
        {"end_of_last_page", {take(0, 30), insert(take(30, 30), 30, 5, e)}},
        {"whole_page_of_them", {take(0, 20), PageSpec(40, e), take(20, 40)}},
        {"across_a_page_boundary", {insert(take(0, 30), 30, 4, e), insert(take(30, 30), 0, 4, e)}},
        {"before_the_first_audio_packet", {insert(take(0, 30), 0, 6, e), take(30, 30)}},
        {"every_other_packet", {[&] {
             PageSpec p;
             for (const auto &a : take(0, 60)) p.insert(p.end(), {e, a});
             return p;
         }()}},
        {"many_pages_of_them", {take(0, 10), PageSpec(200, e), PageSpec(255, e), PageSpec(1, e), take(10, 50)}},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const mini::Bytes plain_file = with_pages(head, l.pages, false);
        const mini::Bytes file = with_pages(head, l.pages, true);
        ASSERT_NE(plain_file, file);
        const std::vector<uint8_t> want = until_short_return(plain_file, 4096, 1 << 20);
        ASSERT_GT(want.size(), 0u);
        for (int32_t fetch : {1 << 20, 1024, 37})
            for (int32_t request : {4096, 64, 2}) {
                EXPECT_EQ(until_short_return(file, request, fetch), want)
                    << "fetch " << fetch << ", request " << request;
            }
    }
    // After a seek to a page that begins with empty packets: the same as the
    // seek to the same page without them.
    const std::vector<PageSpec> pages = {take(0, 20), insert(take(20, 20), 0, 3, e), take(40, 20)};
    std::vector<size_t> plain_at, with_at;
    const mini::Bytes plain_file = with_pages(head, pages, false, &plain_at);
    const mini::Bytes file = with_pages(head, pages, true, &with_at);
    const std::vector<uint8_t> want =
        until_short_return(plain_file, 4096, 1 << 20, static_cast<int32_t>(plain_at[1]));
    ASSERT_GT(want.size(), 0u);
    EXPECT_EQ(until_short_return(file, 4096, 1 << 20, static_cast<int32_t>(with_at[1])), want);
    EXPECT_EQ(until_short_return(file, 4096, 1000, static_cast<int32_t>(with_at[1])), want);
}

// Seeks into page bodies, into garbage, past the end and back: the decoder
// state after each must be consistent enough to go on decoding.
TEST(HostileAudio, SeeksIntoGarbageLeaveAStreamThatDecodesOn) {
    const mini::Bytes head = mini::headers(plain().id, plain().setup);
    mini::Bytes file = head;
    const mini::Bytes audio = plain_audio_pages(3, 3, 64);
    file.insert(file.end(), audio.begin(), audio.end());
    std::mt19937 rng(5);
    for (int i = 0; i < 8000; ++i) file.push_back(static_cast<uint8_t>(i % 50 == 0 ? 'O' : rng()));
    file.insert(file.end(), audio.begin(), audio.end());
    const int32_t size = static_cast<int32_t>(file.size());
    std::vector<rob::Seek> seeks;
    long at = 256;
    for (int32_t off : {static_cast<int32_t>(head.size()) + 5, size - 9000, size - 4000, 3, size + 100, -1, -2, 0,
                        size / 2, size - 1, 60, -2}) {
        seeks.push_back({at, off});
        at += 512;
    }
    const rob::PluginRun r = rob::run_plugin(file, 256, 1 << 20, seeks);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.live_records, 0);
    EXPECT_GT(r.pcm.size(), 0u);
}

}  // namespace
