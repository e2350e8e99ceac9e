// Chained files of hand-built links through the plug-in and the engine: a
// second link whose headers are cut, damaged or too large for the input
// buffer, a third link, links of 1 and 16 channels, a change of rate or
// channels, a link needing a larger block (and that block's allocation
// failing), and seeks into each link. Every link that plays must come out
// exactly as it does on its own; a link that cannot play ends the stream with
// the end-of-data notice; nothing leaks and nothing spins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <random>
#include <string>

#include "harness.h"
#include "mini_stream.h"
#include "ogg_page.h"
#include "orvel32_control.h"
#include "vorbis/transport/decoder.h"

using mini::Bits;
using mini::Book;
using mini::Setup;

namespace {

struct LinkSpec {
    mini::Ident id;
    Setup setup;
    uint32_t seed = 1;
    int packets = 40;
};

// Audio that is neither silent nor clipped: a flat floor per channel and
// residues through a small VQ book whose values come from the seed, so that
// links with other seeds have other setups and other sound.
Setup audible(uint32_t seed) {
    Setup s;
    Book vq{2, 2, {1, 1}, 2, 3, {}};
    for (int i = 0; i < 4; ++i) vq.mults.push_back((seed * 5u + static_cast<uint32_t>(i) * 3u + 1u) % 8u);
    s.books.push_back(vq);
    s.residue_book = 1;
    return s;
}

// One link: its headers, then audio packets with random residue bits, every
// page with the link's own serial number and the last one flagged last.
mini::Bytes make_link(const LinkSpec &l, uint32_t serial) {
    mini::Bytes file = mini::headers(l.id, l.setup);
    std::mt19937 rng(l.seed);
    std::vector<mini::Packet> audio;
    for (int i = 0; i < l.packets; ++i) {
        mini::Bytes p = mini::audio_packet([&](Bits &w) {
            for (int c = 0; c < l.id.channels; ++c) {
                w.put(1, 1);
                w.put(180, 8);
                w.put(180, 8);
            }
            const int n = 2 + static_cast<int>(rng() % 40);
            for (int k = 0; k < n; ++k) w.put(rng() & 0xFF, 8);
        });
        audio.push_back({p, (rng() & 3) != 0});
    }
    const mini::Bytes pages = mini::paginate(audio, false, 3, 32);
    file.insert(file.end(), pages.begin(), pages.end());
    orv_test::set_serial(file, serial, true);
    return file;
}

mini::Bytes cat(const std::vector<mini::Bytes> &links) {
    mini::Bytes out;
    for (const mini::Bytes &l : links) out.insert(out.end(), l.begin(), l.end());
    return out;
}

// Largest step between two PCM runs (the block rounding rule depends on the
// destination's alignment, so a sample may differ by one); -1 when their
// lengths differ.
int max_step(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, abs(a[i] - b[i]));
    return worst;
}

std::vector<int16_t> alone(const mini::Bytes &link, int32_t request) {
    const rob::PluginRun r = rob::run_plugin(link, request);
    EXPECT_TRUE(r.opened) << r.error;
    return r.pcm;
}

LinkSpec link_of(int channels, uint32_t seed) {
    LinkSpec l;
    l.id.channels = channels;
    l.setup = audible(seed);
    l.seed = seed;
    return l;
}

LinkSpec stereo(uint32_t seed) { return link_of(2, seed); }

// A setup that takes more memory than the default one: a 256-entry book,
// long blocks of 2048 samples.
LinkSpec roomy(uint32_t seed, int channels) {
    LinkSpec l = link_of(channels, seed);
    l.id.exponents = 0xB6;
    l.setup.books.push_back(Book{1, 256, std::vector<int>(256, 8), 0, 1, {}});
    l.setup.modes = 2;
    return l;
}

struct ChainCase {
    std::string name;
    std::function<mini::Bytes(std::vector<mini::Bytes> &played)> make;  // fills in what is expected to play, link by link
};

