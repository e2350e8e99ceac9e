// The transform tables' trigonometry: twiddles a, b, c (cos/sin pairs; b, c
// in the unfold's rows) and the window slope for block size n, in three forms beside each
// other (scalar, SSE2 two values a step, AVX four), each doing per value the
// scalar form's IEEE operations in the same order, and the selector that
// takes the widest one this build and processor have. table_trig.h holds the
// sine and cosine they share.
#ifndef ORV_DSP_TRIG_TABLE_KERNELS_H
#define ORV_DSP_TRIG_TABLE_KERNELS_H

#include "dsp_select.h"
#include "imdct_kernels.h"
#include "table_trig.h"

namespace trig_tables {

// The constants are the float values, as the tables are defined with them.
constexpr float kPiF = 3.14159265358979323846f;
constexpr float kHalfPiF = 1.57079632679489661923f;

// The tables' arguments, each as the scalar form writes them.
struct Arguments {
    double pi = static_cast<double>(kPiF), half_pi = static_cast<double>(kHalfPiF), dn;
    explicit Arguments(int n) : dn(static_cast<double>(n)) {}
    double a(int k) const { return 4.0 * pi * k / dn; }
    double b(int k) const { return (2 * k + 1) * pi / (2.0 * dn); }
    double c(int k) const { return 2.0 * pi * (2 * k + 1) / dn; }
    double w(int i) const { return (i + 0.5) / (dn / 2.0) * half_pi; }
};

// The lane forms call the polynomials out of line: once per form instead of
// at each of its seven uses saves kilobytes, and the call costs little
// beside the polynomial's chain of dependent multiplies. Internal, so that
// 32-bit x86 passes their doubles in SSE registers too.
#if defined(__GNUC__)
#define ORV_TRIG_OUT_OF_LINE __attribute__((noinline))
#else
#define ORV_TRIG_OUT_OF_LINE
#endif

// Ta and Tb: n/4 pairs; Tc: n/8 pairs; W: n/2 values. Ta interleaved, Tb and
// Tc written straight into the unfold's rows (unfold_twiddle_at).
inline void fill_scalar(float *Ta, float *Tb, float *Tc, float *W, int n) {
    const Arguments g(n);
    double s, c;
    for (int k = 0; k < n / 4; ++k) {
        table_trig::sin_cos(g.a(k), &s, &c);
        Ta[2 * k] = static_cast<float>(c);
        Ta[2 * k + 1] = static_cast<float>(-s);
        table_trig::sin_cos(g.b(k), &s, &c);
        Tb[unfold_twiddle_at(k, 0, 4, n)] = static_cast<float>(0.5 * c);
        Tb[unfold_twiddle_at(k, 1, 4, n)] = static_cast<float>(0.5 * s);
    }
    for (int k = 0; k < n / 8; ++k) {
        table_trig::sin_cos(g.c(k), &s, &c);
        Tc[unfold_twiddle_at(k, 0, 2, n)] = static_cast<float>(c);
        Tc[unfold_twiddle_at(k, 1, 2, n)] = static_cast<float>(-s);
    }
    for (int i = 0; i < n / 2; ++i) {
        const double inner = table_trig::sin_only(g.w(i));
        W[i] = static_cast<float>(table_trig::sin_only(g.half_pi * inner * inner));
    }
}

#if ORV_DSP_SSE2
// table_trig::sin_cos2 of (x0, x1).
ORV_TRIG_OUT_OF_LINE static inline void sin_cos_pair(double x0, double x1, double s[2], double c[2]) {
    table_trig::sin_cos2(_mm_set_pd(x1, x0), s, c);
}

// Two values a step, (k, k + 1); n/8 >= 8, so every count is even.
inline void fill_sse2(float *Ta, float *Tb, float *Tc, float *W, int n) {
    const Arguments g(n);
    double s[2], c[2];
    for (int k = 0; k < n / 4; k += 2) {
        sin_cos_pair(g.a(k), g.a(k + 1), s, c);
        for (int l = 0; l < 2; ++l) {
            Ta[2 * (k + l)] = static_cast<float>(c[l]);
            Ta[2 * (k + l) + 1] = static_cast<float>(-s[l]);
        }
        sin_cos_pair(g.b(k), g.b(k + 1), s, c);
        for (int l = 0; l < 2; ++l) {
            Tb[unfold_twiddle_at(k + l, 0, 4, n)] = static_cast<float>(0.5 * c[l]);
            Tb[unfold_twiddle_at(k + l, 1, 4, n)] = static_cast<float>(0.5 * s[l]);
        }
    }
    for (int k = 0; k < n / 8; k += 2) {
        sin_cos_pair(g.c(k), g.c(k + 1), s, c);
        for (int l = 0; l < 2; ++l) {
            Tc[unfold_twiddle_at(k + l, 0, 2, n)] = static_cast<float>(c[l]);
            Tc[unfold_twiddle_at(k + l, 1, 2, n)] = static_cast<float>(-s[l]);
        }
    }
    // Four window values a step: two independent chains of two sines each.
    for (int i = 0; i < n / 2; i += 4) {
        double inner[4], unused[4], t[2];
        sin_cos_pair(g.w(i), g.w(i + 1), inner, unused);
        sin_cos_pair(g.w(i + 2), g.w(i + 3), inner + 2, unused + 2);
        sin_cos_pair(g.half_pi * inner[0] * inner[0], g.half_pi * inner[1] * inner[1], s, c);
        sin_cos_pair(g.half_pi * inner[2] * inner[2], g.half_pi * inner[3] * inner[3], t, unused);
        W[i] = static_cast<float>(s[0]);
        W[i + 1] = static_cast<float>(s[1]);
        W[i + 2] = static_cast<float>(t[0]);
        W[i + 3] = static_cast<float>(t[1]);
    }
}
#endif

#if ORV_DSP_AVX
// table_trig::sin_cos4 of (x0, x1, x2, x3).
ORV_AVX_TARGET ORV_TRIG_OUT_OF_LINE static inline void sin_cos_quad(const double x[4], double s[4], double c[4]) {
    table_trig::sin_cos4(_mm256_loadu_pd(x), s, c);
}

// The SSE2 form four lanes wide; n/8 >= 8, so every count divides.
ORV_AVX_TARGET inline void fill_avx(float *Ta, float *Tb, float *Tc, float *W, int n) {
    const Arguments g(n);
    double s[4], c[4];
    for (int k = 0; k < n / 4; k += 4) {
        const double xa[4] = {g.a(k), g.a(k + 1), g.a(k + 2), g.a(k + 3)};
        sin_cos_quad(xa, s, c);
        for (int l = 0; l < 4; ++l) {
            Ta[2 * (k + l)] = static_cast<float>(c[l]);
            Ta[2 * (k + l) + 1] = static_cast<float>(-s[l]);
        }
        const double xb[4] = {g.b(k), g.b(k + 1), g.b(k + 2), g.b(k + 3)};
        sin_cos_quad(xb, s, c);
        for (int l = 0; l < 4; ++l) {
            Tb[unfold_twiddle_at(k + l, 0, 4, n)] = static_cast<float>(0.5 * c[l]);
            Tb[unfold_twiddle_at(k + l, 1, 4, n)] = static_cast<float>(0.5 * s[l]);
        }
    }
    for (int k = 0; k < n / 8; k += 4) {
        const double xc[4] = {g.c(k), g.c(k + 1), g.c(k + 2), g.c(k + 3)};
        sin_cos_quad(xc, s, c);
        for (int l = 0; l < 4; ++l) {
            Tc[unfold_twiddle_at(k + l, 0, 2, n)] = static_cast<float>(c[l]);
            Tc[unfold_twiddle_at(k + l, 1, 2, n)] = static_cast<float>(-s[l]);
        }
    }
    for (int i = 0; i < n / 2; i += 8) {
        double x[8], inner[8], unused[8], t[4];
        for (int l = 0; l < 8; ++l) x[l] = g.w(i + l);
        sin_cos_quad(x, inner, unused);
        sin_cos_quad(x + 4, inner + 4, unused + 4);
        for (int l = 0; l < 8; ++l) x[l] = g.half_pi * inner[l] * inner[l];
        sin_cos_quad(x, s, c);
        sin_cos_quad(x + 4, t, unused);
        for (int l = 0; l < 4; ++l) {
            W[i + l] = static_cast<float>(s[l]);
            W[i + 4 + l] = static_cast<float>(t[l]);
        }
    }
    _mm256_zeroupper();
}
#endif

// The widest form there is.
inline void fill(float *Ta, float *Tb, float *Tc, float *W, int n) {
#if ORV_DSP_AVX
    if (avx_usable()) {
        fill_avx(Ta, Tb, Tc, W, n);
        return;
    }
#endif
#if ORV_DSP_SSE2
    fill_sse2(Ta, Tb, Tc, W, n);
#else
    fill_scalar(Ta, Tb, Tc, W, n);
#endif
}

}  // namespace trig_tables

#endif
