// The inverse MDCT against its defining sum, its fused sweeps against the
// single steps, the transform with the overlap-add fused in against the steps
// and the overlap-add written plainly, the SSE sweeps against their scalar
// twins, and the overlap-add's mixing, slope choice and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "host_imports.h"
#include "imdct_single_steps.h"
#include "vorbis/dsp/imdct_kernels.h"
#include "vorbis/dsp/overlap_kernels.h"
#include "vorbis/dsp/residue_kernels.h"
#include "vorbis/synthesis/imdct.h"
#include "vorbis/synthesis/overlap_add.h"
#include "vorbis/setup/transform_tables.h"
#include "vorbis/record/decoder.h"

namespace {

// A decoder in host allocator mode holding the tables of one or two sizes,
// with a 16-byte aligned scratch of the transform's size.
struct Tables {
    VorbisDecoder* d;
    std::vector<float> scratch;
    Tables(int n0, int n1) : scratch(static_cast<size_t>(n1 / 2 + 3)) {
        d = decoder_open(nullptr, 0, nullptr, 0);
        d->setup.blocksize_0 = n0;
        d->setup.blocksize_1 = n1;
        float* s = scratch.data();
        while (reinterpret_cast<uintptr_t>(s) & 15) ++s;
        d->synthesis.scratch = s;
        d->synthesis.scratch_floats = n1 / 2;
        EXPECT_EQ(make_transform_tables(d, 0, n0), 1);
        EXPECT_EQ(make_transform_tables(d, 1, n1), 1);
    }
    ~Tables() {
        decoder_close(d);
        ZOR_mem_free_lock(d);
    }
    ImdctTables of(int b) const {
        return transform_tables_of(d, b);
    }
};


struct AlignedBuf {
    std::vector<float> raw;
    float* p;
    explicit AlignedBuf(size_t n) : raw(n + 8, 0.0f) {
        p = raw.data();
        while (reinterpret_cast<uintptr_t>(p) & 15) ++p;
    }
};

// The largest error against the double-precision sum allowed at each block
// size, on a fixed random input: a faster transform may not be less accurate
// than these.
TEST(Imdct, MatchesTheDefiningSumWithinItsBoundAtEveryBlockSize) {
    struct Bound {
        int n;
        double worst;
    };
    const Bound bounds[] = {{64, 6.882e-07},   {128, 1.377e-06},  {256, 2.248e-06},  {512, 3.988e-06},
                            {1024, 5.707e-06}, {2048, 1.101e-05}, {4096, 1.895e-05}, {8192, 2.809e-05}};
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Bound& b : bounds) {
        const int n = b.n;
        Tables t(n, n);
        AlignedBuf x(static_cast<size_t>(n));
        std::vector<double> X(static_cast<size_t>(n / 2));
        for (int k = 0; k < n / 2; ++k) X[static_cast<size_t>(k)] = x.p[k] = u(rng);
        imdct_transform(x.p, t.d, n, 1);
        double worst = 0;
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < n; ++i) {
            double y = 0;
            for (int k = 0; k < n / 2; ++k)
                y += X[static_cast<size_t>(k)] * std::cos(2 * pi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
            worst = std::max(worst, std::fabs(y - x.p[i]));
        }
        EXPECT_LE(worst, b.worst) << "n " << n;
    }
}

TEST(Imdct, ZeroSpectrumGivesZeroBlock) {
    Tables t(256, 2048);
    for (int b : {0, 1}) {
        const int n = b ? 2048 : 256;
        AlignedBuf x(static_cast<size_t>(n));
        for (int i = n / 2; i < n; ++i) x.p[i] = 5.0f;
        imdct_transform(x.p, t.d, n, b);
        for (int i = 0; i < n; ++i) ASSERT_EQ(x.p[i], 0.0f) << i;
    }
}

