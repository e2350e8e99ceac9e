// Every SIMD kernel beside its scalar twin (or, for the AVX passes, beside the
// SSE kernel it widens): the same input must give the same bits. Each pair is
// also timed and the figures printed; nothing is asserted about speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "host_imports.h"
#include "pcm_convert.h"
#include "vorbis/dsp/coupling_kernels.h"
#include "vorbis/dsp/crc_kernels.h"
#include "vorbis/dsp/floor_kernels.h"
#include "vorbis/dsp/imdct_avx_kernels.h"
#include "vorbis/dsp/imdct_kernels.h"
#include "vorbis/dsp/overlap_kernels.h"
#include "vorbis/dsp/pcm_block_kernels.h"
#include "vorbis/dsp/pcm_kernels.h"
#include "vorbis/dsp/residue_kernels.h"
#include "vorbis/dsp/table_trig.h"
#include "vorbis/synthesis/imdct.h"
#include "vorbis/setup/transform_tables.h"
#include "vorbis/record/decoder.h"

namespace {

struct Aligned {
    std::vector<float> raw;
    float *p;
    explicit Aligned(size_t n) : raw(n + 16, 0.0f) {
        p = raw.data();
        while (reinterpret_cast<uintptr_t>(p) & 31) ++p;
    }
};

std::vector<float> noise(size_t n, uint32_t seed, float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    std::vector<float> v(n);
    for (auto &x : v) x = u(rng);
    return v;
}

bool same_bits(const float *a, const float *b, size_t n) { return memcmp(a, b, n * sizeof(float)) == 0; }

template <typename F>
double ns_per_call(F f) {
    const int reps = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void report(const char *kernel, int n, double twin_ns, double simd_ns) {
    printf("  %-26s n %5d   twin %9.0f ns   simd %9.0f ns   %5.2fx\n", kernel, n, twin_ns, simd_ns, twin_ns / simd_ns);
}

struct Tables {
    VorbisDecoder *d;
    explicit Tables(int n) {
        d = decoder_open(nullptr, 0, nullptr, 0);
        d->setup.blocksize_0 = d->setup.blocksize_1 = n;
        EXPECT_EQ(make_transform_tables(d, 1, n), 1);
    }
    ~Tables() {
        decoder_close(d);
        ZOR_mem_free_lock(d);
    }
    ImdctTables get() const {
        return transform_tables_of(d, 1);
    }
};

#if ORV_DSP_SSE
// The whole transform, SSE against the scalar twin (equal values: the twins
// may differ only in the sign of a zero), and where the processor has AVX the
// AVX pass pairs against the SSE ones and the whole AVX transform against the
// SSE transform, bit for bit, at every block size: so its error against the
// exact sum is the SSE transform's.
TEST(TwinKernels, InverseMdctEveryBlockSize) {
    for (int n = 64; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        Tables t(n);
        const ImdctTables tab = t.get();
        const std::vector<float> in = noise(static_cast<size_t>(n / 2), static_cast<uint32_t>(n));
        Aligned a(n), b(n), za(n / 2), zb(n / 2);
        auto run = [&](auto kernels, Aligned &x, Aligned &z) {
            memcpy(x.p, in.data(), sizeof(float) * in.size());
            imdct_run<decltype(kernels)>(x.p, z.p, tab, n);
        };
        run(ImdctScalar{}, a, za);
        run(ImdctSse{}, b, zb);
        for (int i = 0; i < n; ++i) ASSERT_EQ(a.p[i], b.p[i]) << i;
        report("imdct sse / scalar", n, ns_per_call([&] { run(ImdctScalar{}, a, za); }),
               ns_per_call([&] { run(ImdctSse{}, b, zb); }));
#if ORV_DSP_AVX
        if (!avx_usable()) continue;
        Aligned c(n), zc(n / 2);
        run(ImdctSseAvx{}, c, zc);
        ASSERT_TRUE(same_bits(b.p, c.p, static_cast<size_t>(n)));
        report("imdct avx / sse", n, ns_per_call([&] { run(ImdctSse{}, b, zb); }),
               ns_per_call([&] { run(ImdctSseAvx{}, c, zc); }));
        int lg = 0;
        while ((1 << lg) < n) ++lg;
        for (int l = 0; l + 1 < lg - 6; ++l) {
            const std::vector<float> v = noise(static_cast<size_t>(n / 2), 77u + static_cast<uint32_t>(l));
            memcpy(zb.p, v.data(), sizeof(float) * v.size());
            memcpy(zc.p, v.data(), sizeof(float) * v.size());
            ImdctSse::pass_columns_pair(zb.p, n, l, tab.Ta);
            ImdctAvx::pass_columns_pair(zc.p, n, l, tab.Ta);
            ASSERT_TRUE(same_bits(zb.p, zc.p, static_cast<size_t>(n / 2))) << "pass pair " << l;
            if (l == 0) {  // and from the first pass pair's rows
                memcpy(zc.p, v.data(), sizeof(float) * v.size());
                ImdctSseAvx::first_pass_pair(zc.p, n, tab);
                ASSERT_TRUE(same_bits(zb.p, zc.p, static_cast<size_t>(n / 2))) << "first pass pair from rows";
            }
        }
        for (int l = 0; l < lg - 6; ++l) {
            const std::vector<float> v = noise(static_cast<size_t>(n / 2), 91u + static_cast<uint32_t>(l));
            memcpy(zb.p, v.data(), sizeof(float) * v.size());
            memcpy(zc.p, v.data(), sizeof(float) * v.size());
            ImdctSse::pass_columns(zb.p, n, l, tab.Ta);
            ImdctAvx::pass_columns(zc.p, n, l, tab.Ta);
            ASSERT_TRUE(same_bits(zb.p, zc.p, static_cast<size_t>(n / 2))) << "pass " << l;
        }
        {
            const std::vector<float> x = noise(static_cast<size_t>(n / 2), 95u);
            memcpy(b.p, x.data(), sizeof(float) * x.size());
            ImdctSse::prerotate_butterfly(b.p, zb.p, tab.Ta, n);
            ImdctAvx::prerotate_butterfly(b.p, zc.p, tab.P, n);
            ASSERT_TRUE(same_bits(zb.p, zc.p, static_cast<size_t>(n / 2))) << "prerotate and first butterfly";
        }
        {
            const std::vector<float> z = noise(static_cast<size_t>(n / 2), 97u);
            memcpy(zb.p, z.data(), sizeof(float) * z.size());
            ImdctSse::unfold_rotated(zb.p, b.p, tab.R, tab.Tc, tab.Tb, n);
            ImdctAvx::unfold_rotated(zb.p, c.p, tab.R, tab.Tc, tab.Tb, n);
            ASSERT_TRUE(same_bits(b.p, c.p, static_cast<size_t>(n))) << "last pass, bit reverse, postrotation and unfold";
        }
        const std::vector<float> v = noise(static_cast<size_t>(n / 2), 93u);
        memcpy(zb.p, v.data(), sizeof(float) * v.size());
        memcpy(zc.p, v.data(), sizeof(float) * v.size());
        ImdctSse::merged_sweep(zb.p, n, tab.Ta[n / 8]);
        ImdctAvx::merged_sweep(zc.p, n, tab.Ta[n / 8]);
        ASSERT_TRUE(same_bits(zb.p, zc.p, static_cast<size_t>(n / 2))) << "merged sweep";
#endif
    }
}

// The last sweep with the overlap-add fused in, at every block size: SSE
// against the scalar twin and AVX against SSE, bit for bit, both in the
// finished half and in the tail it keeps (read and rewritten in place), and
// the second half of the block left as it was; then the whole mixed
// transform, AVX against SSE.
TEST(TwinKernels, UnfoldWithTheOverlapMixedIn) {
    for (int n = 64; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        const int h = n / 2;
        Tables t(n);
        const ImdctTables tab = t.get();
        const std::vector<float> z = noise(static_cast<size_t>(h), 101u + static_cast<uint32_t>(n));
        const std::vector<float> prev = noise(static_cast<size_t>(h), 103u, 2.0f);
        const float *W = t.d->setup.window_slope[1];
        struct Out {
            Aligned x, tail, zs;
            explicit Out(int n) : x(static_cast<size_t>(n)), tail(static_cast<size_t>(n / 2)), zs(static_cast<size_t>(n / 2)) {}
        };
        auto prime = [&](Out &o) {
            for (int i = 0; i < n; ++i) o.x.p[i] = 7.0f;
            memcpy(o.tail.p, prev.data(), sizeof(float) * prev.size());
            memcpy(o.zs.p, z.data(), sizeof(float) * z.size());
        };
        auto same = [&](const Out &a, const Out &b) {
            return same_bits(a.x.p, b.x.p, static_cast<size_t>(n)) && same_bits(a.tail.p, b.tail.p, static_cast<size_t>(h));
        };
        Out a(n), b(n);
        prime(a);
        prime(b);
        ImdctScalar::unfold_mixed(a.zs.p, a.x.p, a.tail.p, W, tab.R, tab.Tc, tab.Tb, n);
        ImdctSse::unfold_mixed(b.zs.p, b.x.p, b.tail.p, W, tab.R, tab.Tc, tab.Tb, n);
        ASSERT_TRUE(same(a, b));
        for (int i = h; i < n; ++i) ASSERT_EQ(a.x.p[i], 7.0f) << i;
        report("unfold_mixed", n,
               ns_per_call([&] { ImdctScalar::unfold_mixed(a.zs.p, a.x.p, a.tail.p, W, tab.R, tab.Tc, tab.Tb, n); }),
               ns_per_call([&] { ImdctSse::unfold_mixed(b.zs.p, b.x.p, b.tail.p, W, tab.R, tab.Tc, tab.Tb, n); }));
#if ORV_DSP_AVX
        if (!avx_usable()) continue;
        Out c(n);
        prime(b);
        prime(c);
        ImdctSse::unfold_mixed(b.zs.p, b.x.p, b.tail.p, W, tab.R, tab.Tc, tab.Tb, n);
        ImdctAvx::unfold_mixed(c.zs.p, c.x.p, c.tail.p, W, tab.R, tab.Tc, tab.Tb, n);
        ASSERT_TRUE(same(b, c));
        report("unfold_mixed avx", n,
               ns_per_call([&] { ImdctSse::unfold_mixed(b.zs.p, b.x.p, b.tail.p, W, tab.R, tab.Tc, tab.Tb, n); }),
               ns_per_call([&] { ImdctAvx::unfold_mixed(c.zs.p, c.x.p, c.tail.p, W, tab.R, tab.Tc, tab.Tb, n); }));
        // The whole mixed transform from a spectrum (at n = 64 one kernel in
        // the AVX set).
        Aligned spectrum(h);
        memcpy(spectrum.p, z.data(), sizeof(float) * z.size());
        prime(b);
        prime(c);
        imdct_run_mixed<ImdctSse>(spectrum.p, b.x.p, b.zs.p, b.tail.p, W, tab, n);
        imdct_run_mixed<ImdctSseAvx>(spectrum.p, c.x.p, c.zs.p, c.tail.p, W, tab, n);
        ASSERT_TRUE(same(b, c)) << "whole mixed transform";
#endif
    }
}

TEST(TwinKernels, CouplingOverlapAndDeinterleave) {
    const int n = 1024;
    {
        // Signs and zeros of both operands in every combination, then noise.
        std::vector<float> m = noise(n, 1), a = noise(n, 2);
        const float edge[] = {0.0f, -0.0f, 1.0f, -1.0f};
        for (int i = 0; i < 16; ++i) m[static_cast<size_t>(i)] = edge[i % 4], a[static_cast<size_t>(i)] = edge[i / 4];
        Aligned m1(n), a1(n), m2(n), a2(n);
        memcpy(m1.p, m.data(), n * 4), memcpy(a1.p, a.data(), n * 4);
        memcpy(m2.p, m.data(), n * 4), memcpy(a2.p, a.data(), n * 4);
        inverse_coupling_scalar(m1.p, a1.p, n);
        inverse_coupling_sse(m2.p, a2.p, n);
        ASSERT_TRUE(same_bits(m1.p, m2.p, n) && same_bits(a1.p, a2.p, n));
        report("inverse_coupling", n, ns_per_call([&] { inverse_coupling_scalar(m1.p, a1.p, n); }),
               ns_per_call([&] { inverse_coupling_sse(m2.p, a2.p, n); }));
#if ORV_DSP_AVX
        if (avx_usable()) {
            Aligned m3(n), a3(n);
            memcpy(m3.p, m.data(), n * 4), memcpy(a3.p, a.data(), n * 4);
            inverse_coupling_avx(m3.p, a3.p, n);
            memcpy(m1.p, m.data(), n * 4), memcpy(a1.p, a.data(), n * 4);
            inverse_coupling_scalar(m1.p, a1.p, n);
            ASSERT_TRUE(same_bits(m1.p, m3.p, n) && same_bits(a1.p, a3.p, n));
            report("inverse_coupling avx", n, ns_per_call([&] { inverse_coupling_sse(m2.p, a2.p, n); }),
                   ns_per_call([&] { inverse_coupling_avx(m3.p, a3.p, n); }));
        }
#endif
    }
    {
        const std::vector<float> w = noise(n, 3), prev = noise(n, 4), cur = noise(n, 5);
        Aligned W(n), P(n), c1(n), c2(n);
        memcpy(W.p, w.data(), n * 4), memcpy(P.p, prev.data(), n * 4);
        memcpy(c1.p, cur.data(), n * 4), memcpy(c2.p, cur.data(), n * 4);
        overlap_mix_scalar(c1.p, P.p, W.p, n);
        overlap_mix_sse(c2.p, P.p, W.p, n);
        ASSERT_TRUE(same_bits(c1.p, c2.p, n));
        report("overlap_mix", n, ns_per_call([&] { overlap_mix_scalar(c1.p, P.p, W.p, n); }),
               ns_per_call([&] { overlap_mix_sse(c2.p, P.p, W.p, n); }));
#if ORV_DSP_AVX
        if (avx_usable()) {
            Aligned c3(n);
            memcpy(c1.p, cur.data(), n * 4), memcpy(c3.p, cur.data(), n * 4);
            overlap_mix_scalar(c1.p, P.p, W.p, n);
            overlap_mix_avx(c3.p, P.p, W.p, n);
            ASSERT_TRUE(same_bits(c1.p, c3.p, n));
            report("overlap_mix avx", n, ns_per_call([&] { overlap_mix_sse(c2.p, P.p, W.p, n); }),
                   ns_per_call([&] { overlap_mix_avx(c3.p, P.p, W.p, n); }));
        }
#endif
    }
    // Every channel count the vector kernels take, and one beyond; every
    // channel wanted, and one absent (dropped).
    for (int ch = 2; ch <= 9; ++ch)
      for (const bool drop : {false, true}) {
        SCOPED_TRACE(testing::Message() << ch << (drop ? " channels, the last dropped" : " channels"));
        const int half = 256;
        const std::vector<float> src = noise(static_cast<size_t>(ch * half), 10u + static_cast<uint32_t>(ch));
        Aligned s(static_cast<size_t>(ch * half));
        memcpy(s.p, src.data(), src.size() * 4);
        std::vector<Aligned> o1, o2;
        for (int c = 0; c < ch; ++c) o1.emplace_back(half), o2.emplace_back(half);
        float *p1[16], *p2[16];
        for (int c = 0; c < ch; ++c) p1[c] = o1[static_cast<size_t>(c)].p, p2[c] = o2[static_cast<size_t>(c)].p;
        if (drop) p1[ch - 1] = p2[ch - 1] = nullptr;
        deinterleave_scalar(s.p, p1, ch, half);
        deinterleave(s.p, p2, ch, half);
        for (int c = 0; c + (drop ? 1 : 0) < ch; ++c) {
            ASSERT_TRUE(same_bits(p1[c], p2[c], half)) << "channel " << c;
            for (int i = 0; i < half; ++i) ASSERT_EQ(p1[c][i], src[static_cast<size_t>(i * ch + c)]);
        }
        report(drop ? "deinterleave, one dropped" : "deinterleave", ch,
               ns_per_call([&] { deinterleave_scalar(s.p, p1, ch, half); }),
               ns_per_call([&] { deinterleave(s.p, p2, ch, half); }));
      }
}

// Code vectors of every dimension with its own SSE loop added at every offset
// (the residue's vectors sit at any float, not only at aligned ones), with
// signed zeros and infinities among the noise; the values past the vector
// must stay untouched.
template <int DIM>
void check_add_vector() {
    SCOPED_TRACE(DIM);
    const int n = 64;
    std::vector<float> out = noise(n + 16, 20u + DIM), v = noise(n + 16, 40u + DIM);
    const float edge[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), -1.0f};
    for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = edge[i % 4], v[static_cast<size_t>(i)] = edge[(i + 1) % 4];
    for (int at = 0; at < 8; ++at) {
        std::vector<float> a = out, b = out;
        add_vector_scalar(a.data() + at, v.data() + (7 - at), DIM);
        add_vector_sse<DIM>(b.data() + at, v.data() + (7 - at));
        ASSERT_TRUE(same_bits(a.data(), b.data(), a.size())) << "offset " << at;
    }
    // Timed as the residue uses them: one vector after another along the output.
    std::vector<float> o1(1024 + 1), o2(1024 + 1);
    const int count = 1024 / DIM;
    report("add_vector", DIM, ns_per_call([&] {
               for (int i = 0; i < count; ++i) add_vector_scalar(o1.data() + 1 + i * DIM, v.data() + i % 8, DIM);
           }),
           ns_per_call([&] {
               for (int i = 0; i < count; ++i) add_vector_sse<DIM>(o2.data() + 1 + i * DIM, v.data() + i % 8);
           }));
}

// The same for a vector of two interleaved channels added into both.
template <int DIM>
void check_add_vector_split() {
    SCOPED_TRACE(DIM);
    const int n = 64;
    std::vector<float> a = noise(n, 60u + DIM), b = noise(n, 70u + DIM), v = noise(n + 16, 80u + DIM);
    const float edge[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), -1.0f};
    for (int i = 0; i < 8; ++i) a[static_cast<size_t>(i)] = edge[i % 4], v[static_cast<size_t>(i)] = edge[(i + 1) % 4];
    for (int at = 0; at < 8; ++at) {
        std::vector<float> a1 = a, b1 = b, a2 = a, b2 = b;
        add_vector_split_scalar(a1.data() + at, b1.data() + (7 - at), v.data() + at, DIM);
        add_vector_split_sse<DIM>(a2.data() + at, b2.data() + (7 - at), v.data() + at);
        ASSERT_TRUE(same_bits(a1.data(), a2.data(), a1.size()) && same_bits(b1.data(), b2.data(), b1.size()))
            << "offset " << at;
        for (int j = 0; j < DIM / 2; ++j) ASSERT_EQ(a1[static_cast<size_t>(at + j)], a[static_cast<size_t>(at + j)] + v[static_cast<size_t>(at + 2 * j)]);
    }
    std::vector<float> a1(1024 + 1), b1(1024 + 1), a2(1024 + 1), b2(1024 + 1);
    const int count = 2048 / DIM;
    report("add_vector_split", DIM, ns_per_call([&] {
               for (int i = 0; i < count; ++i)
                   add_vector_split_scalar(a1.data() + 1 + i * DIM / 2, b1.data() + i * DIM / 2, v.data() + i % 8, DIM);
           }),
           ns_per_call([&] {
               for (int i = 0; i < count; ++i)
                   add_vector_split_sse<DIM>(a2.data() + 1 + i * DIM / 2, b2.data() + i * DIM / 2, v.data() + i % 8);
           }));
}

