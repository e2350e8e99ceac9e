// Whole-stream conformance against libvorbisfile: every valid and forged corpus
// stream, pushed to the engine in random block sizes, must give exactly the
// reference's frames within 1/32768; damaged streams must decode to their end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "corpus.h"
#include "forge.h"
#include "ogg_page.h"
#include "engine_feed.h"
#include "oracle.h"

namespace {

constexpr double kTolerance = 1.0 / 32768.0;

orv_oracle::Pcm to_pcm(const orv_test::EngineRun& run) {
    orv_oracle::Pcm p;
    p.channels = run.channels;
    p.rate = run.rate;
    p.ch = run.pcm;
    return p;
}

std::vector<orv_oracle::CorpusEntry> corpus_of(const std::string& kind) {
    std::vector<orv_oracle::CorpusEntry> out;
    for (auto& e : orv_oracle::load_manifest(orv_oracle::default_corpus_dir()))
        if (e.kind == kind) out.push_back(e);
    return out;
}

double g_worst_snr = std::numeric_limits<double>::infinity();
std::string g_worst_name;

void expect_bytes_match_reference(const std::vector<uint8_t>& bytes, const std::string& name, uint64_t seed,
                                  bool exact_total = true);

void expect_matches_reference(const orv_oracle::CorpusEntry& e, uint64_t seed) {
    const std::vector<uint8_t> bytes = orv_oracle::read_file(e.path);
    ASSERT_FALSE(bytes.empty()) << e.rel;
    expect_bytes_match_reference(bytes, e.rel, seed);
}

void expect_bytes_match_reference(const std::vector<uint8_t>& bytes, const std::string& name, uint64_t seed,
                                  bool exact_total) {
    const orv_oracle::CorpusEntry e{name, name, "", ""};
    orv_oracle::Pcm ref;
    std::string err;
    orv_oracle::DecodeInfo info;
    const bool ref_ok = orv_oracle::decode_float(bytes, ref, &err, &info) || (!exact_total && info.total_mismatch);
    if (!ref_ok && info.links > 1) {
        // libvorbisfile's own output of a chained file is no reference.
        std::printf("skipped %s: chained (%d links): %s\n", e.rel.c_str(), info.links, err.c_str());
        return;
    }
    ASSERT_TRUE(ref_ok) << e.rel << ": reference failed: " << err;
    orv_test::FeedOptions opts;
    opts.seed = seed;
    opts.use_arena = (seed & 1) == 0;  // odd seeds: host allocations, visible to the sanitizer
    const orv_test::EngineRun run = orv_test::run_engine(bytes, opts);
    ASSERT_TRUE(run.setup_ok) << e.rel << ": " << run.error;
    EXPECT_TRUE(run.error.empty()) << e.rel << ": " << run.error;
    EXPECT_EQ(run.restarts, 0) << e.rel << ": a valid stream needed a resync";
    const orv_oracle::Report r = orv_oracle::compare(ref, to_pcm(run), kTolerance, e.rel);
    EXPECT_EQ(r.got_frames, r.ref_frames) << r.text;
    EXPECT_TRUE(r.ok) << r.text;
    if (r.snr_db < g_worst_snr) {
        g_worst_snr = r.snr_db;
        g_worst_name = e.rel;
    }
}

class WorstSnrReporter : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (!g_worst_name.empty())
            std::printf("worst SNR over the suite: %.1f dB (%s)\n", g_worst_snr, g_worst_name.c_str());
    }
};

TEST(DecodeConformance, ValidCorpusStreamsMatchReference) {
    const auto entries = corpus_of("valid");
    ASSERT_FALSE(entries.empty()) << "no corpus at " << orv_oracle::default_corpus_dir();
    uint64_t seed = 1;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.rel);
        expect_matches_reference(e, seed++);
    }
}

TEST(DecodeConformance, ForgedCorpusStreamsMatchReference) {
    const auto entries = corpus_of("forged");
    ASSERT_FALSE(entries.empty());
    uint64_t seed = 1000;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.rel);
        expect_matches_reference(e, seed++);
    }
}

// Beyond the corpus: every forge profile over a range of seeds.
TEST(DecodeConformance, ForgedProfilesMatchReference) {
    int tried = 0;
    for (const auto& prof : orv_forge::profiles()) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            orv_forge::Options o;
            ASSERT_TRUE(orv_forge::apply_profile(prof.name, seed, o));
            const orv_forge::Stream st = orv_forge::forge(o);
            if (st.channels > 16) continue;  // beyond the engine's channel limit
            const std::string name = std::string(prof.name) + " seed " + std::to_string(seed) + ": " + st.summary;
            SCOPED_TRACE(name);
            expect_bytes_match_reference(st.bytes, name, seed * 7919);
            ++tried;
        }
    }
    EXPECT_GT(tried, 100);
}