std::vector<ChainCase> chain_cases() {
    std::vector<ChainCase> v;
    v.push_back({"two_links", [](auto &played) {
                     played = {make_link(stereo(1), 11), make_link(stereo(2), 22)};
                     return cat(played);
                 }});
    v.push_back({"three_links_setups_differ", [](auto &played) {
                     played = {make_link(stereo(3), 11), make_link(roomy(4, 2), 22), make_link(stereo(5), 33)};
                     return cat(played);
                 }});
    v.push_back({"mono_links", [](auto &played) {
                     played = {make_link(link_of(1, 6), 1), make_link(roomy(7, 1), 2)};
                     return cat(played);
                 }});
    v.push_back({"sixteen_channel_links", [](auto &played) {
                     played = {make_link(link_of(16, 8), 1), make_link(roomy(9, 16), 2)};
                     return cat(played);
                 }});
    // Headers over many refills; a link that long could not be opened on
    // its own, so the same link with a short comment is the reference.
    v.push_back({"second_link_with_40k_comment", [](auto &played) {
                     LinkSpec b = stereo(10);
                     played = {make_link(stereo(11), 1), make_link(b, 2)};
                     b.id.comment_bytes = 40000;
                     return cat({played[0], make_link(b, 2)});
                 }});
    // The next link's own first page after a page flagged last but with the
    // same serial number: still a new link, read with its own headers.
    v.push_back({"same_serial_links", [](auto &played) {
                     played = {make_link(stereo(12), 5), make_link(roomy(13, 2), 5)};
                     return cat(played);
                 }});
    // Links that cannot play: the stream ends after the first.
    v.push_back({"channels_change_1_to_16", [](auto &played) {
                     played = {make_link(link_of(1, 27), 1)};
                     return cat({played[0], make_link(link_of(16, 28), 2)});
                 }});
    v.push_back({"channels_change_16_to_1", [](auto &played) {
                     played = {make_link(link_of(16, 29), 1)};
                     return cat({played[0], make_link(link_of(1, 30), 2)});
                 }});
    v.push_back({"rate_change", [](auto &played) {
                     LinkSpec b = stereo(14);
                     b.id.rate = 16000;
                     played = {make_link(stereo(15), 1)};
                     return cat({played[0], make_link(b, 2)});
                 }});
    v.push_back({"second_link_headers_cut", [](auto &played) {
                     played = {make_link(stereo(16), 1)};
                     mini::Bytes b = make_link(stereo(17), 2);
                     const auto pages = orv_test::split_pages(b);
                     b.resize(pages[1].offset + pages[1].size - 9);  // inside the setup header
                     return cat({played[0], b});
                 }});
    v.push_back({"second_link_headers_cut_then_third_link", [](auto &played) {
                     played = {make_link(stereo(18), 1)};
                     mini::Bytes b = make_link(stereo(19), 2);
                     const auto pages = orv_test::split_pages(b);
                     b.resize(pages[1].offset + pages[1].size - 3);
                     return cat({played[0], b, make_link(stereo(20), 3)});
                 }});
    v.push_back({"second_link_setup_damaged", [](auto &played) {
                     played = {make_link(stereo(21), 1)};
                     mini::Bytes b = make_link(stereo(22), 2);
                     // The first codebook's sync pattern, CRC fixed. The comment
                     // and setup headers share the second page.
                     const size_t page = orv_test::split_pages(b)[1].offset;
                     size_t setup = page + 27 + b[page + 26], i = 0;
                     do setup += b[page + 27 + i];
                     while (b[page + 27 + i++] == 255);
                     EXPECT_EQ(b[setup], 5);
                     b[setup + 8] ^= 0xFF;
                     orv_test::fix_page_crc(b, page);
                     return cat({played[0], b});
                 }});
    v.push_back({"second_link_identification_damaged", [](auto &played) {
                     played = {make_link(stereo(23), 1)};
                     mini::Bytes b = make_link(stereo(24), 2);
                     b[27 + 1 + 28] = 0x5A;  // block size exponents 10 and 5: invalid
                     orv_test::fix_page_crc(b, 0);
                     return cat({played[0], b});
                 }});
    // The first page of the next link lost its flag: after the page flagged
    // last, a page of another serial number ends the stream.
    v.push_back({"second_link_first_page_unflagged", [](auto &played) {
                     played = {make_link(stereo(31), 1)};
                     mini::Bytes b = make_link(stereo(32), 2);
                     b[5] &= static_cast<uint8_t>(~2u);
                     orv_test::fix_page_crc(b, 0);
                     return cat({played[0], b});
                 }});
    v.push_back({"second_link_headers_larger_than_the_input_buffer", [](auto &played) {
                     LinkSpec b = stereo(25);
                     b.id.comment_bytes = 70000;
                     played = {make_link(stereo(26), 1)};
                     return cat({played[0], make_link(b, 2)});
                 }});
    return v;
}