TEST(TwinKernels, AddVectorEveryDimension) {
    check_add_vector<4>();
    check_add_vector<5>();
    check_add_vector<6>();
    check_add_vector<8>();
    check_add_vector_split<4>();
    check_add_vector_split<6>();
    check_add_vector_split<8>();
}
#endif

#if ORV_DSP_SSE
// Floor line multiplies: scalar twin, SSE and (where the processor has them)
// AVX and AVX2 on the same segments, bit for bit, the samples around each
// segment untouched. The table's values are all distinct and its padding is
// NaN, so a lane that picks the wrong entry or a window in the wrong place
// shows. Segments run up to both ends of the table, at the steepest step the
// AVX forms take, at steps of zero and shorter than one vector.
TEST(TwinKernels, FloorLineEverySlope) {
    std::vector<float> padded(7 + 256 + 7, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 256; ++i) padded[static_cast<size_t>(7 + i)] = 1.0f + static_cast<float>(i) / 512.0f;
    const float *table = padded.data() + 7;
    struct Line {
        int32_t ly;      // rising: first index; falling: the index the drop is taken from
        uint32_t acc;    // starting accumulator
        uint32_t step;
        int32_t count;
    };
    std::vector<Line> lines = {
        {0, 0, 0, 37},                          // constant at the bottom
        {255, 255u << 24, 0, 64},               // constant at the top
        {0, 0, 1u << 24, 200},                  // one entry per sample up to the top
        {255, 0, 1u << 24, 256},                // and down to the bottom
        {3, 3u << 24, (1u << 24) - 1, 252},     // just below one entry per sample
        {250, 250u << 24, 1u << 20, 80},        // a slow rise into the last entries
        {5, 0, 1u << 20, 90},                   // a slow fall into the first entries
        {17, (17u << 24) | 0xFFFFFFu, 1u << 24, 9},  // a fraction about to carry
        {100, 100u << 24, 3u << 24, 40},        // steeper than the AVX forms take
    };
    for (int32_t count = 1; count < 8; ++count) {  // only the masked part vector
        lines.push_back({252, 252u << 24, 1u << 23, count});  // up to the last entry
        lines.push_back({40, 40u << 24, 1u << 24, count});
    }
    std::mt19937 rng(77);
    auto r32 = [&] { return static_cast<uint32_t>(rng()); };
    for (int i = 0; i < 400; ++i) {
        const uint32_t step = r32() % ((1u << 24) + 1);
        const int32_t count = 1 + static_cast<int32_t>(r32() % 300);
        const uint32_t fraction = r32() & 0xFFFFFFu;
        const uint64_t span = (fraction + uint64_t{step} * static_cast<uint64_t>(count - 1)) >> 24;
        if (span > 255) continue;
        const int32_t lo = static_cast<int32_t>(r32() % (256 - span));
        lines.push_back({lo, (static_cast<uint32_t>(lo) << 24) | fraction, step, count});
    }
    // Each form beside the scalar twin: its rising and falling kernels, whether
    // the processor runs it and whether it takes steps past one entry.
    using LineKernel = void (*)(float *, int32_t, const float *, int32_t, uint32_t, uint32_t);
    struct Form {
        const char *name;
        LineKernel rising, falling;
        bool usable, any_step;
    };
    const Form forms[] = {
        {"floor_line sse", floor_line_sse<false>, floor_line_sse<true>, true, true},
#if ORV_DSP_AVX
        {"floor_line avx", floor_line_avx<false>, floor_line_avx<true>, avx_usable(), false},
        {"floor_line avx2", floor_line_avx2<false>, floor_line_avx2<true>, avx2_usable(), false},
#endif
    };
    const std::vector<float> src = noise(512, 6);
    std::vector<float> a(512), b(512);
    for (const Line &l : lines) {
        SCOPED_TRACE(testing::Message() << "ly " << l.ly << " step " << l.step << " count " << l.count);
        for (int falling = 0; falling < 2; ++falling) {
            // A rising line starts at its accumulator's index; a falling one
            // takes the drop (from a fraction-only accumulator) off ly.
            const int32_t ly = falling ? l.ly + static_cast<int32_t>(((l.acc & 0xFFFFFFu) +
                                                                       uint64_t{l.step} * static_cast<uint64_t>(l.count - 1)) >> 24)
                                       : l.ly;
            const uint32_t acc = falling ? (l.acc & 0xFFFFFFu) : l.acc;
            if (ly > 255) continue;
            const int off = 3;  // unaligned, as segments start anywhere
            a = src;
            (falling ? floor_line_scalar<true> : floor_line_scalar<false>)(a.data() + off, l.count, table, ly, acc, l.step);
            for (size_t k = 0; k < a.size(); ++k) ASSERT_FALSE(std::isnan(a[k])) << k;
            for (const Form &f : forms) {
                if (!f.usable || (!f.any_step && l.step > (1u << 24))) continue;
                b = src;
                (falling ? f.falling : f.rising)(b.data() + off, l.count, table, ly, acc, l.step);
                ASSERT_TRUE(same_bits(a.data(), b.data(), a.size())) << f.name << ", falling " << falling;
            }
        }
    }
    const int32_t n = 480;
    const uint32_t step = (7u << 24) / 480 + 1;
    const double twin_ns = ns_per_call([&] { floor_line_scalar<false>(a.data(), n, table, 0, 0, step); });
    for (const Form &f : forms)
        if (f.usable)
            report(f.name, n, twin_ns, ns_per_call([&] { f.rising(b.data(), n, table, 0, 0, step); }));
}
#endif

