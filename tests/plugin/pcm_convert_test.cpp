// Conversion of decoded float frames to 16-bit PCM: both rounding rules, the
// alignment split between single samples and block routines, channel order
// and byte accounting (the block kernels against their twins: tests/dsp/).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "minivor.h"
#include "orvel32_control.h"
#include "pcm_convert.h"
#include "stream_records.h"

namespace {

constexpr float kMarker = 0.99999f;  // 32766 by the single-sample rule, 32767 in a block
constexpr uint32_t kSimd = ORV_FEATURE_SSE2, kNoSimd = 0;

int16_t at(const uint8_t *p, size_t sample) {
    int16_t v;
    memcpy(&v, p + 2 * sample, 2);
    return v;
}

// One stream record with a frame of per-channel float samples, converted into
// a destination placed at a chosen address remainder modulo 16; the frame's
// place in the byte stream (frame_phase) is set apart from that address.
struct Frame {
    std::unique_ptr<CodecStream> stream{new CodecStream()};
    StreamGlue glue{};
    std::vector<std::vector<float>> samples;
    std::vector<float *> outputs;
    alignas(16) uint8_t dest[2 * 16 * 64 + 64];

    Frame(int channels, int frames, float fill = 0.0f) : samples(channels, std::vector<float>(frames, fill)) {
        stream->glue = &glue;
        stream->channels = channels;
        stream->sample_frame_bytes = channels * 2;
        for (auto &c : samples) outputs.push_back(c.data());
        glue.frame_outputs = outputs.data();
        glue.frame_samples = frames;
        glue.frame_pending_bytes = frames * channels * 2;
        memset(dest, 0x5A, sizeof dest);
    }
    uint8_t *at_remainder(unsigned rem) { return dest + 16 + rem; }
    void restart(int phase) {
        glue.frame_phase = phase;
        glue.frame_pending_bytes += glue.frame_done_bytes;
        glue.frame_done_bytes = 0;
    }
    int32_t convert(int32_t count, uint8_t *to) { return convert_frame_pcm(stream.get(), count, to); }
};

class PcmConvert : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        orvel32_reset();
        orvel32_set_mmx(GetParam());
    }
    void TearDown() override { orvel32_reset(); }
};

struct Split {
    int channels;
    unsigned remainder;  // the frame's place in the byte stream modulo 16
    int frames;
    int prologue, block, tail;  // in sample frames
};

// Alignment cases, including places the prologue cannot bring to a 16-byte
// boundary (odd for mono, not a multiple of 4 for stereo): those get the
// scalar block routine, so the pattern is the same with or without SIMD. The
// destination address does not matter: each case is converted at several.
const Split kSplits[] = {
    {1, 0, 20, 0, 16, 4},  {1, 6, 20, 5, 8, 7},  {2, 8, 10, 2, 8, 0},  {1, 6, 3, 3, 0, 0},
    {2, 0, 7, 0, 4, 3},    {1, 1, 20, 8, 8, 4},  {1, 15, 30, 1, 24, 5}, {2, 2, 13, 4, 8, 1},
    {2, 6, 9, 3, 4, 2},    {2, 12, 4, 1, 0, 3},
};

TEST_P(PcmConvert, StreamPlaceDecidesWhichRuleEachSampleGets) {
    for (const Split &c : kSplits)
      for (const unsigned address : {c.remainder, 0u, 1u, 4u, 10u}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, place = " << c.remainder << " mod 16, "
                                        << c.frames << " frames, address = " << address << " mod 16");
        Frame f(c.channels, c.frames, kMarker);
        f.restart(static_cast<int>(c.remainder));
        uint8_t *to = f.at_remainder(address);
        const int32_t mmx_before = orvel32_mmx_calls();
        const int32_t bytes = c.frames * c.channels * 2;
        ASSERT_EQ(f.convert(bytes, to), bytes);
        for (int s = 0; s < c.frames * c.channels; ++s) {
            const int frame = s / c.channels;
            const bool in_block = frame >= c.prologue && frame < c.prologue + c.block;
            ASSERT_EQ(at(to, s), in_block ? 32767 : 32766) << "sample " << s;
        }
        EXPECT_EQ(at(to, c.frames * c.channels), 0x5A5A) << "wrote past the frame";
        EXPECT_EQ(to[-1], 0x5A) << "wrote before the destination";
        EXPECT_EQ(orvel32_mmx_calls() - mmx_before, c.block > 0 ? 1 : 0);
    }
}