// The decoder runs fused sweeps (prerotation with the first butterfly, passes
// in pairs, the last pass with bit reverse, postrotation and unfold); each
// must give exactly what the single steps give, and so must the whole
// transform.
TEST(Imdct, FusedSweepsEqualTheSingleSteps) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n = 64; n <= 8192; n *= 2) {
        Tables t(n, n);
        const ImdctTables tb = t.of(0);
        const size_t N = static_cast<size_t>(n), H = N / 2;
        AlignedBuf x0(N), a(N), b(N), za(H), zb(H), zc(H);
        auto same = [&](const float* p, const float* q, size_t count, const char* what) {
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(p[i], q[i]) << what << " n " << n << " at " << i;
        };
        for (size_t i = 0; i < N; ++i) x0.p[i] = a.p[i] = u(rng);
        ImdctSteps::prerotate(a.p, za.p, tb.Ta, n);
        ImdctSteps::first_butterfly(za.p, a.p, tb.Ta, n);
        ImdctScalar::prerotate_butterfly(x0.p, zb.p, tb.Ta, n);
        same(a.p, zb.p, H, "prerotate + first butterfly");
        int lg = 0;
        while ((1 << lg) < n) ++lg;
        for (int l = 0; l + 1 < lg - 6; ++l) {
            for (size_t i = 0; i < H; ++i) a.p[i] = b.p[i] = u(rng);
            ImdctScalar::pass_columns(a.p, n, l, tb.Ta);
            ImdctScalar::pass_columns(a.p, n, l + 1, tb.Ta);
            ImdctScalar::pass_columns_pair(b.p, n, l, tb.Ta);
            same(a.p, b.p, H, "pass pair");
        }
        for (size_t i = 0; i < H; ++i) za.p[i] = zb.p[i] = u(rng);
        ImdctSteps::quarter_pass(za.p, n);
        ImdctSteps::bitrev(za.p, zc.p, tb.R, n);
        ImdctSteps::postrotate(zc.p, tb.Tc, n);
        ImdctSteps::unfold(zc.p, a.p, tb.Tb, n);
        ImdctScalar::unfold_rotated(zb.p, b.p, tb.R, tb.Tc, tb.Tb, n);
        same(a.p, b.p, N, "last pass + bit reverse + postrotate + unfold");
        for (size_t i = 0; i < H; ++i) a.p[i] = b.p[i] = u(rng);
        ImdctSteps::run(a.p, za.p, tb, n);
        imdct_run<ImdctScalar>(b.p, zb.p, tb, n);
        same(a.p, b.p, N, "whole transform");
    }
}

// The transform with the overlap-add fused in must give what the single
// steps give followed by the overlap-add written plainly: the finished half
// block W[j] + tail[j] W[h - 1 - j], the block's second half as the next
// tail. Both through the scalar sweeps and through the decoder's own choice
// of kernels, at every block size, with a tail mirrored about its centre, as
// a whole block leaves it, and one of plain noise, as a mix across
// mismatched windows can leave it.
TEST(Imdct, MixedTransformEqualsTheStepsThenTheOverlapAdd) {
    std::mt19937 rng(14);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n = 64; n <= 8192; n *= 2) {
        Tables t(n, n);
        const ImdctTables tb = t.of(1);
        const float* W = t.d->setup.window_slope[1];
        const size_t N = static_cast<size_t>(n), H = N / 2;
        AlignedBuf spectrum(H), ref(N), z(H), tail(H), x(N), mixed_tail(H);
        for (size_t i = 0; i < H; ++i) spectrum.p[i] = u(rng);
        for (int shape = 0; shape < 2; ++shape) {
            std::vector<float> prev(H);
            for (size_t i = 0; i < H; ++i) prev[i] = shape ? u(rng) : 0.0f;
            if (!shape)  // a tail as a block leaves it: mirrored about its centre
                for (size_t i = 0; i < H / 2; ++i) prev[i] = prev[H - 1 - i] = u(rng);
            memcpy(ref.p, spectrum.p, H * sizeof(float));
            ImdctSteps::run(ref.p, z.p, tb, n);
            std::vector<float> want(H);
            for (size_t j = 0; j < H; ++j) want[j] = ref.p[j] * W[j] + prev[j] * W[H - 1 - j];
            for (int kernels = 0; kernels < 2; ++kernels) {
                for (size_t i = 0; i < N; ++i) x.p[i] = i < H ? spectrum.p[i] : 3.0f;
                memcpy(tail.p, prev.data(), H * sizeof(float));
                if (kernels)
                    imdct_transform_mixed(x.p, tail.p, W, t.d, n, 1);
                else
                    imdct_run_mixed<ImdctScalar>(x.p, z.p, tail.p, W, tb, n);
                for (size_t j = 0; j < H; ++j) {
                    ASSERT_EQ(x.p[j], want[j]) << "n " << n << " kernels " << kernels << " output " << j;
                    ASSERT_EQ(tail.p[j], ref.p[H + j]) << "n " << n << " kernels " << kernels << " tail " << j;
                    ASSERT_EQ(x.p[H + j], 3.0f) << "the second half is not written";
                }
            }
        }
    }
}

