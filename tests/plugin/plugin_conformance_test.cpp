// Whole streams through the built plug-in against libvorbisfile: every corpus
// and sample stream, each request pattern and fetch size, in the output
// channel order; a 16-channel stream with 8192-sample blocks whose frames
// overflow the reservoir; chained files, played in full when their links
// match and up to the first link's end when the format changes, and seeks
// into every link of them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "corpus.h"
#include "forge.h"
#include "oracle.h"
#include "orvelogg/error_texts.h"
#include "plugin_host.h"

using namespace plugin_host;

namespace {

// Output slot of each decoder (Vorbis order) channel.
int slot_of(int channel, int channels) {
    static const int order[4][6] = {{0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 4, 5, 3}};
    return channels >= 3 && channels <= 6 ? order[channels - 3][channel] : channel;
}

// Same frame count as the reference and every sample within two steps; the
// reference rounds with scale 32768, the plug-in with 32767.
void expect_matches_reference(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, int channels,
                              const std::string &what) {
    ASSERT_GT(channels, 0);
    ASSERT_EQ(got.size() / static_cast<size_t>(channels), ref.size() / static_cast<size_t>(channels))
        << what << ": frame count";
    const size_t frames = ref.size() / static_cast<size_t>(channels);
    int worst = 0;
    size_t worst_at = 0;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const int d = abs(ref[f * channels + static_cast<size_t>(c)] -
                              got[f * channels + static_cast<size_t>(slot_of(c, channels))]);
            if (d > worst) {
                worst = d;
                worst_at = f * channels + static_cast<size_t>(c);
            }
        }
    EXPECT_LE(worst, 2) << what << ": worst difference at sample " << worst_at;
}

// End of the page that completes the third (setup) header packet.
size_t header_end(const std::vector<uint8_t> &bytes) {
    int packets = 0;
    for (const Page &p : pages(bytes)) {
        for (size_t i = 0; i < bytes[p.offset + 26]; ++i)
            if (bytes[p.offset + 27 + i] < 255) ++packets;
        if (packets >= 3) return p.offset + p.size;
    }
    return bytes.size() + 1;
}

struct Case {
    std::string name;
    std::string kind;
    std::vector<uint8_t> bytes;
};

std::vector<Case> all_streams() {
    std::vector<Case> out;
    for (const auto &e : orv_oracle::load_manifest(orv_oracle::default_corpus_dir()))
        out.push_back({e.rel, e.kind, orv_oracle::read_file(e.path)});
    for (const char *f : {"mono.ogg", "stereo.ogg", "stereo8k.ogg", "ch3.ogg", "ch4.ogg", "ch5.ogg", "ch6.ogg",
                          "ch8.ogg", "ch16.ogg", "long.ogg"})
        out.push_back({std::string("samples/") + f, "valid", sample(f)});
    return out;
}

TEST(PluginConformance, EveryStreamMatchesTheReferenceDecoder) {
    const std::vector<Case> streams = all_streams();
    ASSERT_GT(streams.size(), 10u) << "corpus missing from " << orv_oracle::default_corpus_dir();
    int compared = 0;
    for (const Case &c : streams) {
        SCOPED_TRACE(c.name);
        if (c.kind == "chained") continue;  // ChainedFiles below, link by link
        if (c.kind == "damaged") {
            // No reference to match; it must decode to its end and close clean,
            // however it is asked for.
            for (Request r : {Request::one_frame, Request::bytes_65536}) {
                Session s(c.bytes);
                if (!s.open()) continue;
                decode_rest(s, r);
                s.close();
                EXPECT_TRUE(s.live.empty());
            }
            continue;
        }
        std::vector<int16_t> ref;
        int ref_channels = 0;
        std::string err;
        orv_oracle::DecodeInfo info;
        if (!orv_oracle::decode_s16(c.bytes, ref, ref_channels, &err, &info)) {
            ADD_FAILURE() << "reference cannot decode: " << err;
            continue;
        }
        Session probe(c.bytes);
        if (!probe.open()) {
            // Only streams whose headers do not fit the first fetch are refused.
            const char *e = api().error();
            EXPECT_STREQ(e, ORV_MSG_OPEN_DECODER);
            EXPECT_GT(header_end(c.bytes), std::min<size_t>(8192, c.bytes.size() - 1)) << "refused a stream it can open";
            continue;
        }
        probe.close();
        ++compared;
        const struct {
            Request request;
            int32_t fetch_limit;
        } runs[] = {{Request::one_frame, 0},   {Request::bytes_1000, 0}, {Request::bytes_4096, 0},
                    {Request::bytes_65536, 0}, {Request::bytes_1mib, 0}, {Request::bytes_4096, 1},
                    {Request::bytes_1000, 7},  {Request::bytes_65536, 100}, {Request::one_frame, 1024}};
        for (const auto &run : runs) {
            const std::string what = std::string(request_name(run.request)) + ", fetch " +
                                     std::to_string(run.fetch_limit);
            int channels = 0;
            const std::vector<int16_t> got = decode_all(c.bytes, run.request, run.fetch_limit, &channels);
            ASSERT_EQ(channels, ref_channels);
            expect_matches_reference(ref, got, channels, what);
        }
    }
    EXPECT_GT(compared, 10);
}

