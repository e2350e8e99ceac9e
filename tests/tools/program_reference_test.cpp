// The program's PCM judged by libvorbisfile from outside: each link that
// --split-links writes, and decoding from a time with --start.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "oracle.h"
#include "plugin_host.h"

namespace {

const std::string kFixtures = ORV_TOOL_FIXTURES_DIR;
const std::string kWork = ORV_TOOL_WORK_DIR;
const std::string kCorpus = ORV_TOOL_CORPUS_DIR;

int run(const std::string &args) {
    const std::string cmd = std::string("\"") + ORV_TOOL_PROGRAM + "\" " + args + " 2>/dev/null";
    return system(cmd.c_str());
}

uint32_t le(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct Wav {
    int channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> pcm;
};

Wav read_wav(const std::string &path) {
    Wav w;
    const std::vector<uint8_t> b = plugin_host::read_file(path);
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le(&b[at + 4], 4);
        if (!memcmp(&b[at], "fmt ", 4) && at + 16 <= b.size()) {
            w.channels = static_cast<int>(le(&b[at + 10], 2));
            w.rate = le(&b[at + 12], 4);
        } else if (!memcmp(&b[at], "data", 4)) {
            const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            w.pcm.resize(n);
            memcpy(w.pcm.data(), &b[at + 8], n * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

// Every channel of `got` (frames from `got_from`) within two steps of a
// distinct channel of `ref` (frames from `ref_from`) over `frames` frames:
// the decoders round differently and may order channels differently.
bool channels_match(const std::vector<int16_t> &ref, size_t ref_from, const std::vector<int16_t> &got, size_t got_from,
                    size_t frames, int ch) {
    std::vector<bool> taken(static_cast<size_t>(ch), false);
    for (int c = 0; c < ch; ++c) {
        bool found = false;
        for (int r = 0; r < ch && !found; ++r) {
            if (taken[static_cast<size_t>(r)]) continue;
            size_t f = 0;
            while (f < frames && abs(ref[(ref_from + f) * ch + r] - got[(got_from + f) * ch + c]) <= 2) ++f;
            if (f == frames) found = taken[static_cast<size_t>(r)] = true;
        }
        if (!found) return false;
    }
    return true;
}

struct PageInfo {
    size_t offset;
    uint8_t flags;
    int64_t granule;
};

std::vector<PageInfo> pages_of(const std::vector<uint8_t> &b) {
    std::vector<PageInfo> out;
    for (size_t at = 0; at + 27 <= b.size() && !memcmp(&b[at], "OggS", 4);) {
        const size_t segs = b[at + 26];
        size_t body = 0;
        for (size_t i = 0; i < segs && at + 27 + i < b.size(); ++i) body += b[at + 27 + i];
        int64_t g = 0;
        memcpy(&g, &b[at + 6], 8);
        out.push_back({at, b[at + 5], g});
        at += 27 + segs + body;
    }
    return out;
}

TEST(ProgramReference, SplitLinksGivesEachLinkAsTheReferenceDecodesIt) {
    const std::string in = kFixtures + "/chain3.ogg";
    const std::vector<uint8_t> bytes = plugin_host::read_file(in);
    ASSERT_FALSE(bytes.empty());
    std::vector<size_t> starts;
    for (const PageInfo &p : pages_of(bytes))
        if (p.flags & 2) starts.push_back(p.offset);
    ASSERT_EQ(starts.size(), 3u);
    starts.push_back(bytes.size());
    const std::string dir = kWork + "/split";
    ASSERT_EQ(system(("rm -rf \"" + dir + "\" && mkdir -p \"" + dir + "\"").c_str()), 0);
    ASSERT_EQ(run("decode -q --split-links \"" + in + "\" -o \"" + dir + "\""), 0);
    const uint32_t rates[3] = {8000, 96000, 48000};
    const int channels[3] = {1, 2, 6};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("link " + std::to_string(k + 1));
        const std::vector<uint8_t> link(bytes.begin() + static_cast<long>(starts[k]),
                                        bytes.begin() + static_cast<long>(starts[k + 1]));
        std::vector<int16_t> ref;
        int ref_ch = 0;
        std::string err;
        ASSERT_TRUE(orv_oracle::decode_s16(link, ref, ref_ch, &err)) << err;
        const Wav w = read_wav(dir + "/chain3." + std::to_string(k + 1) + ".wav");
        EXPECT_EQ(w.rate, rates[k]);
        ASSERT_EQ(w.channels, channels[k]);
        ASSERT_EQ(ref_ch, channels[k]);
        ASSERT_EQ(w.pcm.size(), ref.size());
        EXPECT_EQ(ref.size() / static_cast<size_t>(ref_ch), 3u * rates[k]);
        EXPECT_TRUE(channels_match(ref, 0, w.pcm, 0, ref.size() / static_cast<size_t>(ref_ch), ref_ch));
    }
}

// From a time: the first frame written lies at or before it, by no more
// than the page holding it and one long block, and from there on the PCM
// is the reference decode's.
TEST(ProgramReference, StartDecodesFromAtMostOnePageBeforeTheTime) {
    std::vector<std::string> files;
    if (DIR *d = opendir((kCorpus + "/oggenc").c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ogg") == 0) files.push_back(kCorpus + "/oggenc/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 10u);
    // The other cases of this program may run at the same time and make the folder later.
    ASSERT_EQ(system(("mkdir -p \"" + kWork + "\"").c_str()), 0);
    size_t tried = 0;
    for (const std::string &f : files) {
        const std::vector<uint8_t> bytes = plugin_host::read_file(f);
        std::vector<int16_t> ref;
        int ch = 0;
        orv_oracle::DecodeInfo info;
        if (!orv_oracle::decode_s16(bytes, ref, ch, nullptr, &info) || info.links != 1 || ch == 0) continue;
        {
            plugin_host::Session s(bytes);
            if (!s.open()) continue;  // files the plug-in refuses have tests of their own
        }
        const std::vector<PageInfo> pages = pages_of(bytes);
        if (pages.size() < 2 || bytes.size() < 58) continue;
        const uint32_t rate = le(&bytes[28 + 12], 4);
        const int64_t long_block = int64_t{1} << (bytes[28 + 28] >> 4);
        const size_t frames = ref.size() / static_cast<size_t>(ch);
        const double seconds = static_cast<double>(frames) / rate;
        for (double t : {0.01, 0.37, seconds / 2, seconds - 0.05}) {
            if (t <= 0 || t * rate >= static_cast<double>(frames)) continue;
            SCOPED_TRACE(f + " from " + std::to_string(t) + " s");
            const std::string out = kWork + "/start.raw";
            ASSERT_EQ(run("decode -q -f --raw --start " + std::to_string(t) + " \"" + f + "\" -o \"" + out + "\""), 0);
            const std::vector<uint8_t> raw = plugin_host::read_file(out);
            std::vector<int16_t> got(raw.size() / 2);
            memcpy(got.data(), raw.data(), got.size() * 2);
            const size_t written = got.size() / static_cast<size_t>(ch);
            ASSERT_LE(written, frames);
            const size_t first = frames - written;  // decoding runs to the end: the written frames are a tail
            const double wanted = std::atof(std::to_string(t).c_str()) * rate;
            EXPECT_LE(static_cast<double>(first), wanted) << "starts after the time";
            // The page whose granule position first reaches the time (and
            // the one before it, for a time in the last page, which resumes a page early).
            int64_t span = 0, prev = 0, prev2 = 0;
            for (const PageInfo &p : pages) {
                if (p.granule < 0 || (p.flags & 2)) continue;
                if (static_cast<double>(p.granule) >= wanted) {
                    span = (p.flags & 4) ? p.granule - prev2 : p.granule - prev;
                    break;
                }
                prev2 = prev;
                prev = p.granule;
            }
            EXPECT_LE(wanted - static_cast<double>(first), static_cast<double>(span + long_block))
                << "starts more than a page early";
            EXPECT_TRUE(channels_match(ref, first, got, 0, written, ch)) << "PCM differs from the reference";
            ++tried;
        }
    }
    EXPECT_GE(tried, 20u);
}

}  // namespace
