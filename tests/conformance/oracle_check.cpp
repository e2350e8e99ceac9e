// The comparison helper must catch the faults engine tests rely on it to
// catch: a one-frame shift, swapped channels, one corrupted sample, wrong
// lengths, NaN; and the oracle's two decode paths must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corpus.h"
#include "oracle.h"

namespace {

using orv_oracle::Pcm;

// Runs the comparison and decoding helpers on known streams. Most comparison tests decode the
// three-tone file through load, damage a copy in one specific way, and check that compare both
// rejects it and names the right channel, frame, lag or shape in its fields and text. The decode
// tests set the float and 16-bit paths against each other and feed in input that cannot be opened.
// load reports a failed decode as a non-fatal failure and still returns what it got.
Pcm load(const std::string& rel) {
    Pcm p;
    std::string err;
    const std::string path = orv_oracle::default_corpus_dir() + "/" + rel;
    EXPECT_TRUE(orv_oracle::decode_float_file(path, p, &err)) << path << ": " << err;
    return p;
}

// Three channels at 220/330/440 Hz: every channel is distinguishable.
const char* const kThreeChannels = "oggenc/ch3_tones44.ogg";
constexpr double kTol = 1e-4;

TEST(OracleCompare, IdenticalStreamsMatch) {
    Pcm ref = load(kThreeChannels);
    // Two empty buffers would also match, so this makes sure there is real audio to compare.
    ASSERT_GT(ref.frames(), 10000u);
    orv_oracle::Report r = orv_oracle::compare(ref, ref, 0.0, "self");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.max_abs, 0.0);
    // Zero noise takes the branch of compare that returns positive infinity instead of dividing by
    // zero.
    EXPECT_TRUE(std::isinf(r.snr_db) && r.snr_db > 0);
    EXPECT_EQ(r.best_lag, 0);
}

TEST(OracleCompare, DifferencesWithinToleranceAreAccepted) {
    Pcm ref = load(kThreeChannels), got = ref;
    for (auto& c : got.ch)
        for (float& x : c) x += static_cast<float>(kTol / 2);
    orv_oracle::Report r = orv_oracle::compare(ref, got, kTol, "nudged");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_GT(r.max_abs, 0.0);
}

// Shift by one frame while keeping the length, so only the lag search and
// the values can reveal it.
TEST(OracleCompare, OneFrameShiftIsFoundWithItsDirection) {
    Pcm ref = load(kThreeChannels);
    for (long shift : {1L, -1L}) {
        Pcm got = ref;
        for (auto& c : got.ch) {
            // A zero in front moves ref[f] to got[f + 1], which is lag 1; dropping the first
            // sample moves it to got[f - 1], which is lag -1.
            if (shift > 0) c.insert(c.begin(), 0.0f), c.pop_back();
            else c.erase(c.begin()), c.push_back(0.0f);
        }
        orv_oracle::Report r = orv_oracle::compare(ref, got, kTol, "shifted");
        EXPECT_FALSE(r.ok) << r.text;
        EXPECT_EQ(r.got_frames, r.ref_frames);
        EXPECT_EQ(r.best_lag, shift) << r.text;
        EXPECT_NE(r.text.find("lag " + std::to_string(shift)), std::string::npos) << r.text;
    }
}

TEST(OracleCompare, SwappedChannelsAreNamed) {
    Pcm ref = load(kThreeChannels), got = ref;
    std::swap(got.ch[0], got.ch[2]);
    orv_oracle::Report r = orv_oracle::compare(ref, got, kTol, "swapped");
    EXPECT_FALSE(r.ok) << r.text;
    // Channel 1 is untouched, so the largest difference can only be in one of the two swapped
    // channels.
    EXPECT_TRUE(r.worst_channel == 0 || r.worst_channel == 2) << r.text;
    // The index is the got channel and the value the reference channel it resembles.
    EXPECT_EQ(r.channel_source, (std::vector<int>{2, 1, 0})) << r.text;
    EXPECT_NE(r.text.find("got channel 0 resembles ref channel 2"), std::string::npos) << r.text;
}

