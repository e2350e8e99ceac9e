// Sine and cosine in double precision for the transform tables, with our own
// argument reduction and polynomials rather than the C runtime's, so every
// target stores the same table bits. The scalar form, and a two-lane SSE2
// twin and its four-lane AVX widening (64-bit non-Windows builds, chosen at
// run time, no fused multiply-add) doing the same IEEE operations in the same
// order per lane: setup's
// trigonometry is a long chain of dependent multiplies, and two chains side
// by side take about the time of one.
#ifndef ORV_DSP_TABLE_TRIG_H
#define ORV_DSP_TABLE_TRIG_H

#include "dsp_select.h"

namespace table_trig {

// pi/2 split so that q * kPio2Hi is exact for the small quadrant counts used here.
constexpr double kPio2Hi = 1.57079632673412561417e+00;  // 33 significant bits
constexpr double kPio2Lo = 6.07710050650619224932e-11;  // pi/2 - kPio2Hi

// Taylor series on |r| <= pi/4 + a little; truncation error below 1e-19.
constexpr double kSin[8] = {1.0 / 355687428096000.0, 1.0 / 1307674368000.0, 1.0 / 6227020800.0, 1.0 / 39916800.0,
                            1.0 / 362880.0,          1.0 / 5040.0,          1.0 / 120.0,        1.0 / 6.0};
constexpr double kCos[9] = {1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, 1.0 / 87178291200.0,
                            1.0 / 479001600.0,        1.0 / 3628800.0,        1.0 / 40320.0,
                            1.0 / 720.0,              1.0 / 24.0,             0.5};

// Horner steps t r2 - k and t r2 + k by turns, as the series' signs alternate.
inline double sin_poly(double r) {
    const double r2 = r * r;
    double t = kSin[0];
    t = t * r2 - kSin[1];
    t = t * r2 + kSin[2];
    t = t * r2 - kSin[3];
    t = t * r2 + kSin[4];
    t = t * r2 - kSin[5];
    t = t * r2 + kSin[6];
    t = t * r2 - kSin[7];
    return r + r * r2 * t;
}

inline double cos_poly(double r) {
    const double r2 = r * r;
    double t = kCos[0];
    t = t * r2 - kCos[1];
    t = t * r2 + kCos[2];
    t = t * r2 - kCos[3];
    t = t * r2 + kCos[4];
    t = t * r2 - kCos[5];
    t = t * r2 + kCos[6];
    t = t * r2 - kCos[7];
    t = t * r2 + kCos[8];
    return 1.0 - r2 * t;
}

// The quadrant (mod 4) and the remainder of x for 0 <= x <= 4 pi.
inline int reduce(double x, double *r) {
    const int q = static_cast<int>(x / kPio2Hi + 0.5);
    *r = (x - q * kPio2Hi) - q * kPio2Lo;
    return q & 3;
}

// The quadrant's signs and swap applied to the remainder's sine and cosine.
inline void place(int q, double sr, double cr, double *s, double *c) {
    switch (q) {
        case 0: *s = sr; *c = cr; break;
        case 1: *s = cr; *c = -sr; break;
        case 2: *s = -sr; *c = -cr; break;
        default: *s = -cr; *c = sr; break;
    }
}

// sin and cos of x for 0 <= x <= 4 pi.
inline void sin_cos(double x, double *s, double *c) {
    double r;
    const int q = reduce(x, &r);
    place(q, sin_poly(r), cos_poly(r), s, c);
}

// sin_cos's sine alone, without the polynomial it would discard.
inline double sin_only(double x) {
    double r;
    switch (reduce(x, &r)) {
        case 0: return sin_poly(r);
        case 1: return cos_poly(r);
        case 2: return -sin_poly(r);
        default: return -cos_poly(r);
    }
}

#if ORV_DSP_SSE2
// sin_cos of both lanes of x: s[k], c[k] for lane k.
inline void sin_cos2(__m128d x, double s[2], double c[2]) {
    const __m128d hi = _mm_set1_pd(kPio2Hi), lo = _mm_set1_pd(kPio2Lo);
    const __m128i qi = _mm_cvttpd_epi32(_mm_add_pd(_mm_div_pd(x, hi), _mm_set1_pd(0.5)));
    const __m128d q = _mm_cvtepi32_pd(qi);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(q, hi)), _mm_mul_pd(q, lo));
    const __m128d r2 = _mm_mul_pd(r, r);
    auto minus = [&](__m128d t, double k) { return _mm_sub_pd(_mm_mul_pd(t, r2), _mm_set1_pd(k)); };
    auto plus = [&](__m128d t, double k) { return _mm_add_pd(_mm_mul_pd(t, r2), _mm_set1_pd(k)); };
    __m128d ts = _mm_set1_pd(kSin[0]), tc = _mm_set1_pd(kCos[0]);
    ts = minus(ts, kSin[1]), tc = minus(tc, kCos[1]);
    ts = plus(ts, kSin[2]), tc = plus(tc, kCos[2]);
    ts = minus(ts, kSin[3]), tc = minus(tc, kCos[3]);
    ts = plus(ts, kSin[4]), tc = plus(tc, kCos[4]);
    ts = minus(ts, kSin[5]), tc = minus(tc, kCos[5]);
    ts = plus(ts, kSin[6]), tc = plus(tc, kCos[6]);
    ts = minus(ts, kSin[7]), tc = minus(tc, kCos[7]);
    tc = plus(tc, kCos[8]);
    const __m128d sr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, r2), ts));
    const __m128d cr = _mm_sub_pd(_mm_set1_pd(1.0), _mm_mul_pd(r2, tc));
    // place() by masks: odd quadrants swap and negate the new cosine, the
    // upper two negate both.
    const __m128i q64 = _mm_shuffle_epi32(qi, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128d odd = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q64, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    const __m128d up = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q64, _mm_set1_epi32(2)), _mm_set1_epi32(2)));
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d a = _mm_or_pd(_mm_and_pd(odd, cr), _mm_andnot_pd(odd, sr));
    const __m128d b = _mm_or_pd(_mm_and_pd(odd, _mm_xor_pd(sr, sign)), _mm_andnot_pd(odd, cr));
    _mm_storeu_pd(s, _mm_xor_pd(a, _mm_and_pd(up, sign)));
    _mm_storeu_pd(c, _mm_xor_pd(b, _mm_and_pd(up, sign)));
}
#endif