#if ORV_DSP_SSE
TEST(Imdct, SseSweepsAgreeWithTheirScalarTwins) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n = 64; n <= 8192; n *= 2) {
        Tables t(n, n);
        const ImdctTables tb = t.of(0);
        AlignedBuf a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), za(static_cast<size_t>(n / 2)),
            zb(static_cast<size_t>(n / 2));
        auto fill = [&] {
            for (int i = 0; i < n; ++i) a.p[i] = b.p[i] = u(rng);
            for (int i = 0; i < n / 2; ++i) za.p[i] = zb.p[i] = u(rng);
        };
        auto same = [&](const float* p, const float* q, int count, const char* what) {
            for (int i = 0; i < count; ++i) ASSERT_EQ(p[i], q[i]) << what << " n " << n << " at " << i;
        };
        fill();
        ImdctScalar::prerotate_butterfly(a.p, za.p, tb.Ta, n);
        ImdctSse::prerotate_butterfly(b.p, zb.p, tb.Ta, n);
        same(za.p, zb.p, n / 2, "prerotate + first butterfly");
        int lg = 0;
        while ((1 << lg) < n) ++lg;
        for (int l = 0; l < lg - 6; ++l) {
            fill();
            ImdctScalar::pass_columns(a.p, n, l, tb.Ta);
            ImdctSse::pass_columns(b.p, n, l, tb.Ta);
            same(a.p, b.p, n / 2, "column pass");
            if (l + 1 < lg - 6) {
                fill();
                ImdctScalar::pass_columns_pair(a.p, n, l, tb.Ta);
                ImdctSse::pass_columns_pair(b.p, n, l, tb.Ta);
                same(a.p, b.p, n / 2, "pass pair");
            }
        }
        fill();
        ImdctScalar::merged_sweep(a.p, n, tb.Ta[n / 8]);
        ImdctSse::merged_sweep(b.p, n, tb.Ta[n / 8]);
        same(a.p, b.p, n / 2, "merged sweep");
        fill();
        ImdctScalar::unfold_rotated(za.p, a.p, tb.R, tb.Tc, tb.Tb, n);
        ImdctSse::unfold_rotated(zb.p, b.p, tb.R, tb.Tc, tb.Tb, n);
        same(a.p, b.p, n, "last pass + bit reverse + postrotate + unfold");
        fill();
        imdct_run<ImdctScalar>(a.p, za.p, tb, n);
        imdct_run<ImdctSse>(b.p, zb.p, tb, n);
        same(a.p, b.p, n, "whole transform");
    }
}

TEST(OverlapKernels, SseAgreesWithScalar) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int len : {16, 32, 128, 4096}) {
        AlignedBuf a(static_cast<size_t>(len)), b(static_cast<size_t>(len)), p(static_cast<size_t>(len)),
            w(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i) a.p[i] = b.p[i] = u(rng), p.p[i] = u(rng), w.p[i] = u(rng);
        overlap_mix_scalar(a.p, p.p, w.p, len);
        overlap_mix_sse(b.p, p.p, w.p, len);
        for (int i = 0; i < len; ++i) ASSERT_EQ(a.p[i], b.p[i]) << i;
    }
    AlignedBuf src(64), x(32), y(32), x2(32), y2(32);
    for (int i = 0; i < 64; ++i) src.p[i] = static_cast<float>(i);
    deinterleave2_sse(src.p, x.p, y.p, 32);
    deinterleave2_scalar(src.p, x2.p, y2.p, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(x.p[i], static_cast<float>(2 * i));
        EXPECT_EQ(y.p[i], static_cast<float>(2 * i + 1));
        EXPECT_EQ(x2.p[i], x.p[i]);
        EXPECT_EQ(y2.p[i], y.p[i]);
    }
}
#endif

