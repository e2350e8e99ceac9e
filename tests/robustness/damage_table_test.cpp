// Damaged copies of real encoder output (garbage between pages, a changed
// byte, a page removed or repeated, a broken capture pattern, a cut), decoded
// by the plug-in and by libvorbisfile, each output aligned by content with
// the clean file's reference decode. For every case the plug-in must deliver only the clean
// audio at its time (no frame repeated, none off by more than the LSB bound)
// and lose no more than the reference loses plus what the reference gets
// wrong at the hole (and, where decoding resumes on the last page, that
// page's final frame). Seeks on undamaged streams must land on the first page
// at or after their offset. A summary per damage kind is printed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>

#include "corpus.h"
#include "harness.h"
#include "ogg_page.h"
#include "oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Page = orv_test::OggPageSpan;

constexpr int kLsb = 2;     // the usual bound between two correct decoders
constexpr int kRun = 16;    // frames that must match in a row to take up a new alignment

struct Clean {
    std::string name;
    Bytes bytes;
    std::vector<Page> pages;
    size_t first_audio_page = 0;
    std::vector<int16_t> ref;
    int channels = 0;
    int long_block = 0;
    size_t frames() const { return ref.size() / static_cast<size_t>(channels); }
    // Clean frames by a coarse key of their first sample, for re-alignment.
    std::unordered_map<int, std::vector<size_t>> index;
};

bool load(const std::string &rel, Clean &c) {
    c.name = rel;
    c.bytes = orv_oracle::read_file(orv_oracle::default_corpus_dir() + "/" + rel);
    if (c.bytes.empty()) return false;
    c.pages = orv_test::split_pages(c.bytes);
    std::string err;
    if (!orv_oracle::decode_s16(c.bytes, c.ref, c.channels, &err)) return false;
    for (size_t i = 1; i < c.pages.size(); ++i)
        if (c.pages[i].granule > 0) {
            c.first_audio_page = i;
            break;
        }
    c.long_block = 1 << (c.bytes[28 + 28] >> 4);
    for (size_t t = 0; t < c.frames(); ++t) c.index[c.ref[t * static_cast<size_t>(c.channels)] >> 3].push_back(t);
    return c.first_audio_page > 0;
}

struct Alignment {
    size_t matched = 0;  // frames that are the clean audio at their time
    size_t wrong = 0;    // frames that are not
    size_t lost = 0;     // clean frames missing
    size_t first_time = SIZE_MAX;  // clean time of the first matched frame
};

bool same_frame(const Clean &c, const std::vector<int16_t> &got, size_t i, size_t t) {
    const size_t ch = static_cast<size_t>(c.channels);
    for (size_t k = 0; k < ch; ++k)
        if (abs(got[i * ch + k] - c.ref[t * ch + k]) > kLsb) return false;
    return true;
}

bool same_run(const Clean &c, const std::vector<int16_t> &got, size_t i, size_t t) {
    const size_t n = got.size() / static_cast<size_t>(c.channels);
    for (size_t k = 0; k < kRun && i + k < n; ++k)
        if (t + k >= c.frames() || !same_frame(c, got, i + k, t + k)) return false;
    return true;
}

// Walks the output; the clean time only moves forward, so a repeated frame
// counts as wrong. After a mismatch the next clean time at or after the
// current one where a run of frames matches takes over.
Alignment align(const Clean &c, const std::vector<int16_t> &got, size_t from_frame = 0) {
    Alignment a;
    const size_t n = got.size() / static_cast<size_t>(c.channels);
    size_t t = 0;
    for (size_t i = from_frame; i < n;) {
        if (t < c.frames() && same_frame(c, got, i, t)) {
            if (a.first_time == SIZE_MAX) a.first_time = t;
            ++a.matched, ++i, ++t;
            continue;
        }
        size_t best = SIZE_MAX;
        const int key = got[i * static_cast<size_t>(c.channels)] >> 3;
        for (int k = key - 1; k <= key + 1; ++k) {
            auto it = c.index.find(k);
            if (it == c.index.end()) continue;
            auto lo = std::lower_bound(it->second.begin(), it->second.end(), t);
            for (; lo != it->second.end() && *lo < best; ++lo)
                if (same_run(c, got, i, *lo)) {
                    best = *lo;
                    break;
                }
        }
        if (best == SIZE_MAX) {
            ++a.wrong, ++i;
            continue;
        }
        a.lost += best - t;
        t = best;
    }
    a.lost += c.frames() - std::min(t, c.frames());
    return a;
}