struct Value {
    float x;
    int16_t single, block;
};

const Value kValues[] = {
    {kMarker, 32766, 32767},
    {1.5f, 32767, 32767},
    {-1.5f, -32768, -32768},
    {1.0f, 32767, 32767},
    {-1.0f, -32767, -32767},
    {0.5f, 16383, 16384},    // 16383.5: truncated, or rounded to even
    {-0.5f, -16383, -16384},
    {0.0f, 0, 0},
    {std::numeric_limits<float>::quiet_NaN(), -32768, -32768},
    {-std::numeric_limits<float>::quiet_NaN(), -32768, -32768},
    // However far beyond the range, a value clamps to the nearer limit (a
    // float-to-int conversion alone would wrap from 2^31 on, x >= 65538).
    {65536.0f, 32767, 32767},
    {65538.0f, 32767, 32767},
    {-65538.0f, -32768, -32768},
    {1.0e6f, 32767, 32767},
    {-1.0e6f, -32768, -32768},
    {std::numeric_limits<float>::max(), 32767, 32767},
    {std::numeric_limits<float>::infinity(), 32767, 32767},
    {-std::numeric_limits<float>::infinity(), -32768, -32768},
};

// The block rule against a plain model: the exact product rounded with the
// default rounding mode (to nearest, ties to even), then clamped. Random
// values near full scale and every tie between -32768.5 and 32767.5.
TEST(PcmBlockRule, MatchesRoundingTheExactProduct) {
    auto model = [](float x) {
        const double r = nearbyint(static_cast<double>(x) * 32767.0);
        return static_cast<int16_t>(r > 32767.0 ? 32767 : r < -32768.0 ? -32768 : r);
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.01f, 1.01f);
    for (int i = 0; i < 200000; ++i) {
        const float x = dist(rng);
        ASSERT_EQ(convert_block_sample(x), model(x)) << x;
    }
    for (int k = -32769; k <= 32767; ++k) {
        // (k + 0.5) / 32767 rarely lands exactly on a tie in float; test the
        // neighbours of the nearest float too.
        const float x = static_cast<float>((k + 0.5) / 32767.0);
        for (const float y : {nextafterf(x, -2.0f), x, nextafterf(x, 2.0f)}) ASSERT_EQ(convert_block_sample(y), model(y)) << y;
    }
}

TEST_P(PcmConvert, EveryPathAppliesItsRuleToEdgeValues) {
    for (const Value &v : kValues) {
        SCOPED_TRACE(testing::Message() << "x = " << v.x);
        EXPECT_EQ(convert_single_sample(v.x), v.single);
        EXPECT_EQ(convert_block_sample(v.x), v.block);

        // Through the frame converter: mono at ≡ 6 mod 16 gives prologue,
        // block and tail samples; 3 and 7 channels take the interleave path.
        for (int channels : {1, 2, 3, 7}) {
            Frame f(channels, 20, v.x);
            f.restart(6);
            uint8_t *to = f.at_remainder(6);
            f.convert(20 * channels * 2, to);
            for (int s = 0; s < 20 * channels; ++s) {
                const int frame = s / channels;
                const bool in_block = (channels == 1 && frame >= 5 && frame < 13) ||
                                      (channels == 2 && frame >= 3 && frame < 19);
                ASSERT_EQ(at(to, s), in_block ? v.block : v.single) << channels << " ch, sample " << s;
            }
        }
    }
}

TEST(PcmChannelOrder, DecoderChannelsLandInTheirOutputSlots) {
    // Output slot s holds decoder channel source[s].
    const std::vector<std::vector<int>> kOrder = {
        {0, 2, 1},                                              // L C R -> L R C
        {0, 1, 2, 3},                                           // unchanged
        {0, 2, 1, 3, 4},                                        // L C R RL RR -> L R C RL RR
        {0, 2, 1, 5, 3, 4},                                     // L C R RL RR LFE -> L R C LFE RL RR
        {0, 1, 2, 3, 4, 5, 6},                                  // 7: unchanged
        {0, 1, 2, 3, 4, 5, 6, 7},                               // 8: unchanged
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}  // 16: unchanged
    };
    for (const auto &source : kOrder) {
        const int channels = static_cast<int>(source.size());
        SCOPED_TRACE(testing::Message() << channels << " channels");
        Frame f(channels, 5);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < 5; ++s) f.samples[c][s] = static_cast<float>(100 * (c + 1) + s) / 32767.0f;
        uint8_t *to = f.at_remainder(2);
        ASSERT_EQ(f.convert(5 * channels * 2, to), 5 * channels * 2);
        for (int s = 0; s < 5; ++s)
            for (int slot = 0; slot < channels; ++slot)
                ASSERT_EQ(at(to, static_cast<size_t>(s * channels + slot)), 100 * (source[slot] + 1) + s)
                    << "frame " << s << " slot " << slot;
    }
}