// Channel buffers for overlap-add tests, sized as setup sizes them.
struct Overlap {
    Tables t;
    std::vector<AlignedBuf> work, tail;
    Overlap(int n0, int n1, int ch) : t(n0, n1) {
        t.d->setup.audio_channels = ch;
        for (int c = 0; c < ch; ++c) {
            work.emplace_back(static_cast<size_t>(n1 + 32));
            tail.emplace_back(static_cast<size_t>(n1 / 2 + 32));
            t.d->synthesis.channel_work[c] = work.back().p;
            t.d->synthesis.overlap_buf[c] = tail.back().p;
        }
    }
    void fill(float v) {
        for (auto& w : work)
            for (int i = 0; i < t.d->setup.blocksize_1; ++i) w.p[i] = v;
    }
};

TEST(OverlapAdd, FirstBlockPrimesThenMixesWithTheRightSlope) {
    struct Case {
        int n0, n1;
        int first_len, first_right;    // first block (primes)
        int left, right, len;          // second block
        int slope;                     // table expected for the mix
    };
    const Case cases[] = {
        {256, 2048, 1600, 1472, 0, 128, 256, 0},     // long (next short) then short: short slope
        {256, 2048, 2048, 1024, 0, 1024, 2048, 1},   // long then long: long slope
        {256, 256, 256, 128, 0, 128, 256, 0},        // equal sizes use table 0
        {64, 8192, 256 / 4 + 0, 32, 0, 32, 64, 0},   // short then short
    };
    for (const Case& c : cases) {
        Overlap o(c.n0, c.n1, 2);
        VorbisDecoder* d = o.t.d;
        o.fill(1.0f);
        EXPECT_EQ(overlap_add(d, c.first_len, 0, c.first_right), 0) << "the first block only primes";
        EXPECT_EQ(d->synthesis.overlap_len, c.first_len - c.first_right);
        const int ol = d->synthesis.overlap_len;
        o.fill(1.0f);
        EXPECT_EQ(overlap_add(d, c.len, c.left, c.right), c.right - c.left);
        const float* W = d->setup.window_slope[c.slope];
        for (int j = 0; j < ol; ++j)
            ASSERT_EQ(o.work[1].p[c.left + j], 1.0f * W[j] + 1.0f * W[ol - 1 - j]) << j;
        // Power complementary slopes: the mix of two constant blocks is flat.
        for (int j = 0; j < ol; ++j) {
            const float a = W[j], b = W[ol - 1 - j];
            ASSERT_NEAR(a * a + b * b, 1.0f, 1e-6f);
        }
    }
}

TEST(OverlapAdd, TruncatedFinalFrameThenAnotherBlock) {
    Overlap o(256, 2048, 1);
    VorbisDecoder* d = o.t.d;
    o.fill(0.5f);
    overlap_add(d, 256, 0, 128);
    // Final frame trimmed below its right window start: len - left samples.
    EXPECT_EQ(overlap_add(d, 100, 0, 128), 100);
    EXPECT_LE(d->synthesis.overlap_len, 0);
    o.fill(0.25f);
    // A later block mixes nothing and returns its own count.
    EXPECT_EQ(overlap_add(d, 256, 0, 128), 128);
    EXPECT_EQ(o.work[0].p[0], 0.25f);
}

TEST(OverlapAdd, TailMatchingNoBlockSizeReadsInsideTheTables) {
    // A final frame cut between its right window start and end leaves a tail
    // of no block size; the mix takes the shortest slope covering it.
    Overlap o(256, 2048, 1);
    VorbisDecoder* d = o.t.d;
    o.fill(1.0f);
    overlap_add(d, 1600, 448, 1472);
    EXPECT_EQ(overlap_add(d, 1472 + 50, 0, 1472), 1472);  // tail of 50
    EXPECT_EQ(d->synthesis.overlap_len, 50);
    o.fill(1.0f);
    EXPECT_EQ(overlap_add(d, 256, 0, 128), 128);
    const float* W = d->setup.window_slope[0];
    for (int j = 0; j < 50; ++j) ASSERT_EQ(o.work[0].p[j], W[j] + W[49 - j]);
    overlap_add(d, 1472 + 200, 0, 1472);  // tail of 200 > 128: the long slope
    o.fill(1.0f);
    overlap_add(d, 256, 0, 128);
    const float* W1 = d->setup.window_slope[1];
    for (int j = 0; j < 200; ++j) ASSERT_EQ(o.work[0].p[j], W1[j] + W1[199 - j]);
}

}  // namespace