// The plug-in delivers six channels in WAV order; the reference in Vorbis order.
std::vector<int16_t> vorbis_order(std::vector<int16_t> pcm, int channels) {
    if (channels != 6) return pcm;
    static const int from[6] = {0, 2, 1, 4, 5, 3};  // Vorbis channel k is the plug-in's from[k]
    for (size_t f = 0; f + 6 <= pcm.size(); f += 6) {
        int16_t v[6];
        for (int k = 0; k < 6; ++k) v[k] = pcm[f + static_cast<size_t>(from[k])];
        std::copy(v, v + 6, pcm.begin() + static_cast<long>(f));
    }
    return pcm;
}

struct Case {
    std::string kind;
    std::string what;
    Bytes bytes;
    // Decoding resumes on the stream's last page after the hole: that page
    // does not say where its final frame ends, so the plug-in drops that frame
    // rather than risk delivering audio past the stream's end.
    bool resumes_on_last_page = false;
};

// Random bytes; with patterns, a false page header (capture pattern,
// version 0, random rest) every 400 bytes.
Bytes garbage(std::mt19937 &rng, size_t n, bool patterns) {
    Bytes g(n);
    for (auto &b : g) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i + 4 <= n; ++i)
        if (g[i] == 'O' && g[i + 1] == 'g' && g[i + 2] == 'g' && g[i + 3] == 'S') g[i + 3] = 'X';
    for (size_t i = 0; patterns && i + 5 <= n; i += 400) {
        g[i] = 'O', g[i + 1] = 'g', g[i + 2] = 'g', g[i + 3] = 'S';
        g[i + 4] = 0;
    }
    return g;
}

std::vector<Case> cases_for(const Clean &c, int places) {
    std::vector<Case> v;
    std::mt19937 rng(1234);
    // Audio pages, spread over the file, the last one included for the cuts.
    const size_t first = c.first_audio_page, last = c.pages.size() - 1;
    std::vector<size_t> at;
    for (int k = 0; k < places; ++k) at.push_back(first + (last - first) * static_cast<size_t>(k) / (places - 1));
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (size_t pi : at) {
        const Page &p = c.pages[pi];
        const std::string where = "page " + std::to_string(pi);
        const auto begin = c.bytes.begin() + static_cast<long>(p.offset);
        const auto end = begin + static_cast<long>(p.size);
        for (size_t len : {1, 17, 777, 5000, 3001}) {
            const bool patterns = len == 3001;
            Bytes b(c.bytes.begin(), begin);
            const Bytes g = garbage(rng, len, patterns);
            b.insert(b.end(), g.begin(), g.end());
            b.insert(b.end(), begin, c.bytes.end());
            v.push_back({patterns ? "garbage with false page headers before a page" : "garbage before a page",
                         std::to_string(len) + " bytes before " + where, b});
        }
        {
            Bytes b = c.bytes;
            const size_t header = 27 + c.bytes[p.offset + 26];
            const size_t byte = p.offset + header + rng() % (p.size - header);
            b[byte] ^= static_cast<uint8_t>(1 + rng() % 255);
            v.push_back({"one body byte changed", "byte " + std::to_string(byte) + " of " + where, b, pi + 1 == last});
        }
        if (pi != last) {
            Bytes b(c.bytes.begin(), begin);
            b.insert(b.end(), end, c.bytes.end());
            v.push_back({"a page removed", where + " removed", b, pi + 1 == last});
        }
        if (pi != last) {
            Bytes b(c.bytes.begin(), end);
            b.insert(b.end(), begin, c.bytes.end());
            v.push_back({"a page repeated", where + " repeated", b});
        }
        if (pi + 2 < last) {
            const Page &q = c.pages[pi + 2];
            const auto after = c.bytes.begin() + static_cast<long>(q.offset + q.size);
            Bytes b(c.bytes.begin(), after);
            b.insert(b.end(), begin, end);
            b.insert(b.end(), after, c.bytes.end());
            v.push_back({"a page repeated", where + " repeated two pages later", b});
        }
        {
            Bytes b = c.bytes;
            b[p.offset + rng() % 4] ^= 0x20;
            v.push_back({"capture pattern broken", where + "'s capture pattern", b, pi + 1 == last});
        }
        {
            const size_t cut = p.offset + 1 + rng() % (p.size - 1);
            v.push_back({"cut inside a page", "cut at " + std::to_string(cut) + ", inside " + where,
                         Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<long>(cut))});
        }
    }
    return v;
}

