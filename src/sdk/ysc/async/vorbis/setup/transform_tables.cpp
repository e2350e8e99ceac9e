// The per-block-size transform tables: twiddles, window slope, bit-reverse;
// the unfold twiddles laid out as its sweep reads them.
// The trigonometry (dsp/table_trig.h) is evaluated in double precision with
// fixed polynomials rather than the C runtime's sin/cos, so every target
// stores the same float bits; two values at a time where SSE2 is there.
#include "transform_tables.h"

#include <stdint.h>
#include <string.h>

#include "../dsp/imdct_kernels.h"
#include "../dsp/table_trig.h"
#include "../codebook/reversed_bytes.h"

namespace {

using table_trig::sin_cos;
using table_trig::sin_only;

// The constants are the float values, as the tables are defined with them.
constexpr float kPiF = 3.14159265358979323846f;
constexpr float kHalfPiF = 1.57079632679489661923f;

// The tables' arguments, each as the one-at-a-time loops write them.
struct Arguments {
    double pi = static_cast<double>(kPiF), half_pi = static_cast<double>(kHalfPiF), dn;
    explicit Arguments(int n) : dn(static_cast<double>(n)) {}
    double a(int k) const { return 4.0 * pi * k / dn; }
    double b(int k) const { return (2 * k + 1) * pi / (2.0 * dn); }
    double c(int k) const { return 2.0 * pi * (2 * k + 1) / dn; }
    double w(int i) const { return (i + 0.5) / (dn / 2.0) * half_pi; }
};

#if ORV_DSP_AVX
// The SSE2 loops four lanes wide; n/8 >= 8, so every count divides.
ORV_AVX_TARGET void trig_tables_avx(float *Ta, float *Tb, float *Tc, float *W, int n) {
    const Arguments g(n);
    double s[4], c[4];
    for (int k = 0; k < n / 4; k += 4) {
        table_trig::sin_cos4(_mm256_set_pd(g.a(k + 3), g.a(k + 2), g.a(k + 1), g.a(k)), s, c);
        for (int l = 0; l < 4; ++l) {
            Ta[2 * (k + l)] = static_cast<float>(c[l]);
            Ta[2 * (k + l) + 1] = static_cast<float>(-s[l]);
        }
        table_trig::sin_cos4(_mm256_set_pd(g.b(k + 3), g.b(k + 2), g.b(k + 1), g.b(k)), s, c);
        for (int l = 0; l < 4; ++l) {
            Tb[2 * (k + l)] = static_cast<float>(0.5 * c[l]);
            Tb[2 * (k + l) + 1] = static_cast<float>(0.5 * s[l]);
        }
    }
    for (int k = 0; k < n / 8; k += 4) {
        table_trig::sin_cos4(_mm256_set_pd(g.c(k + 3), g.c(k + 2), g.c(k + 1), g.c(k)), s, c);
        for (int l = 0; l < 4; ++l) {
            Tc[2 * (k + l)] = static_cast<float>(c[l]);
            Tc[2 * (k + l) + 1] = static_cast<float>(-s[l]);
        }
    }
    const __m256d hp = _mm256_set1_pd(g.half_pi);
    for (int i = 0; i < n / 2; i += 8) {
        double inner[8], unused[8], t[4];
        table_trig::sin_cos4(_mm256_set_pd(g.w(i + 3), g.w(i + 2), g.w(i + 1), g.w(i)), inner, unused);
        table_trig::sin_cos4(_mm256_set_pd(g.w(i + 7), g.w(i + 6), g.w(i + 5), g.w(i + 4)), inner + 4, unused + 4);
        const __m256d in0 = _mm256_loadu_pd(inner), in1 = _mm256_loadu_pd(inner + 4);
        table_trig::sin_cos4(_mm256_mul_pd(_mm256_mul_pd(hp, in0), in0), s, c);  // half_pi * inner * inner
        table_trig::sin_cos4(_mm256_mul_pd(_mm256_mul_pd(hp, in1), in1), t, unused);
        for (int l = 0; l < 4; ++l) {
            W[i + l] = static_cast<float>(s[l]);
            W[i + 4 + l] = static_cast<float>(t[l]);
        }
    }
    _mm256_zeroupper();
}
#endif

// The unfold sweep's twiddles from interleaved pairs to its planar order
// (unfold_twiddle_slot): through the decoder's synthesis scratch where setup
// has carved it (half a long block: room for any table), else in place cycle
// by cycle. A copy on the stack would take 16 KiB of the host's.
void to_unfold_planes(float *T, int pairs, int n, float *spare, int32_t spare_floats) {
    if (spare && spare_floats >= 2 * pairs) {
        memcpy(spare, T, sizeof(float) * 2 * static_cast<size_t>(pairs));
        for (int k = 0; k < pairs; ++k) {
            const int at = unfold_twiddle_slot(k, n);
            T[at] = spare[2 * k];
            T[pairs + at] = spare[2 * k + 1];
        }
        return;
    }
    uint32_t moved[4096 / 32] = {};  // up to 2048 pairs
    const auto to = [pairs, n](int i) { return (i & 1 ? pairs : 0) + unfold_twiddle_slot(i >> 1, n); };
    for (int i = 0; i < 2 * pairs; ++i) {
        if (moved[i >> 5] >> (i & 31) & 1u) continue;
        float carried = T[i];
        for (int j = to(i);; j = to(j)) {
            moved[j >> 5] |= 1u << (j & 31);
            const float next = T[j];
            T[j] = carried;
            carried = next;
            if (j == i) break;
        }
    }
}

}  // namespace