TEST(ChainedLinks, EveryPlayableLinkComesOutAsOnItsOwnAndTheRestEnds) {
    for (const ChainCase &c : chain_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<mini::Bytes> played;
        const mini::Bytes file = c.make(played);
        for (int32_t request : {4096, 65536}) {
            std::vector<int16_t> want;
            for (const mini::Bytes &l : played) {
                const std::vector<int16_t> pcm = alone(l, request);
                want.insert(want.end(), pcm.begin(), pcm.end());
            }
            for (int32_t fetch : {1 << 20, 8192}) {
                SCOPED_TRACE("request " + std::to_string(request) + ", fetch " + std::to_string(fetch));
                const int32_t live = orvel32_live_blocks();
                const rob::PluginRun r = rob::run_plugin(file, request, fetch);
                ASSERT_TRUE(r.opened) << r.error;
                EXPECT_EQ(r.pcm.size(), want.size());
                EXPECT_LE(max_step(r.pcm, want), 1);
                EXPECT_GE(r.notices, 1) << "no end-of-data notice";
                EXPECT_EQ(r.live_records, 0);
                EXPECT_EQ(orvel32_live_blocks(), live) << "host-library blocks left after close";
                EXPECT_LT(r.fetches, static_cast<long>(file.size()) + 2000);
            }
        }
        // The engine alone stops at the second link's first page and says
        // whether a new link begins there or a page of another stream.
        const rob::EngineRun e = rob::run_engine(file, 1000);
        ASSERT_TRUE(e.opened);
        EXPECT_NE(e.calls, -1);
        EXPECT_EQ(e.consumed, played[0].size());
        EXPECT_TRUE(e.last_error == VD_NEW_LINK || e.last_error == VD_OTHER_LINK) << e.last_error;
    }
}

// Damage just before the join sends the decoder into the page resync; the
// page it confirms is the next link's first, which is then read as such: the
// first link up to the damage, then the whole second link.
TEST(ChainedLinks, AResyncThatLandsOnTheNextLinksFirstPageStartsThatLink) {
    const mini::Bytes a = make_link(stereo(50), 1), b = make_link(roomy(51, 2), 2);
    const std::vector<int16_t> first = alone(a, 4096), second = alone(b, 4096);
    const auto pages = orv_test::split_pages(a);
    for (const size_t back : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE("capture pattern of the page " + std::to_string(back) + " from the end broken");
        mini::Bytes damaged = a;
        damaged[pages[pages.size() - back].offset] = 'X';
        for (int32_t fetch : {1 << 20, 8192}) {
            const rob::PluginRun r = rob::run_plugin(cat({damaged, b}), 4096, fetch);
            ASSERT_TRUE(r.opened);
            ASSERT_GE(r.pcm.size(), second.size());
            const size_t head = r.pcm.size() - second.size();
            EXPECT_LT(head, first.size()) << "the damaged page's audio cannot all be there";
            EXPECT_GT(head, first.size() / 2) << "audio before the damage is missing";
            EXPECT_LE(max_step(std::vector<int16_t>(r.pcm.begin(), r.pcm.begin() + static_cast<long>(head)),
                               std::vector<int16_t>(first.begin(), first.begin() + static_cast<long>(head))),
                      1);
            EXPECT_LE(max_step(std::vector<int16_t>(r.pcm.begin() + static_cast<long>(head), r.pcm.end()), second), 1);
            EXPECT_EQ(r.live_records, 0);
        }
    }
}