struct Tally {
    std::vector<size_t> ref_lost, ref_wrong, lost, wrong;
};

size_t median(std::vector<size_t> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
size_t worst(const std::vector<size_t> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::vector<Clean> cleans() {
    std::vector<Clean> v;
    for (const char *rel : {"oggenc/q3_sweep_mono44.ogg", "oggenc/q4_mix_st44.ogg", "oggenc/q0_bursts_mono44.ogg",
                            "oggenc/q6_tones_5s.ogg", "oggenc/ch6_tones44.ogg"}) {
        Clean c;
        if (load(rel, c)) v.push_back(std::move(c));
    }
    return v;
}

TEST(DamageTable, PluginKeepsToTheCleanAudioAndLosesNoMoreThanTheReference) {
    const std::vector<Clean> all = cleans();
    ASSERT_GE(all.size(), 4u) << "corpus missing from " << orv_oracle::default_corpus_dir();
    std::map<std::string, Tally> table;
    for (const Clean &c : all) {
        for (const Case &k : cases_for(c, 6)) {
            SCOPED_TRACE(c.name + ": " + k.what);
            std::vector<int16_t> ref;
            int ch = 0;
            orv_oracle::decode_s16(k.bytes, ref, ch, nullptr);
            const Alignment r = align(c, ch == c.channels ? ref : std::vector<int16_t>{});
            const rob::PluginRun run = rob::run_plugin(k.bytes, 4096, 1 << 20);
            ASSERT_TRUE(run.opened) << run.error;
            EXPECT_EQ(run.live_records, 0);
            const Alignment p = align(c, vorbis_order(run.pcm, c.channels));
            EXPECT_EQ(p.wrong, 0u) << "frames that are not the clean audio";
            const size_t final_frame = k.resumes_on_last_page ? static_cast<size_t>(c.long_block / 2) : 0;
            EXPECT_LE(p.lost, r.lost + r.wrong + final_frame) << "plug-in lost " << p.lost << ", reference lost " << r.lost
                                                << " and got " << r.wrong << " wrong";
            if (getenv("ORV_DAMAGE_VERBOSE") && (p.wrong > 0 || p.lost > 0))
                printf("%s: %s: reference lost %zu wrong %zu, plug-in lost %zu wrong %zu\n", c.name.c_str(),
                       k.what.c_str(), r.lost, r.wrong, p.lost, p.wrong);
            Tally &t = table[k.kind];
            t.ref_lost.push_back(r.lost);
            t.ref_wrong.push_back(r.wrong);
            t.lost.push_back(p.lost);
            t.wrong.push_back(p.wrong);
        }
    }
    printf("damage kind | cases | libvorbisfile lost median/worst | wrong worst | plug-in lost median/worst | wrong worst\n");
    for (const auto &[kind, t] : table)
        printf("%s | %zu | %zu / %zu | %zu | %zu / %zu | %zu\n", kind.c_str(), t.lost.size(), median(t.ref_lost),
               worst(t.ref_lost), worst(t.ref_wrong), median(t.lost), worst(t.lost), worst(t.wrong));
}

// A seek to any offset resumes at the first page that begins at or after it:
// the output after the seek is the clean audio from within two long blocks of
// the end of the page before that one (the packet that primes the overlap,
// and the one whose start lies on the page before).
TEST(DamageTable, SeeksLandOnTheFirstPageAtOrAfterTheOffset) {
    const std::vector<Clean> all = cleans();
    ASSERT_GE(all.size(), 4u);
    int checked = 0;
    for (const Clean &c : all) {
        std::mt19937 rng(99);
        const size_t lo = c.pages[c.first_audio_page].offset;
        const size_t hi = c.pages.back().offset;
        for (int k = 0; k < 12 && hi > lo; ++k) {
            const size_t offset = lo + rng() % (hi - lo);
            size_t pi = 0;
            while (pi < c.pages.size() && c.pages[pi].offset < offset) ++pi;
            // The last page says where the stream ends only counting from the
            // page before it: a seek that finds it goes on after it.
            if (pi + 1 >= c.pages.size()) continue;
            int64_t before = 0;
            for (size_t q = pi; q-- > c.first_audio_page;)
                if (c.pages[q].granule >= 0) {
                    before = c.pages[q].granule;
                    break;
                }
            SCOPED_TRACE(c.name + ": seek to " + std::to_string(offset) + ", page " + std::to_string(pi));
            const long frame_bytes = 2L * c.channels;
            const long after = 4096L * frame_bytes;
            const rob::PluginRun run = rob::run_plugin(c.bytes, static_cast<int32_t>(frame_bytes * 512), 1 << 20,
                                                       {{after, static_cast<int32_t>(offset)}});
            ASSERT_TRUE(run.opened);
            if (run.pcm.size() * 2 <= static_cast<size_t>(after)) continue;  // the file ended before the seek
            const Alignment a = align(c, vorbis_order(run.pcm, c.channels), static_cast<size_t>(after / frame_bytes));
            EXPECT_EQ(a.wrong, 0u);
            ASSERT_NE(a.first_time, SIZE_MAX) << "nothing decoded after the seek";
            EXPECT_GE(static_cast<int64_t>(a.first_time), before);
            EXPECT_LE(static_cast<int64_t>(a.first_time), before + 2 * c.long_block)
                << "the page at or after the offset was not decoded";
            ++checked;
        }
    }
    EXPECT_GE(checked, 20);
}

// Every page is checked whole before its first packet is decoded, so the
// plug-in's 64 KiB input buffer must hold any page. A real stream with one
// page grown to 255 segments (its last whole packet padded, which decoders
// ignore) plays exactly as the reference plays it.
TEST(DamageTable, APageOfOverSixtyTwoKibibytesIsDecoded) {
    Clean c;
    ASSERT_TRUE(load("oggenc/q4_mix_st44.ogg", c));
    const size_t pi = c.first_audio_page + 2;
    ASSERT_LT(pi + 1, c.pages.size());
    const Page &p = c.pages[pi];
    const uint8_t *h = c.bytes.data() + p.offset;
    const int segs = h[26];
    std::vector<uint8_t> lacing(h + 27, h + 27 + segs);
    // The last packet that ends on the page: its final lacing value is the
    // last one below 255.
    int last_end = segs - 1;
    while (last_end >= 0 && lacing[static_cast<size_t>(last_end)] == 255) --last_end;
    ASSERT_GE(last_end, 0);
    size_t packet_end = 0;
    for (int i = 0; i <= last_end; ++i) packet_end += lacing[static_cast<size_t>(i)];
    const size_t extra = static_cast<size_t>(255 - segs) * 255;
    std::vector<uint8_t> new_lacing(lacing.begin(), lacing.begin() + last_end);
    new_lacing.insert(new_lacing.end(), 255 - segs, 255);
    new_lacing.insert(new_lacing.end(), lacing.begin() + last_end, lacing.end());
    ASSERT_EQ(new_lacing.size(), 255u);
    const uint8_t *body = h + 27 + segs;
    Bytes page(h, h + 26);
    page.push_back(255);
    page.insert(page.end(), new_lacing.begin(), new_lacing.end());
    page.insert(page.end(), body, body + packet_end);
    page.insert(page.end(), extra, 0);
    page.insert(page.end(), body + packet_end, h + p.size);
    ASSERT_GT(page.size(), 63000u);
    Bytes file(c.bytes.begin(), c.bytes.begin() + static_cast<long>(p.offset));
    const size_t at = file.size();
    file.insert(file.end(), page.begin(), page.end());
    file.insert(file.end(), c.bytes.begin() + static_cast<long>(p.offset + p.size), c.bytes.end());
    ASSERT_TRUE(orv_test::fix_page_crc(file, at));
    std::vector<int16_t> ref;
    int ch = 0;
    ASSERT_TRUE(orv_oracle::decode_s16(file, ref, ch, nullptr));
    for (int32_t request : {4096, 65536}) {
        const rob::PluginRun run = rob::run_plugin(file, request, 1 << 20);
        ASSERT_TRUE(run.opened);
        ASSERT_EQ(run.pcm.size(), ref.size()) << request;
        int worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, abs(ref[i] - run.pcm[i]));
        EXPECT_LE(worst, kLsb) << request;
    }
}

}  // namespace