// Page CRC: the slicing-by-8 twin against a bit-at-a-time CRC, and the
// carry-less-multiply form against the twin, from a running CRC that is not
// zero, at every start alignment and every length up to a few fold rounds
// (each remainder after the 64- and 16-byte folds) and at page sizes.
uint32_t bitwise_page_crc(uint32_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

TEST(TwinKernels, PageCrcEveryLengthAndAlignment) {
    OggCrcTables tables{};  // built here from the definition, not by the plug-in's builder
    for (uint32_t b = 0; b < 256; ++b) {
        const uint8_t one[8] = {static_cast<uint8_t>(b), 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 8; ++k) tables.entry[k][b] = bitwise_page_crc(0, one, static_cast<size_t>(k) + 1);
    }
    std::mt19937 rng(31);
    std::vector<uint8_t> bytes(70000);
    for (auto &x : bytes) x = static_cast<uint8_t>(rng());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {4095u, 4096u, 4097u, 8191u, 65307u, 69983u}) lengths.push_back(n);
    for (size_t align = 0; align < 16; ++align) {
        for (size_t n : lengths) {
            const uint8_t *p = bytes.data() + align;
            const uint32_t start = align == 0 ? 0u : static_cast<uint32_t>(rng());
            const uint32_t want = bitwise_page_crc(start, p, n);
            ASSERT_EQ(crc_slice8_scalar(tables, start, p, n), want) << "length " << n << " at " << align;
#if ORV_DSP_CLMUL
            if (clmul_of_this_machine() && n >= CRC_CLMUL_MIN_BYTES) {
                ASSERT_EQ(crc_clmul(tables, start, p, n), want) << "length " << n << " at " << align;
            }
#endif
        }
    }
#if ORV_DSP_CLMUL
    if (clmul_of_this_machine()) {
        volatile uint32_t sink = 0;
        report("page crc clmul", 4096, ns_per_call([&] { sink = crc_slice8_scalar(tables, sink, bytes.data(), 4096); }),
               ns_per_call([&] { sink = crc_clmul(tables, sink, bytes.data(), 4096); }));
    }
#endif
}