// The decoder block: kept when the next link needs no more, replaced by one
// of exactly the new size when it does; a failing allocation of that block
// ends the stream after the first link with nothing leaked.
TEST(ChainedLinks, ALinkNeedingMoreMemoryGetsABlockOfExactlyItsSize) {
    const mini::Bytes small = make_link(stereo(30), 1), big = make_link(roomy(31, 2), 2);
    // Each block carries 15 bytes of slack so the engine can start it on a
    // 16-byte boundary whatever the host's allocator aligns to.
    const int64_t slack = 15;
    const int64_t small_need = rob::probe(small).bytes_needed + slack, big_need = rob::probe(big).bytes_needed + slack;
    ASSERT_GT(big_need, small_need);
    struct Case {
        const char *name;
        mini::Bytes file;
        std::vector<int64_t> decoder_blocks;  // block sizes seen between calls, in order
    } cases[] = {
        {"smaller then larger", cat({small, big}), {small_need, big_need}},
        {"larger then smaller", cat({big, small}), {big_need}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orvel32_reset();
        const int64_t base = orvel32_live_bytes();
        std::vector<int64_t> seen;
        int32_t most_blocks = 0;
        // Decoded through a custom loop so the host library can be watched between calls.
        rob::PluginRun r;
        {
            const int32_t blocks_before = orvel32_live_blocks();
            r = rob::run_plugin(c.file, 4096, 1 << 20, {}, [&] {
                const int64_t held = orvel32_live_bytes() - base - 65536;  // less the input buffer
                if (seen.empty() || seen.back() != held) seen.push_back(held);
                most_blocks = std::max(most_blocks, orvel32_live_blocks() - blocks_before);
            });
        }
        EXPECT_EQ(seen, c.decoder_blocks);
        EXPECT_EQ(most_blocks, 2) << "the input buffer and one decoder block between calls";
        EXPECT_EQ(orvel32_live_bytes(), base);
    }
    // The larger block cannot be had: the first link plays, then the stream ends.
    const std::vector<int16_t> first = alone(small, 4096);
    orvel32_reset();
    const int32_t live = orvel32_live_blocks();
    const rob::PluginRun r = rob::run_plugin(cat({small, big}), 4096, 1 << 20, {}, [first_call = true]() mutable {
        if (first_call) orvel32_fail_alloc_at(1);  // the next host-library allocation: the new block
        first_call = false;
    });
    orvel32_fail_alloc_at(0);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.pcm.size(), first.size());
    EXPECT_LE(max_step(r.pcm, first), 0);
    EXPECT_GE(r.notices, 1);
    EXPECT_EQ(orvel32_live_blocks(), live);
    EXPECT_EQ(r.live_records, 0);
}

// Seeks into each link: to its first page, and into its middle, after the
// decoder has set up the first or the last link. The audio that follows is
// that link's own from some point on, followed by the later links, or the
// stream ends; never another link's audio through the wrong setup.
TEST(ChainedLinks, SeeksIntoEveryLinkGiveThatLinksAudioOrEnd) {
    const std::vector<mini::Bytes> links = {make_link(stereo(40), 1), make_link(roomy(41, 2), 2),
                                            make_link(stereo(42), 3)};
    const mini::Bytes file = cat(links);
    const int32_t request = 4096;
    std::vector<std::vector<int16_t>> ref;
    for (const mini::Bytes &l : links) ref.push_back(alone(l, request));
    std::vector<size_t> start = {0};
    for (size_t k = 1; k < links.size(); ++k) start.push_back(start[k - 1] + links[k - 1].size());
    long total_bytes = 0;
    for (const auto &p : ref) total_bytes += static_cast<long>(p.size() * 2);
    for (long before : {long{request}, (total_bytes / request - 1) * request}) {
        for (size_t k = 0; k < links.size(); ++k) {
            for (size_t into : {size_t{0}, links[k].size() / 3, links[k].size() / 2 + 1}) {
                const int32_t offset = static_cast<int32_t>(start[k] + into);
                SCOPED_TRACE("link " + std::to_string(k) + " + " + std::to_string(into) + " after " +
                             std::to_string(before) + " bytes");
                const rob::PluginRun r = rob::run_plugin(file, request, 1 << 20, {{before, offset}});
                ASSERT_TRUE(r.opened);
                // What came after the seek.
                const size_t head = static_cast<size_t>(before) / 2;
                ASSERT_GE(r.pcm.size(), head);
                const std::vector<int16_t> after(r.pcm.begin() + static_cast<long>(head), r.pcm.end());
                if (after.empty()) continue;  // ended: allowed
                // The rest of link k from some frame on, then every later link.
                bool found = false;
                for (size_t from = 0; from + 1 < ref[k].size() && !found; from += 2) {
                    std::vector<int16_t> want(ref[k].begin() + static_cast<long>(from), ref[k].end());
                    for (size_t j = k + 1; j < links.size(); ++j) want.insert(want.end(), ref[j].begin(), ref[j].end());
                    if (want.size() == after.size() && max_step(after, want) <= 1) found = true;
                }
                if (into == 0) {
                    size_t n = 0;
                    for (size_t j = k; j < links.size(); ++j) n += ref[j].size();
                    EXPECT_EQ(after.size(), n) << "a seek to a link's first page plays it whole";
                }
                EXPECT_TRUE(found) << after.size() << " samples after the seek are not link " << k << "'s";
            }
        }
    }
}

}  // namespace