int make_transform_tables(VorbisDecoder *d, int blockflag, int n) {
    const uint32_t un = static_cast<uint32_t>(n);
    void *block = arena_alloc(d, (un + un / 2 + un / 4) * 4u + 16u);
    d->setup.xform_block[blockflag] = block;
    if (!block) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    float *base = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(block) + 15u) & ~static_cast<uintptr_t>(15u));
    float *Ta = base, *Tb = Ta + n / 2, *Tc = Tb + n / 2, *W = Tc + n / 4;
    d->setup.twiddle_a[blockflag] = Ta;
    d->setup.twiddle_b[blockflag] = Tb;
    d->setup.twiddle_c[blockflag] = Tc;
    d->setup.window_slope[blockflag] = W;

    const Arguments g(n);
#if ORV_DSP_AVX
    if (avx_usable()) {
        trig_tables_avx(Ta, Tb, Tc, W, n);
    } else
#endif
#if ORV_DSP_SSE2
    {
    // Two values at a time, (k, k + 1); n/8 >= 8, so every count is even.
    double s[2], c[2];
    for (int k = 0; k < n / 4; k += 2) {
        table_trig::sin_cos2(_mm_set_pd(g.a(k + 1), g.a(k)), s, c);
        for (int l = 0; l < 2; ++l) {
            Ta[2 * (k + l)] = static_cast<float>(c[l]);
            Ta[2 * (k + l) + 1] = static_cast<float>(-s[l]);
        }
        table_trig::sin_cos2(_mm_set_pd(g.b(k + 1), g.b(k)), s, c);
        for (int l = 0; l < 2; ++l) {
            Tb[2 * (k + l)] = static_cast<float>(0.5 * c[l]);
            Tb[2 * (k + l) + 1] = static_cast<float>(0.5 * s[l]);
        }
    }
    for (int k = 0; k < n / 8; k += 2) {
        table_trig::sin_cos2(_mm_set_pd(g.c(k + 1), g.c(k)), s, c);
        for (int l = 0; l < 2; ++l) {
            Tc[2 * (k + l)] = static_cast<float>(c[l]);
            Tc[2 * (k + l) + 1] = static_cast<float>(-s[l]);
        }
    }
    // Four window values a step: two independent chains of two sines each.
    const __m128d hp = _mm_set1_pd(g.half_pi);
    for (int i = 0; i < n / 2; i += 4) {
        double inner[4], unused[4], t[2];
        table_trig::sin_cos2(_mm_set_pd(g.w(i + 1), g.w(i)), inner, unused);
        table_trig::sin_cos2(_mm_set_pd(g.w(i + 3), g.w(i + 2)), inner + 2, unused + 2);
        const __m128d in0 = _mm_loadu_pd(inner), in1 = _mm_loadu_pd(inner + 2);
        table_trig::sin_cos2(_mm_mul_pd(_mm_mul_pd(hp, in0), in0), s, c);  // half_pi * inner * inner
        table_trig::sin_cos2(_mm_mul_pd(_mm_mul_pd(hp, in1), in1), t, unused);
        W[i] = static_cast<float>(s[0]);
        W[i + 1] = static_cast<float>(s[1]);
        W[i + 2] = static_cast<float>(t[0]);
        W[i + 3] = static_cast<float>(t[1]);
    }
    }
#else
    double s, c;
    for (int k = 0; k < n / 4; ++k) {
        sin_cos(g.a(k), &s, &c);
        Ta[2 * k] = static_cast<float>(c);
        Ta[2 * k + 1] = static_cast<float>(-s);
        sin_cos(g.b(k), &s, &c);
        Tb[2 * k] = static_cast<float>(0.5 * c);
        Tb[2 * k + 1] = static_cast<float>(0.5 * s);
    }
    for (int k = 0; k < n / 8; ++k) {
        sin_cos(g.c(k), &s, &c);
        Tc[2 * k] = static_cast<float>(c);
        Tc[2 * k + 1] = static_cast<float>(-s);
    }
    for (int i = 0; i < n / 2; ++i) {
        const double inner = sin_only(g.w(i));
        W[i] = static_cast<float>(sin_only(g.half_pi * inner * inner));
    }
#endif

    to_unfold_planes(Tb, n / 4, n, d->synthesis.scratch, d->synthesis.scratch_floats);
    to_unfold_planes(Tc, n / 8, n, d->synthesis.scratch, d->synthesis.scratch_floats);

    uint16_t *R = static_cast<uint16_t *>(arena_alloc(d, un / 8u * 2u));
    d->setup.bitrev_table[blockflag] = R;
    if (!R) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    int bits = 0;
    while ((1 << bits) < n / 8) ++bits;
    for (uint32_t i = 0; i < un / 8u; ++i) R[i] = static_cast<uint16_t>(4u * (reverse32(i) >> (32 - bits)));
    return 1;
}