#if ORV_DSP_SSE2
// Interleaved 16-bit output for 3 to 16 channels: the SSE2 kernel (with its
// AVX2 six-channel steps) against the single-sample rule's twin, at odd and even destination addresses, with
// values beyond the range, at the rounding edges and NaN among the noise.
TEST(TwinKernels, InterleavedPcmEveryChannelCount) {
    const float edge[] = {0.0f,      -0.0f,     1.0f,      -1.0f,     0.99999f,  -0.99999f, 1.5f,
                          -1.5f,     65537.0f,  65538.0f,  -65538.0f, 1.0e30f,   -1.0e30f,
                          std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), 16383.5f / 32767.0f};
    const int frames = 203;  // whole groups of eight and a rest
    for (int ch = 3; ch <= 16; ++ch) {
        SCOPED_TRACE(ch);
        std::vector<std::vector<float>> chan;
        float *src[16];
        uint8_t slots[16];
        for (int c = 0; c < ch; ++c) {
            chan.push_back(noise(static_cast<size_t>(frames), 40u + static_cast<uint32_t>(c), 1.2f));
            for (size_t k = 0; k < sizeof edge / sizeof edge[0]; ++k)
                chan.back()[(k * 7 + static_cast<size_t>(c)) % frames] = edge[k];
            src[c] = chan.back().data();
            slots[c] = static_cast<uint8_t>(ch <= 6 ? channel_order_table[ch - 3][c] : c);
        }
        std::vector<uint8_t> a(static_cast<size_t>(frames * ch * 2 + 3), 0x5A), b(a);
        for (int offset : {0, 1}) {
            interleave_s16_scalar(a.data() + offset, src, slots, ch, 0, frames);
            interleave_s16_sse2(b.data() + offset, src, slots, ch, 0, frames);
            ASSERT_EQ(a, b) << "offset " << offset;
            if (ch == 6) {
                // The SSE2 six-channel steps on their own: with AVX2 they
                // only take the rest.
                std::vector<uint8_t> c(a.size(), 0x5A);
                const size_t done = static_cast<size_t>(interleave_s16_six(c.data() + offset, src, slots, 0, frames));
                ASSERT_EQ(done, static_cast<size_t>(frames / 8 * 8));
                const auto from = c.begin() + offset;
                ASSERT_TRUE(std::equal(from, from + static_cast<ptrdiff_t>(done * 12), a.begin() + offset));
            }
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < ch; ++c) {
                    int16_t v;
                    memcpy(&v, a.data() + offset + 2 * (f * ch + slots[c]), 2);
                    ASSERT_EQ(v, convert_single_sample(src[c][f])) << f << " " << c;
                }
        }
        report("interleave_s16", ch, ns_per_call([&] { interleave_s16_scalar(a.data(), src, slots, ch, 0, frames); }),
               ns_per_call([&] { interleave_s16_sse2(b.data(), src, slots, ch, 0, frames); }));
