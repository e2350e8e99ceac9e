// Transform tables per block size: contents against the defining formulas,
// layout and request sizes, and identical bits on every target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vorbis/dsp/imdct_kernels.h"
#include "vorbis/synthesis/imdct.h"
#include "vorbis/setup/transform_tables.h"
#include "vorbis/record/decoder.h"

namespace {

struct Tables {
    explicit Tables(int n) : block(((1u << 20) + sizeof(VorbisDecoder)) / 8) {
        static const uint8_t none[1] = {0};
        d = decoder_open(none, 0, block.data(), static_cast<uint32_t>(block.size() * 8));
        const uint32_t before = d->arena_used;
        ok = make_transform_tables(d, 1, n);
        taken = d->arena_used - before;
    }
    std::vector<uint64_t> block;
    VorbisDecoder *d;
    int ok;
    uint32_t taken;
};

// Float distance in units in the last place.
int64_t ulps(float a, float b) {
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    if (ia < 0) ia = INT32_MIN - ia;
    if (ib < 0) ib = INT32_MIN - ib;
    return std::llabs(int64_t{ia} - int64_t{ib});
}

TEST(TransformTables, SmallestBlock) {
    Tables t(64);
    ASSERT_EQ(t.ok, 1);
    // Float block (unfold rows padded, and the AVX prerotation's rows where
    // it is compiled), then the bit-reverse table.
    const uint32_t floats = 656u + 4u * static_cast<uint32_t>(prerotate_row_floats(64) + first_pass_row_floats(64));
    EXPECT_EQ(t.taken, floats + 16u);
    const uint16_t want[8] = {0, 16, 8, 24, 4, 20, 12, 28};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.d->setup.bitrev_table[1][i], want[i]) << i;
    EXPECT_EQ(reinterpret_cast<uint8_t *>(t.d->setup.bitrev_table[1]),
              static_cast<uint8_t *>(t.d->setup.xform_block[1]) + floats);
}

TEST(TransformTables, MatchFormulasForEveryBlockSize) {
    const long double pi = static_cast<long double>(3.14159265358979323846f);
    const long double half_pi = static_cast<long double>(1.57079632679489661923f);
    for (int n = 64; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        Tables t(n);
        ASSERT_EQ(t.ok, 1);
        const float *Ta = t.d->setup.twiddle_a[1], *Tb = t.d->setup.twiddle_b[1], *Tc = t.d->setup.twiddle_c[1],
                    *W = t.d->setup.window_slope[1];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Ta) % 16, 0u);
        EXPECT_LE(reinterpret_cast<uintptr_t>(Ta) - reinterpret_cast<uintptr_t>(t.d->setup.xform_block[1]), 15u);
        EXPECT_EQ(Tb, Ta + n / 2);
        const int rows = n >= 128 ? n / 128 : 1;  // of 8 pairs per segment; n = 64 pads them
        EXPECT_EQ(Tc, Tb + 64 * rows);
        EXPECT_EQ(W, Tc + 32 * rows);
        EXPECT_EQ(t.taken, static_cast<uint32_t>(4 * (n + 96 * rows + prerotate_row_floats(n) + first_pass_row_floats(n)) + 16 + 2 * (n / 8)));
        const long double N = n;
        int64_t worst = 0;
        int misrounded = 0;
        auto check = [&](float got, long double want) {
            const int64_t u = ulps(got, static_cast<float>(want));
            if (u > worst) worst = u;
            if (u != 0) ++misrounded;
        };
        for (int k = 0; k < n / 4; ++k) {
            check(Ta[2 * k], cosl(4 * pi * k / N));
            check(Ta[2 * k + 1], -sinl(4 * pi * k / N));
            // The unfold tables lie in rows, in the order their sweep reads them.
            check(Tb[unfold_twiddle_at(k, 0, 4, n)], 0.5L * cosl((2 * k + 1) * pi / (2 * N)));
            check(Tb[unfold_twiddle_at(k, 1, 4, n)], 0.5L * sinl((2 * k + 1) * pi / (2 * N)));
        }
        for (int k = 0; k < n / 8; ++k) {
            check(Tc[unfold_twiddle_at(k, 0, 2, n)], cosl(2 * pi * (2 * k + 1) / N));
            check(Tc[unfold_twiddle_at(k, 1, 2, n)], -sinl(2 * pi * (2 * k + 1) / N));
        }
        for (int i = 0; i < n / 2; ++i) {
            const long double s = sinl((i + 0.5L) / (N / 2) * half_pi);
            check(W[i], sinl(half_pi * s * s));
        }
        // Double-precision evaluation rounds to the nearest float, bar the odd near-tie.
        EXPECT_LE(worst, 1);
        EXPECT_LE(misrounded, 2) << "worst " << worst;
        for (int i = 0; i < n / 2; ++i) {
            const double a = W[i], b = W[n / 2 - 1 - i];
            ASSERT_NEAR(a * a + b * b, 1.0, 1e-6) << i;  // the Vorbis window is power complementary
        }
        const int bits = static_cast<int>(std::log2(n)) - 3;
        for (int i = 0; i < n / 8; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b)) r |= 1 << (bits - 1 - b);
            ASSERT_EQ(t.d->setup.bitrev_table[1][i], 4 * r) << i;
        }
    }
}

TEST(TransformTables, AllocationFailureIsReported) {
    std::vector<uint64_t> block(sizeof(VorbisDecoder) / 8 + 200);
    static const uint8_t none[1] = {0};
    const uint32_t floats = 656u + 4u * static_cast<uint32_t>(prerotate_row_floats(64) + first_pass_row_floats(64));
    VorbisDecoder *d = decoder_open(none, 0, block.data(), static_cast<uint32_t>(sizeof(VorbisDecoder)) + floats + 6u);
    EXPECT_EQ(make_transform_tables(d, 0, 64), 0);  // the float block fits, the bit-reverse table does not
    EXPECT_EQ(d->last_error, VD_ERR_OUT_OF_MEMORY);
    EXPECT_NE(d->setup.xform_block[0], nullptr);
    EXPECT_EQ(d->setup.bitrev_table[0], nullptr);
}

}  // namespace

namespace {

// Every target must store the same bits, so that the PCM matches byte for
// byte; the hash was taken from the native build.
TEST(TransformTables, SameBitsOnEveryTarget) {
    uint64_t h = 1469598103934665603ull;
    for (int n : {64, 256, 2048, 8192}) {
        Tables t(n);
        ASSERT_EQ(t.ok, 1);
        // Ta, Tb and Tc as interleaved pairs, then W: the figure does not
        // depend on how the unfold tables are laid out in memory.
        const float *Ta = t.d->setup.twiddle_a[1], *W = t.d->setup.window_slope[1];
        std::vector<float> v(Ta, Ta + n / 2);
        for (int segments : {4, 2}) {
            const float *T = segments == 4 ? t.d->setup.twiddle_b[1] : t.d->setup.twiddle_c[1];
            for (int k = 0; k < segments * n / 16; ++k) {
                v.push_back(T[unfold_twiddle_at(k, 0, segments, n)]);
                v.push_back(T[unfold_twiddle_at(k, 1, segments, n)]);
            }
        }
        v.insert(v.end(), W, W + n / 2);
        const uint8_t *p = reinterpret_cast<const uint8_t *>(v.data());
        for (size_t i = 0; i < 4 * v.size(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0xeb854eefefb87819ull) << std::hex << h;
}

}  // namespace