// The same stream without its zero-length packets (legal Ogg, no audio):
// every lacing value 0 that does not end a packet of whole 255-byte segments
// is dropped and the page CRCs fixed.
std::vector<uint8_t> without_empty_packets(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> out;
    bool open_packet = false;  // the previous segment was 255: a 0 ends that packet
    for (const Page &p : pages(bytes)) {
        const uint8_t *h = bytes.data() + p.offset;
        const int nseg = h[26];
        std::vector<uint8_t> lacing;
        for (int i = 0; i < nseg; ++i) {
            const uint8_t v = h[27 + i];
            if (v != 0 || open_packet) lacing.push_back(v);
            open_packet = v == 255;
        }
        const size_t at = out.size();
        out.insert(out.end(), h, h + 26);
        out.push_back(static_cast<uint8_t>(lacing.size()));
        out.insert(out.end(), lacing.begin(), lacing.end());
        out.insert(out.end(), h + 27 + nseg, h + p.size);
        fix_page_crc(out, at);
    }
    return out;
}

// Empty audio packets carry no audio and break no continuity: a stream with
// them plays what the reference plays for the same stream without them, for
// hosts asking in any size. (libvorbisfile itself drops 384 frames of the
// mid-page stream, fewer than its own ov_pcm_total, as it takes the skipped
// packet for a gap in the packet numbers.)
TEST(PluginConformance, EmptyPacketsPlayLikeTheSameStreamWithoutThem) {
    for (const char *f : {"empty-packets-page-start.ogg", "empty-packets-mid-page.ogg"}) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> bytes = orv_oracle::read_file(std::string(ORV_PLUGIN_FIXTURES_DIR) + "/" + f);
        ASSERT_FALSE(bytes.empty());
        const std::vector<uint8_t> plain = without_empty_packets(bytes);
        ASSERT_LT(plain.size(), bytes.size()) << "no empty packet found";
        std::vector<int16_t> ref;
        int channels = 0;
        std::string err;
        ASSERT_TRUE(orv_oracle::decode_s16(plain, ref, channels, &err)) << err;
        ASSERT_GT(ref.size(), 0u);
        for (Request r : {Request::one_frame, Request::bytes_4096, Request::bytes_65536})
            for (int32_t fetch : {0, 1, 100}) {
                int got_channels = 0;
                const std::vector<int16_t> got = decode_all(bytes, r, fetch, &got_channels);
                ASSERT_EQ(got_channels, channels);
                expect_matches_reference(ref, got, channels,
                                         std::string(request_name(r)) + ", fetch " + std::to_string(fetch));
            }
    }
}