#if ORV_DSP_AVX
        if (ch == 6 && avx2_usable())
            report("interleave_s16 six sse2/avx2", ch,
                   ns_per_call([&] { interleave_s16_six(a.data(), src, slots, 0, 192); }),
                   ns_per_call([&] { interleave_s16_six_avx2(b.data(), src, slots, 0, 192); }));
#endif
    }
}
#endif

#if ORV_DSP_SSE2
int16_t sample_at(const uint8_t *p, size_t sample) {
    int16_t v;
    memcpy(&v, p + 2 * sample, 2);
    return v;
}

// What the SSE2 block kernels compute: the single-precision product rounded
// to nearest, ties to even (the default mode), saturated.
int16_t sse2_block_rule(float x) {
    const float p = x * 32767.0f;
    if (p != p) return -32768;
    const float r = nearbyintf(p);
    return static_cast<int16_t>(r > 32767.0f ? 32767.0f : (r < -32768.0f ? -32768.0f : r));
}

// Mono and stereo 16-bit blocks: the scalar twins round the exact product,
// the SSE2 kernels the single-precision one, so each is held to its own rule
// and the two to one apart. Random input, values at rounding ties (where the
// rules part), beyond the range, infinite and NaN; sources at any alignment.
TEST(TwinKernels, MonoStereoBlockPcm) {
    const float edge[] = {0.99999f,  1.5f,     -1.5f,     1.0f,      -1.0f,     0.5f,      -0.5f,    0.0f,
                          65536.0f,  65538.0f, -65538.0f, 1.0e6f,    -1.0e6f,   std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> src = noise(4096 + 5, 7, 1.2f);
    for (int i = 0; i < 64; ++i) src[static_cast<size_t>(i) * 61] = (static_cast<float>(i) + 0.5f) / 32767.0f;
    for (size_t k = 0; k < sizeof edge / sizeof edge[0]; ++k) src[k * 37 + 5] = src[k * 37 + 2048 + 6] = edge[k];
    alignas(16) static uint8_t a[4 * 4096], b[4 * 4096];
    for (int offset : {0, 1, 3}) {
        SCOPED_TRACE(offset);
        const float *l = src.data() + offset;
        const float *r = l + 2048;
        mono_block_scalar(a, l, 4096);
        mono_block_sse2(b, l, 4096);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_EQ(sample_at(a, i), pcm_block_sample(l[i])) << i;
            ASSERT_EQ(sample_at(b, i), sse2_block_rule(l[i])) << i;
            ASSERT_LE(abs(sample_at(a, i) - sample_at(b, i)), 1) << i;
        }
        stereo_block_scalar(a, l, r, 2048);
        stereo_block_sse2(b, l, r, 2048);
        for (int i = 0; i < 2048; ++i) {
            ASSERT_EQ(sample_at(a, 2 * i), pcm_block_sample(l[i])) << i;
            ASSERT_EQ(sample_at(a, 2 * i + 1), pcm_block_sample(r[i])) << i;
            ASSERT_EQ(sample_at(b, 2 * i), sse2_block_rule(l[i])) << i;
            ASSERT_EQ(sample_at(b, 2 * i + 1), sse2_block_rule(r[i])) << i;
        }
#if ORV_DSP_AVX
        if (avx2_usable()) {  // the wide forms give the SSE2 bits, at 16- and 32-byte boundaries
            alignas(32) static uint8_t c[4 * 4096 + 16];
            for (int32_t count : {4096, 4088, 8})
                for (size_t at : {0, 16}) {
                    mono_block_sse2(b, l, count);
                    mono_block_avx2(c + at, l, count);
                    ASSERT_EQ(memcmp(b, c + at, 2 * static_cast<size_t>(count)), 0) << "mono " << count;
                    stereo_block_sse2(b, l, r, count / 2);
                    stereo_block_avx2(c + at, l, r, count / 2);
                    ASSERT_EQ(memcmp(b, c + at, 2 * static_cast<size_t>(count)), 0) << "stereo " << count / 2;
                }
        }
#endif
    }
    const float *l = src.data(), *r = l + 2048;
    report("mono_block_s16", 4096, ns_per_call([&] { mono_block_scalar(a, l, 4096); }),
           ns_per_call([&] { mono_block_sse2(b, l, 4096); }));
    report("stereo_block_s16", 2048, ns_per_call([&] { stereo_block_scalar(a, l, r, 2048); }),
           ns_per_call([&] { stereo_block_sse2(b, l, r, 2048); }));
#if ORV_DSP_AVX
    if (avx2_usable()) {
        report("mono_block_s16 avx2", 4096, ns_per_call([&] { mono_block_sse2(a, l, 4096); }),
               ns_per_call([&] { mono_block_avx2(b, l, 4096); }));
        report("stereo_block_s16 avx2", 2048, ns_per_call([&] { stereo_block_sse2(a, l, r, 2048); }),
               ns_per_call([&] { stereo_block_avx2(b, l, r, 2048); }));
    }
#endif
}
#endif