TEST(PcmAccounting, CountIsClippedToPendingAndPartFramesCarryOver) {
    Frame f(2, 6);
    for (int s = 0; s < 6; ++s) {
        f.samples[0][s] = static_cast<float>(s + 1) / 32767.0f;
        f.samples[1][s] = static_cast<float>(-(s + 1)) / 32767.0f;
    }
    uint8_t *to = f.at_remainder(0);
    // 10 bytes = 2.5 frames: the last two bytes are the left sample of frame 2.
    EXPECT_EQ(f.convert(10, to), 10);
    EXPECT_EQ(at(to, 0), 1);
    EXPECT_EQ(at(to, 1), -1);
    EXPECT_EQ(at(to, 3), -2);
    EXPECT_EQ(at(to, 4), 3);
    EXPECT_EQ(to[10], 0x5A);
    EXPECT_EQ(f.glue.frame_done_bytes, 10);
    EXPECT_EQ(f.glue.frame_pending_bytes, 14);
    // The next conversion resumes with frame 2's right sample; asking for more
    // than is pending converts and accounts only what is pending.
    uint8_t *next = f.at_remainder(0) + 64;
    EXPECT_EQ(f.convert(1000, next), 14);
    EXPECT_EQ(at(next, 0), -3);
    EXPECT_EQ(at(next, 1), 4);
    EXPECT_EQ(at(next, 5), 6);
    EXPECT_EQ(at(next, 6), -6);
    EXPECT_EQ(next[14], 0x5A);
    EXPECT_EQ(f.glue.frame_pending_bytes, 0);
    EXPECT_EQ(f.glue.frame_done_bytes, 24);
    EXPECT_EQ(f.convert(4, next), 0);
}

// A frame converted in pieces of any size, each at any address, gives the
// bytes of the whole conversion: pieces that end inside a sample frame, inside
// a block step or in the prologue included, on the scalar and SIMD paths.
TEST_P(PcmConvert, PiecesOfAnySizeAndAddressGiveTheWholeFramesBytes) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.05f, 1.05f);
    const std::vector<std::vector<int32_t>> kPieces = {{1}, {5}, {7}, {3, 13}, {4096}, {4099}, {17, 2, 33}};
    for (int channels : {1, 2, 3, 5, 6, 8, 16}) {
        for (int phase : {0, 2, 4, 6, 12}) {
            const int frames = 61;
            Frame f(channels, frames);
            for (auto &c : f.samples)
                for (auto &x : c) x = (rng() & 1) ? kMarker : dist(rng);
            const int32_t bytes = frames * channels * 2;
            f.restart(phase);
            std::vector<uint8_t> whole(static_cast<size_t>(bytes));
            ASSERT_EQ(f.convert(bytes, whole.data()), bytes);
            for (const auto &pieces : kPieces) {
                SCOPED_TRACE(testing::Message() << channels << " ch, place " << phase << ", pieces of " << pieces[0]);
                f.restart(phase);
                std::vector<uint8_t> joined;
                alignas(16) uint8_t buf[16 * 4 + 4099 + 16];
                for (size_t i = 0; f.glue.frame_pending_bytes > 0; ++i) {
                    uint8_t *to = buf + (i * 7) % 16;
                    const int32_t want = pieces[i % pieces.size()];
                    const int32_t got = f.convert(want, to);
                    ASSERT_EQ(got, std::min(want, bytes - static_cast<int32_t>(joined.size())));
                    joined.insert(joined.end(), to, to + got);
                }
                ASSERT_EQ(joined, whole);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FeatureBits, PcmConvert, ::testing::Values(kSimd, kNoSimd),
                         [](const ::testing::TestParamInfo<uint32_t> &i) {
                             return i.param ? std::string("Sse2") : std::string("Scalar");
                         });

}  // namespace
