// Damaged copies of valid corpus streams through the whole plug-in, compared
// with the reference decode of the undamaged file: truncations at every KiB,
// 1 to 1000 bit flips, removed, duplicated and garbage-prefixed pages, and the
// corpus's own damaged files. Audio before the damage must come out in full,
// and the audio lost must stay within the pages the damage touches and one
// packet after them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <set>
#include <string>

#include "corpus.h"
#include "forge.h"
#include "harness.h"
#include "ogg_page.h"
#include "oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Page = orv_test::OggPageSpan;

struct Original {
    std::string name;
    Bytes bytes;
    std::vector<Page> pages;
    size_t first_audio_page = 0;  // the page after the one that ends the setup header
    std::vector<int16_t> ref;     // reference PCM, interleaved
    int channels = 0;
    int long_block = 0;
};

int long_block_of(const Bytes &f) { return 1 << (f[28 + 28] >> 4); }

bool load(const std::string &rel, Original &o) {
    const std::string dir = orv_oracle::default_corpus_dir();
    o.name = rel;
    o.bytes = orv_oracle::read_file(dir + "/" + rel);
    if (o.bytes.empty()) return false;
    o.pages = orv_test::split_pages(o.bytes);
    std::string err;
    if (!orv_oracle::decode_s16(o.bytes, o.ref, o.channels, &err)) return false;
    // Headers: identification page, then pages up to the first with a granule above 0.
    for (size_t i = 1; i < o.pages.size(); ++i)
        if (o.pages[i].granule > 0) {
            o.first_audio_page = i;
            break;
        }
    o.long_block = long_block_of(o.bytes);
    return o.first_audio_page > 0 && o.channels <= 2;
}

// Granule at the end of the last page before page i that carries one (0 if none).
int64_t granule_before(const Original &o, size_t i) {
    for (size_t k = i; k-- > 0;)
        if (o.pages[k].granule >= 0 && k >= o.first_audio_page) return o.pages[k].granule;
    return 0;
}
// Granule of the first page at or after page i that carries one (the end if none).
int64_t granule_from(const Original &o, size_t i) {
    for (size_t k = i; k < o.pages.size(); ++k)
        if (o.pages[k].granule >= 0) return o.pages[k].granule;
    return static_cast<int64_t>(o.ref.size() / static_cast<size_t>(o.channels));
}

size_t page_at(const Original &o, size_t offset) {
    for (size_t i = 0; i < o.pages.size(); ++i)
        if (offset < o.pages[i].offset + o.pages[i].size) return i;
    return o.pages.size();
}

// Checks one damaged copy. touched: indices of original pages the damage
// overlaps (sorted); truncated: everything from the first touched page on is gone.
void check(const Original &o, const Bytes &damaged, const std::set<size_t> &touched, bool truncated,
           const std::string &what) {
    SCOPED_TRACE(o.name + ": " + what);
    const rob::PluginRun r = rob::run_plugin(damaged, 4096, 1 << 20);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.live_records, 0);
    const size_t ch = static_cast<size_t>(o.channels);
    const int64_t ref_frames = static_cast<int64_t>(o.ref.size() / ch);
    const int64_t got_frames = static_cast<int64_t>(r.pcm.size() / ch);
    // Everything the pages before the damage finished is delivered, unchanged.
    const int64_t intact = granule_before(o, *touched.begin());
    ASSERT_GE(got_frames, intact) << "audio before the damage is missing";
    int worst = 0;
    for (size_t i = 0; i < static_cast<size_t>(intact) * ch; ++i) worst = std::max(worst, abs(o.ref[i] - r.pcm[i]));
    EXPECT_LE(worst, 2) << "audio before the damage differs";
    // Loss bound: per run of adjacent touched pages, from the end of the page
    // before it to the end of its last page, plus one packet (a long block).
    int64_t allowed = 0;
    if (truncated) {
        allowed = ref_frames - intact + o.long_block;
    } else {
        for (auto it = touched.begin(); it != touched.end();) {
            size_t last = *it;
            auto next = it;
            while (++next != touched.end() && *next <= last + 1) last = *next;
            allowed += granule_from(o, last) - granule_before(o, *it) + o.long_block;
            // Resuming on the last page, whose final frame the plug-in drops
            // (that page does not say where the frame ends).
            if (last + 2 == o.pages.size()) allowed += o.long_block / 2;
            it = next;
        }
    }
    EXPECT_LE(ref_frames - got_frames, allowed) << "got " << got_frames << " of " << ref_frames << " frames";
}

std::vector<Original> originals() {
    std::vector<Original> v;
    for (const char *rel : {"oggenc/q4_mix_st44.ogg", "ffmpeg/default_mix_st44.ogg", "forged/mixed_s5.ogg", "forged/small_pages_s1.ogg"}) {
        Original o;
        if (load(rel, o)) v.push_back(o);
    }
    return v;
}