// 16 channels with 4096-sample halves: one frame is 131072 bytes, twice the
// reservoir. The rest stays pending between calls and comes out in order.
TEST(PluginConformance, SixteenChannelsWithLongestBlocksDecodeCompletely) {
    orv_forge::Options o;
    o.seed = 16;
    o.channels = 16;
    o.rate = 44100;
    o.block0_log2 = 13;  // every frame then has 4096 samples per channel
    o.block1_log2 = 13;
    o.audio_packets = 12;
    o.short_packets = orv_forge::Want::no;
    const orv_forge::Stream f = orv_forge::forge(o);
    ASSERT_EQ(f.block_sizes[1], 8192);
    std::vector<int16_t> ref;
    int channels = 0;
    std::string err;
    ASSERT_TRUE(orv_oracle::decode_s16(f.bytes, ref, channels, &err)) << err;
    ASSERT_EQ(channels, 16);

    Session s(f.bytes);
    ASSERT_TRUE(s.open()) << api().error();
    // One sample frame: the whole rest of a long frame is held back.
    std::vector<uint8_t> one(32);
    int32_t held_max = 0;
    std::vector<int16_t> got;
    for (;;) {
        const int32_t n = s.process(one.data(), 32);
        if (n == 0) break;
        got.insert(got.end(), reinterpret_cast<int16_t *>(one.data()), reinterpret_cast<int16_t *>(one.data()) + 16);
        held_max = std::max(held_max, s.property(ORV_PROP_OUTPUT_RESERVOIR));
    }
    EXPECT_GT(held_max, 65536);
    expect_matches_reference(ref, got, 16, "one-frame requests");
    for (Request r : {Request::bytes_1000, Request::bytes_65536, Request::bytes_1mib})
        expect_matches_reference(ref, decode_all(f.bytes, r), 16, request_name(r));
    expect_matches_reference(ref, decode_all(f.bytes, Request::bytes_4096, 7), 16, "fetch 7");
}

struct Chain {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> links;
    bool format_changes = false;
    std::vector<int16_t> ref;  // what the plug-in must deliver: every link, or the first alone
    int channels = 0;
    std::vector<size_t> link_frame;  // first frame of each playing link in ref
};

std::vector<Chain> chains() {
    std::vector<Chain> out;
    for (const auto &e : orv_oracle::load_manifest(orv_oracle::default_corpus_dir())) {
        if (e.kind != "chained") continue;
        Chain c;
        c.name = e.rel;
        c.bytes = orv_oracle::read_file(e.path);
        c.links = orv_test::split_links(c.bytes);
        c.format_changes = e.description.find(" change:") != std::string::npos;
        std::string err;
        // libvorbisfile plays a chain link by link; where the format changes,
        // the first link on its own is what oggdec keeps.
        if (!orv_oracle::decode_s16(c.format_changes ? c.links[0] : c.bytes, c.ref, c.channels, &err)) {
            ADD_FAILURE() << e.rel << ": reference cannot decode: " << err;
            continue;
        }
        size_t at = 0;
        for (size_t k = 0; k < (c.format_changes ? 1 : c.links.size()); ++k) {
            c.link_frame.push_back(at);
            std::vector<int16_t> pcm;
            int ch = 0;
            if (!orv_oracle::decode_s16(c.links[k], pcm, ch, &err)) ADD_FAILURE() << e.rel << " link " << k << ": " << err;
            at += pcm.size() / static_cast<size_t>(c.channels);
        }
        EXPECT_EQ(at * static_cast<size_t>(c.channels), c.ref.size()) << e.rel << ": the links do not add up";
        out.push_back(std::move(c));
    }
    return out;
}