#if ORV_DSP_AVX
ORV_AVX_TARGET inline __m256d horner_minus4(__m256d t, __m256d r2, double k) {
    return _mm256_sub_pd(_mm256_mul_pd(t, r2), _mm256_set1_pd(k));
}
ORV_AVX_TARGET inline __m256d horner_plus4(__m256d t, __m256d r2, double k) {
    return _mm256_add_pd(_mm256_mul_pd(t, r2), _mm256_set1_pd(k));
}
// Four 32-bit lane masks as four 64-bit ones.
ORV_AVX_TARGET inline __m256d widen_mask(__m128i m) {
    const __m128d lo = _mm_castsi128_pd(_mm_unpacklo_epi32(m, m)), hi = _mm_castsi128_pd(_mm_unpackhi_epi32(m, m));
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}
// sin_cos2 four lanes wide.
ORV_AVX_TARGET inline void sin_cos4(__m256d x, double s[4], double c[4]) {
    const __m256d hi = _mm256_set1_pd(kPio2Hi), lo = _mm256_set1_pd(kPio2Lo);
    const __m128i qi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_div_pd(x, hi), _mm256_set1_pd(0.5)));
    const __m256d q = _mm256_cvtepi32_pd(qi);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(q, hi)), _mm256_mul_pd(q, lo));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d ts = _mm256_set1_pd(kSin[0]), tc = _mm256_set1_pd(kCos[0]);
    ts = horner_minus4(ts, r2, kSin[1]), tc = horner_minus4(tc, r2, kCos[1]);
    ts = horner_plus4(ts, r2, kSin[2]), tc = horner_plus4(tc, r2, kCos[2]);
    ts = horner_minus4(ts, r2, kSin[3]), tc = horner_minus4(tc, r2, kCos[3]);
    ts = horner_plus4(ts, r2, kSin[4]), tc = horner_plus4(tc, r2, kCos[4]);
    ts = horner_minus4(ts, r2, kSin[5]), tc = horner_minus4(tc, r2, kCos[5]);
    ts = horner_plus4(ts, r2, kSin[6]), tc = horner_plus4(tc, r2, kCos[6]);
    ts = horner_minus4(ts, r2, kSin[7]), tc = horner_minus4(tc, r2, kCos[7]);
    tc = horner_plus4(tc, r2, kCos[8]);
    const __m256d sr = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, r2), ts));
    const __m256d cr = _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(r2, tc));
    const __m256d odd = widen_mask(_mm_cmpeq_epi32(_mm_and_si128(qi, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    const __m256d up = widen_mask(_mm_cmpeq_epi32(_mm_and_si128(qi, _mm_set1_epi32(2)), _mm_set1_epi32(2)));
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d a = _mm256_blendv_pd(sr, cr, odd);
    const __m256d b = _mm256_blendv_pd(cr, _mm256_xor_pd(sr, sign), odd);
    _mm256_storeu_pd(s, _mm256_xor_pd(a, _mm256_and_pd(up, sign)));
    _mm256_storeu_pd(c, _mm256_xor_pd(b, _mm256_and_pd(up, sign)));
}
#endif
}  // namespace table_trig

#endif