TEST(DamagedCorpus, TruncationsAtEveryKibibyte) {
    const auto all = originals();
    ASSERT_GE(all.size(), 2u) << "corpus missing from " << orv_oracle::default_corpus_dir();
    for (const Original &o : all) {
        const size_t start = o.pages[o.first_audio_page].offset;
        for (size_t cut = 1024; cut < o.bytes.size(); cut += 1024) {
            if (cut <= start) continue;
            const Bytes d(o.bytes.begin(), o.bytes.begin() + static_cast<long>(cut));
            check(o, d, {page_at(o, cut)}, true, "cut at " + std::to_string(cut));
        }
    }
}

TEST(DamagedCorpus, BitFlipsFromOneToAThousand) {
    for (const Original &o : originals()) {
        const size_t start = o.pages[o.first_audio_page].offset;
        std::mt19937 rng(42);
        for (int flips : {1, 2, 5, 10, 30, 100, 300, 1000}) {
            for (int round = 0; round < 3; ++round) {
                Bytes d = o.bytes;
                std::set<size_t> touched;
                for (int i = 0; i < flips; ++i) {
                    const size_t at = start + rng() % (d.size() - start);
                    d[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    touched.insert(page_at(o, at));
                }
                check(o, d, touched, false, std::to_string(flips) + " flips, round " + std::to_string(round));
            }
        }
    }
}

TEST(DamagedCorpus, RemovedDuplicatedAndGarbagePrefixedPages) {
    for (const Original &o : originals()) {
        std::mt19937 rng(7);
        for (size_t i = o.first_audio_page; i + 1 < o.pages.size(); i += 3) {
            const Page &p = o.pages[i];
            const auto at = o.bytes.begin() + static_cast<long>(p.offset);
            const auto end = at + static_cast<long>(p.size);
            Bytes removed(o.bytes.begin(), at);
            removed.insert(removed.end(), end, o.bytes.end());
            check(o, removed, {i}, false, "page " + std::to_string(i) + " removed");
            Bytes dup(o.bytes.begin(), end);
            dup.insert(dup.end(), at, o.bytes.end());
            // A repeated page adds audio rather than losing any: only the prefix and the bound apply.
            check(o, dup, {i}, false, "page " + std::to_string(i) + " repeated");
            Bytes garbage(o.bytes.begin(), at);
            for (int k = 0; k < 777; ++k) garbage.push_back(static_cast<uint8_t>(k % 61 == 0 ? 'O' : rng()));
            garbage.insert(garbage.end(), at, o.bytes.end());
            check(o, garbage, {i}, false, "garbage before page " + std::to_string(i));
        }
    }
}

// The corpus's own damaged files: decoded to the end without a finding.
TEST(DamagedCorpus, EveryDamagedCorpusFileDecodesToItsEnd) {
    int n = 0;
    for (const auto &e : orv_oracle::load_manifest(orv_oracle::default_corpus_dir())) {
        if (e.kind != "damaged") continue;
        SCOPED_TRACE(e.rel);
        const Bytes f = orv_oracle::read_file(e.path);
        for (int32_t request : {1000, 65536}) {
            const rob::PluginRun r = rob::run_plugin(f, request, 1 << 20);
            EXPECT_EQ(r.live_records, 0);
            EXPECT_LT(r.fetches, static_cast<long>(f.size()) + 2000);
        }
        const rob::EngineRun e1 = rob::run_engine(f, 333);
        EXPECT_NE(e1.calls, -1);
        ++n;
    }
    EXPECT_GE(n, 10);
}

}  // namespace

// Residues whose classes have no book in any pass: libvorbis reads no
// classification codewords for them, and the decoder must do the same to stay
// in step with the rest of the packet. (Forged only: encoders never write them.)
TEST(ForgedDivergence, ResiduesWithoutBooksDecodeLikeTheReference) {
    int compared = 0;
    {
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            orv_forge::Options o;
            o.seed = seed;
            o.channels = 2;
            o.allow_libvorbis_divergence = true;
            const orv_forge::Stream s = orv_forge::forge(o);
            // Type 2 residues carry the other divergence (partitions across channels); headers beyond the first fetch cannot open.
            if (s.stats.residue_type[2] > 0 || !rob::probe(s.bytes).accepted) continue;
            SCOPED_TRACE(s.summary);
            std::vector<int16_t> ref;
            int ch = 0;
            std::string err;
            ASSERT_TRUE(orv_oracle::decode_s16(s.bytes, ref, ch, &err)) << err;
            const rob::PluginRun r = rob::run_plugin(s.bytes, 4096, 1 << 20);
            ASSERT_EQ(r.pcm.size(), ref.size());
            int worst = 0;
            for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, abs(ref[i] - r.pcm[i]));
            EXPECT_LE(worst, 2);
            ++compared;
        }
    }
    EXPECT_GT(compared, 60);
}