TEST(ChainedFiles, MatchingLinksPlayInFullAndAFormatChangeEndsAfterTheFirstLink) {
    const std::vector<Chain> all = chains();
    ASSERT_GE(all.size(), 5u) << "corpus missing from " << orv_oracle::default_corpus_dir();
    for (const Chain &c : all) {
        SCOPED_TRACE(c.name);
        const struct {
            Request request;
            int32_t fetch_limit;
        } runs[] = {{Request::one_frame, 0}, {Request::bytes_1000, 7}, {Request::bytes_4096, 0},
                    {Request::bytes_65536, 100}, {Request::bytes_1mib, 0}, {Request::bytes_4096, 1}};
        for (const auto &run : runs) {
            int channels = 0;
            const std::vector<int16_t> got = decode_all(c.bytes, run.request, run.fetch_limit, &channels);
            ASSERT_EQ(channels, c.channels);
            expect_matches_reference(c.ref, got, channels,
                                     std::string(request_name(run.request)) + ", fetch " + std::to_string(run.fetch_limit));
        }
        // Position and percent done run on across every join.
        Session s(c.bytes);
        ASSERT_TRUE(s.open());
        float last = 0.0f;
        int32_t position = 0;
        for (;;) {
            const std::vector<uint8_t> got = s.take(4096 * s.frame_bytes());
            const float p = s.percent_done();
            EXPECT_GE(p, last);
            EXPECT_GE(s.property(14), position);
            last = p;
            position = s.property(14);
            if (got.empty()) break;
        }
        if (!c.format_changes) {
            EXPECT_EQ(last, 100.0f);
            // The input bit rate is the playing link's nominal rate.
            const std::vector<uint8_t> &id = c.links.back();
            int32_t nominal = 0;
            memcpy(&nominal, id.data() + 28 + 20, 4);
            EXPECT_EQ(s.property(4), nominal > 0 ? nominal : 320000);
        }
        s.close();
    }
}

// A seek into a link, made after the first or the last playing link was set
// up, gives that link's own audio from some frame on (and the links after it)
// or ends the stream. A seek to a link's first byte plays the whole link.
TEST(ChainedFiles, SeeksIntoEveryLinkGiveThatLinksAudioOrEnd) {
    for (const Chain &c : chains()) {
        SCOPED_TRACE(c.name);
        const size_t ch = static_cast<size_t>(c.channels);
        const size_t total = c.ref.size() / ch;
        std::vector<size_t> start = {0};
        for (size_t k = 1; k < c.links.size(); ++k) start.push_back(start[k - 1] + c.links[k - 1].size());
        for (const bool late : {false, true}) {
            for (size_t k = 0; k < c.links.size(); ++k) {
                for (const size_t into : {size_t{0}, c.links[k].size() / 3, c.links[k].size() / 2 + 1}) {
                    SCOPED_TRACE("link " + std::to_string(k) + " + " + std::to_string(into) +
                                 (late ? ", after the last link was set up" : ", after the first link"));
                    Session s(c.bytes);
                    ASSERT_TRUE(s.open());
                    const int32_t fb = s.frame_bytes();
                    // Decode into the last playing link first, or just a little.
                    size_t skipped = 0;
                    const size_t upto = late ? c.link_frame.back() + 1000 : 1000;
                    while (skipped < upto) {
                        const size_t n = s.take(1024 * fb).size() / static_cast<size_t>(fb);
                        if (n == 0) break;
                        skipped += n;
                    }
                    s.seek(static_cast<int32_t>(start[k] + into));
                    const std::vector<int16_t> after = decode_rest(s, Request::bytes_4096);
                    s.close();
                    const bool plays = k < c.link_frame.size();
                    if (into == 0 && plays) {
                        // The link from its first frame, then every later one.
                        const std::vector<int16_t> want(c.ref.begin() + static_cast<long>(c.link_frame[k] * ch), c.ref.end());
                        EXPECT_LE(max_step(after, want), 2) << after.size() / ch << " frames, want " << want.size() / ch;
                        continue;
                    }
                    if (after.empty()) continue;  // ended
                    ASSERT_TRUE(plays) << "a link in another format played";
                    const size_t frames = after.size() / ch;
                    const size_t from = total - frames;  // the output runs to the end of the reference
                    const size_t link_end = k + 1 < c.link_frame.size() ? c.link_frame[k + 1] : total;
                    EXPECT_GE(from, c.link_frame[k]) << "audio from before the link";
                    // A seek into a link's last page finds no page of it to resume at: the
                    // stream goes on with the next link, from that link's start.
                    EXPECT_LE(from, link_end) << "audio from after the link";
                    const std::vector<int16_t> want(c.ref.begin() + static_cast<long>(from * ch), c.ref.end());
                    EXPECT_LE(max_step(after, want), 2) << "not the reference from frame " << from;
                }
            }
        }
    }
}

}  // namespace