#if ORV_DSP_SSE2
#if ORV_DSP_AVX
ORV_AVX_TARGET void sin_cos4_of(double x0, double x1, double s[4], double c[4]) {
    table_trig::sin_cos4(_mm256_set_pd(x1, x0, x1, x0), s, c);
    _mm256_zeroupper();
}
#endif

// The two-lane (and four-lane) sine and cosine behind the transform tables against the scalar
// one, on every argument the tables of every block size take (the window's
// second sine on the first's results) and on a fine sweep over the whole
// domain: the table bits must not depend on which one built them.
TEST(TwinKernels, TableTrigonometryEveryBlockSize) {
    const double pi = static_cast<double>(3.14159265358979323846f);
    const double half_pi = static_cast<double>(1.57079632679489661923f);
    auto agree = [](double x0, double x1, double *s_out = nullptr) {
        double s[2], c[2], s0, c0, s1, c1;
        table_trig::sin_cos2(_mm_set_pd(x1, x0), s, c);
        table_trig::sin_cos(x0, &s0, &c0);
        table_trig::sin_cos(x1, &s1, &c1);
        if (s_out) s_out[0] = s[0], s_out[1] = s[1];
        bool same = !memcmp(&s[0], &s0, 8) && !memcmp(&c[0], &c0, 8) && !memcmp(&s[1], &s1, 8) &&
                    !memcmp(&c[1], &c1, 8) && table_trig::sin_only(x0) == s0 && table_trig::sin_only(x1) == s1;
#if ORV_DSP_AVX
        if (avx_usable()) {  // the four-lane form, both pairs in either half
            double s4[4], c4[4], want_s[4] = {s0, s1, s0, s1}, want_c[4] = {c0, c1, c0, c1};
            sin_cos4_of(x0, x1, s4, c4);
            same = same && !memcmp(s4, want_s, sizeof s4) && !memcmp(c4, want_c, sizeof c4);
        }
#endif
        return same;
    };
    for (int n = 64; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        const double dn = n;
        for (int k = 0; k < n / 4; k += 2) {
            ASSERT_TRUE(agree(4.0 * pi * k / dn, 4.0 * pi * (k + 1) / dn)) << k;
            ASSERT_TRUE(agree((2 * k + 1) * pi / (2.0 * dn), (2 * k + 3) * pi / (2.0 * dn))) << k;
            ASSERT_TRUE(agree(2.0 * pi * (2 * k + 1) / dn, 2.0 * pi * (2 * k + 3) / dn)) << k;
        }
        for (int i = 0; i < n / 2; i += 2) {
            double inner[2];
            ASSERT_TRUE(agree((i + 0.5) / (dn / 2.0) * half_pi, (i + 1.5) / (dn / 2.0) * half_pi, inner)) << i;
            ASSERT_TRUE(agree(half_pi * inner[0] * inner[0], half_pi * inner[1] * inner[1])) << i;
        }
    }
    const int steps = 1 << 16;
    const double top = 4.0 * 3.14159265358979323846;
    for (int i = 0; i < steps; i += 2) ASSERT_TRUE(agree(top * i / steps, top * (i + 1) / steps)) << i;
    const auto t_scalar = ns_per_call([&] {
        double s, c, acc = 0;
        for (int i = 0; i < 1024; ++i) table_trig::sin_cos(i * 0.01, &s, &c), acc += s + c;
        ASSERT_TRUE(acc == acc);
    });
    const auto t_pair = ns_per_call([&] {
        double s[2], c[2], acc = 0;
        for (int i = 0; i < 1024; i += 2) table_trig::sin_cos2(_mm_set_pd((i + 1) * 0.01, i * 0.01), s, c), acc += s[0] + c[1];
        ASSERT_TRUE(acc == acc);
    });
    report("table sin_cos, 1024 values", 1024, t_scalar, t_pair);
}
#endif

}  // namespace