TEST(OracleCompare, SingleCorruptedSampleIsLocated) {
    Pcm ref = load(kThreeChannels), got = ref;
    got.ch[1][12345] += 0.01f;
    orv_oracle::Report r = orv_oracle::compare(ref, got, kTol, "corrupted");
    EXPECT_FALSE(r.ok) << r.text;
    EXPECT_EQ(r.worst_channel, 1);
    EXPECT_EQ(r.worst_frame, 12345u);
    EXPECT_EQ(r.bad_samples, 1u);
    // One wrong sample costs far less than misaligning the whole window, so lag 0 must still win.
    EXPECT_EQ(r.best_lag, 0) << r.text;
    EXPECT_NEAR(r.max_abs, 0.01, 1e-6);
    EXPECT_NE(r.text.find("corrupted"), std::string::npos);
    EXPECT_NE(r.text.find("channel 1 frame 12345"), std::string::npos) << r.text;
}

TEST(OracleCompare, NanNeverPasses) {
    Pcm ref = load(kThreeChannels), got = ref;
    got.ch[2][100] = std::numeric_limits<float>::quiet_NaN();
    // The tolerance is deliberately wide: the test passes only because compare turns NaN into an
    // infinite difference.
    orv_oracle::Report r = orv_oracle::compare(ref, got, 1.0, "nan");
    EXPECT_FALSE(r.ok) << r.text;
    EXPECT_EQ(r.worst_channel, 2);
    EXPECT_EQ(r.worst_frame, 100u);
}

TEST(OracleCompare, LengthAndChannelCountMismatchesFail) {
    Pcm ref = load(kThreeChannels);
    Pcm longer = ref, fewer = ref;
    // The common frames stay identical, so no sample is bad and the length alone must cause the
    // failure. The lag search does not run, hence the expected 0 below.
    for (auto& c : longer.ch) c.push_back(0.0f);
    fewer.ch.pop_back();
    // channels is stored apart from ch, so both have to change together.
    fewer.channels = 2;
    orv_oracle::Report a = orv_oracle::compare(ref, longer, kTol, "longer");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.got_frames, ref.frames() + 1);
    EXPECT_EQ(a.best_lag, 0);
    EXPECT_NE(a.text.find("frames ref=" + std::to_string(ref.frames())), std::string::npos) << a.text;
    orv_oracle::Report b = orv_oracle::compare(ref, fewer, kTol, "fewer");
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.text.find("channels ref=3 got=2"), std::string::npos) << b.text;
}

// ov_read's 16-bit output is the float output scaled by 32768, rounded and
// clipped; checks the s16 path's byte order and sign handling.
TEST(OracleDecode, S16AndFloatPathsAgree) {
    for (const char* rel : {kThreeChannels, "oggenc/q10_mix_st44.ogg", "oggenc/rate8000_st.ogg"}) {
        const auto bytes = orv_oracle::read_file(orv_oracle::default_corpus_dir() + "/" + rel);
        ASSERT_FALSE(bytes.empty()) << rel;
        Pcm f;
        std::vector<int16_t> s16;
        int channels = 0;
        std::string err;
        ASSERT_TRUE(orv_oracle::decode_float(bytes, f, &err)) << err;
        ASSERT_TRUE(orv_oracle::decode_s16(bytes, s16, channels, &err)) << err;
        Pcm clipped = f;
        // Float output may exceed full scale while 16-bit output saturates, so the float side is
        // clipped to the same range, -1 to 32767/32768.
        for (auto& c : clipped.ch)
            for (float& x : c) x = std::fmax(-1.0f, std::fmin(32767.0f / 32768.0f, x));
        // Slightly more than one 16-bit step: rounding differences pass, while swapped bytes or a
        // lost sign would be far outside.
        orv_oracle::Report r = orv_oracle::compare(clipped, orv_oracle::from_s16(s16, channels, f.rate), 1.01 / 32768, rel);
        EXPECT_TRUE(r.ok) << r.text;
    }
}

TEST(OracleDecode, GarbageIsRejectedWithAReason) {
    Pcm p;
    std::string err;
    // A run of 0x55 bytes contains no Ogg page marker, so the open itself fails and the message
    // comes from that step.
    EXPECT_FALSE(orv_oracle::decode_float(std::vector<uint8_t>(5000, 0x55), p, &err));
    EXPECT_NE(err.find("ov_open_callbacks"), std::string::npos) << err;
    EXPECT_FALSE(orv_oracle::decode_float_file("/nonexistent/x.ogg", p, &err));
}

}  // namespace