// A first long block followed by a short one: the first packet gives
// nothing, the second everything from the first block's centre to the second
// block's centre, as libvorbisfile does; the stream ends exactly at the last
// granule position.
TEST(FramePositions, LongFirstBlockThenShortAndFinalTrim) {
    struct Case {
        int b0, b1;
        long end_trim;
        int second;  // samples of the second audio packet
    };
    const Case cases[] = {
        {8, 11, 0, 448 + 128}, {9, 10, 100, 128 + 256}, {6, 13, 1, 2032 + 32},
        {8, 11, 700, 576},     {7, 8, 63, 32 + 64},    {10, 12, 2047, 768 + 512},
    };
    for (const Case& c : cases) {
        orv_forge::Options o;
        o.seed = static_cast<uint64_t>(c.b0 * 100 + c.b1);
        o.channels = 1;
        o.block0_log2 = c.b0;
        o.block1_log2 = c.b1;
        o.long_then_short = orv_forge::Want::yes;
        o.short_packets = orv_forge::Want::no;
        o.audio_packets = 24;
        o.end_trim = c.end_trim;
        const orv_forge::Stream st = orv_forge::forge(o);
        ASSERT_TRUE(st.stats.long_then_short) << st.summary;
        const std::string name = "long-then-short " + st.summary;
        SCOPED_TRACE(name);
        orv_test::FeedOptions f;
        const auto run = orv_test::run_engine(st.bytes, f);
        ASSERT_TRUE(run.setup_ok);
        ASSERT_GE(run.packet_samples.size(), 2u);
        EXPECT_EQ(run.packet_samples[0], 0);
        EXPECT_EQ(run.packet_samples[1], c.second);
        EXPECT_EQ(run.pcm[0].size(), st.frames) << "ends at the final granule position";
        expect_bytes_match_reference(st.bytes, name, 3);
    }
}

// A first granule position below the samples counted from the stream's start
// says the stream starts later (an edited start): the difference comes off the
// front of that page's last packet, as libvorbisfile does; one above it only
// moves positions. Real files with the first audio page's granule bent.
TEST(FramePositions, FirstGranulePositionMovesTheStart) {
    int bent = 0;
    for (const auto& e : corpus_of("valid")) {
        if (e.rel.rfind("oggenc/", 0) != 0 && e.rel.rfind("ffmpeg/", 0) != 0) continue;
        const std::vector<uint8_t> original = orv_oracle::read_file(e.path);
        // The first page after the headers that carries a granule position and is not the last.
        size_t target = 0;
        int64_t granule = 0;
        for (const orv_test::OggPageSpan& p : orv_test::split_pages(original))
            if (p.granule > 0) {
                if (!(p.flags & 4)) {
                    target = p.offset;
                    granule = p.granule;
                }
                break;
            }
        if (target == 0 || granule < 4000) continue;
        for (const int64_t delta : {-1, -700, -3000, 5000}) {
            std::vector<uint8_t> bytes = original;
            const int64_t g = granule + delta;
            for (int i = 0; i < 8; ++i) bytes[target + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(g >> (8 * i));
            ASSERT_TRUE(orv_test::fix_page_crc(bytes, target));
            // ov_pcm_total reads the bent granule positions, so it cannot agree.
            expect_bytes_match_reference(bytes, e.rel + " first granule " + std::to_string(delta), 5, false);
        }
        ++bent;
    }
    EXPECT_GE(bent, 10);
}

// Damaged streams decode to their end without a crash, resuming at the next
// CRC-confirmed page.
TEST(DecodeConformance, DamagedStreamsDecodeToTheEnd) {
    const auto entries = corpus_of("damaged");
    ASSERT_FALSE(entries.empty());
    uint64_t seed = 500;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.rel);
        const auto bytes = orv_oracle::read_file(e.path);
        orv_test::FeedOptions opts;
        opts.seed = seed;
        opts.use_arena = (seed++ & 1) == 0;
        const auto run = orv_test::run_engine(bytes, opts);
        if (!run.setup_ok) {
            EXPECT_NE(e.rel.find("truncate-header"), std::string::npos) << "only a cut header may fail setup";
            continue;
        }
        EXPECT_TRUE(run.error.empty()) << run.error;
        EXPECT_GE(run.consumed + 65307, static_cast<int32_t>(bytes.size())) << "stopped early";
        EXPECT_GT(run.pcm[0].size(), 0u);
        // Past the damage the output joins the reference again (the engine
        // alone stops at a chained file's next link, which the glue sets up:
        // only decoding to the end is asked of it there).
        orv_oracle::Pcm ref;
        std::string err;
        orv_oracle::DecodeInfo info;
        orv_oracle::decode_float(bytes, ref, &err, &info);
        // Garbage between two intact pages costs nothing.
        if (e.rel.find("garbage") != std::string::npos) {
            EXPECT_EQ(run.pcm[0].size(), ref.frames());
        }
        const size_t tail = 8192;
        if (info.links <= 1 && ref.frames() > 4 * tail && run.pcm[0].size() > 4 * tail &&
            e.rel.find("truncate") == std::string::npos) {
            orv_oracle::Pcm a = ref, b = to_pcm(run);
            for (auto& c : a.ch) c.erase(c.begin(), c.end() - static_cast<long>(tail));
            for (auto& c : b.ch) c.erase(c.begin(), c.end() - static_cast<long>(tail));
            const auto r = orv_oracle::compare(a, b, kTolerance, e.rel + " (last frames)");
            EXPECT_TRUE(r.ok) << r.text;
        }
    }
}

// Block sizes down to one byte exercise every partial-packet and partial-page
// path; a few streams are enough, they are slow at that size.
TEST(DecodeConformance, TinyBlocksGiveTheSameOutput) {
    auto entries = corpus_of("valid");
    ASSERT_FALSE(entries.empty());
    entries.resize(std::min<size_t>(entries.size(), 3));
    for (const auto& e : entries) {
        const auto bytes = orv_oracle::read_file(e.path);
        orv_test::FeedOptions big, tiny;
        tiny.max_block = 7;
        const auto a = orv_test::run_engine(bytes, big);
        const auto b = orv_test::run_engine(bytes, tiny);
        ASSERT_TRUE(a.setup_ok && b.setup_ok) << e.rel;
        EXPECT_EQ(a.pcm, b.pcm) << e.rel;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WorstSnrReporter);
    return RUN_ALL_TESTS();
}