// The transform tables' trigonometry forms against the scalar one: every
// table of every block size, bit for bit (a table bit that depended on the
// form would make the win32 DLL, SSE2 and AVX machines decode differently).
#include "vorbis/dsp/trig_table_kernels.h"

namespace {

struct TrigTables {
    std::vector<float> a, b, c, w;
    explicit TrigTables(int n)
        : a(static_cast<size_t>(n / 2), -1.0f), b(static_cast<size_t>(unfold_table_floats(4, n)), -1.0f),
          c(static_cast<size_t>(unfold_table_floats(2, n)), -1.0f),
          w(static_cast<size_t>(n / 2), -1.0f) {}
    bool operator==(const TrigTables &o) const {
        return a.size() == o.a.size() && same_bits(a.data(), o.a.data(), a.size()) &&
               same_bits(b.data(), o.b.data(), b.size()) && same_bits(c.data(), o.c.data(), c.size()) &&
               same_bits(w.data(), o.w.data(), w.size());
    }
};

TEST(TwinKernels, TrigTableFormsEveryBlockSize) {
    for (int n = 64; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        TrigTables scalar(n), chosen(n);
        trig_tables::fill_scalar(scalar.a.data(), scalar.b.data(), scalar.c.data(), scalar.w.data(), n);
        trig_tables::fill(chosen.a.data(), chosen.b.data(), chosen.c.data(), chosen.w.data(), n);
        EXPECT_TRUE(scalar == chosen);
        EXPECT_EQ(scalar.a[0], 1.0f);  // cos 0, and every slot written
        for (float v : scalar.w) ASSERT_TRUE(v > 0.0f && v <= 1.0f);
#if ORV_DSP_SSE2
        TrigTables pairs(n);
        trig_tables::fill_sse2(pairs.a.data(), pairs.b.data(), pairs.c.data(), pairs.w.data(), n);
        EXPECT_TRUE(scalar == pairs);
#endif
#if ORV_DSP_AVX
        if (avx_usable()) {
            TrigTables quads(n);
            trig_tables::fill_avx(quads.a.data(), quads.b.data(), quads.c.data(), quads.w.data(), n);
            EXPECT_TRUE(scalar == quads);
        }
#endif
    }
}

}  // namespace
