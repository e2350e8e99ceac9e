// The inverse MDCT's six steps as kernels: plain scalar twins and 4-wide SSE
// kernels computing the same expressions in the same order per element, so
// both give the same values (signs of zero aside). Buffers and tables are
// 16-byte aligned; n is a power of two from 64 to 8192.
#ifndef ORV_DSP_IMDCT_KERNELS_H
#define ORV_DSP_IMDCT_KERNELS_H

#include <stdint.h>

#include "dsp_select.h"

struct ImdctTables {
    const float *Ta;     // n/2: cos(4 pi k/n), -sin(4 pi k/n)
    const float *Tb;     // n/2: 0.5 cos((2k+1) pi/2n), 0.5 sin(...)
    const float *Tc;     // n/4: cos(2 pi (2k+1)/n), -sin(...)
    const uint16_t *R;   // n/8 group offsets, bit-reversed
};

struct ImdctScalar {
    // Step 1: X[0 .. n/2) -> Z.
    static void prerotate(const float *X, float *Z, const float *Ta, int n) {
        const int h = n / 2;
        for (int j = 0; j < n / 8; ++j) {
            const float x0 = X[4 * j], x1 = X[4 * j + 1], x2 = X[4 * j + 2], x3 = X[4 * j + 3];
            Z[h - 1 - 2 * j] = x0 * Ta[2 * j] - x2 * Ta[2 * j + 1];
            Z[h - 2 - 2 * j] = x0 * Ta[2 * j + 1] + x2 * Ta[2 * j];
            Z[2 * j] = -(x1 * Ta[h - 2 - 2 * j] + x3 * Ta[h - 1 - 2 * j]);
            Z[2 * j + 1] = -(x3 * Ta[h - 2 - 2 * j] - x1 * Ta[h - 1 - 2 * j]);
        }
    }
    // Step 2: Z -> X[0 .. n/2).
    static void first_butterfly(const float *Z, float *X, const float *Ta, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int q = 0; q < n / 8; ++q) {
            const int m = 2 * q;
            const float c = Ta[h - 4 - 4 * q], s = Ta[h - 3 - 4 * q];
            const float d0 = Z[q4 + m] - Z[m];
            const float d1 = Z[q4 + m + 1] - Z[m + 1];
            X[q4 + m] = Z[q4 + m] + Z[m];
            X[q4 + m + 1] = Z[q4 + m + 1] + Z[m + 1];
            X[m] = d0 * c + d1 * s;
            X[m + 1] = d1 * c - d0 * s;
        }
    }
    static inline void butterfly(float *X, int e, int f, float c, float s) {
        const float a0 = X[e] - X[f];
        const float a1 = X[e - 1] - X[f - 1];
        X[e] = X[e] + X[f];
        X[e - 1] = X[e - 1] + X[f - 1];
        X[f] = a0 * c - a1 * s;
        X[f - 1] = a1 * c + a0 * s;
    }
    // One pass over two groups of g elements, tops `top` and `top - g`, with
    // the twiddle index advancing by tstride per pair (row order).
    static void pass_rows2(float *X, int top, int g, const float *Ta, int tstride) {
        for (int p = 0; p < g / 4; ++p) {
            const float c = Ta[p * tstride], s = Ta[p * tstride + 1];
            butterfly(X, top - 2 * p, top - 2 * p - g / 2, c, s);
            butterfly(X, top - g - 2 * p, top - g - 2 * p - g / 2, c, s);
        }
    }
    // One pass in column order: four twiddles held while every group is visited.
    static void pass_columns(float *X, int n, int l, const float *Ta) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int tstride = 8 << l;
        for (int r = 0; r < (n >> (l + 6)); ++r) {
            float c[4], s[4];
            for (int p = 0; p < 4; ++p) {
                c[p] = Ta[(4 * r + p) * tstride];
                s[p] = Ta[(4 * r + p) * tstride + 1];
            }
            for (int t = 0; t < groups; ++t) {
                const int h = n / 2 - 1 - t * g;
                for (int p = 0; p < 4; ++p) {
                    const int e = h - 8 * r - 2 * p;
                    butterfly(X, e, e - g / 2, c[p], s[p]);
                }
            }
        }
    }
    // The last three passes over each block of 16, with exact twiddles.
    static void merged_sweep(float *X, int n, float w) {
        for (int base = n / 2 - 16; base >= 0; base -= 16) {
            float *x = X + base;
            float a0, a1;
            // g = 16
            for (int p = 0; p < 4; ++p) {
                const int e = 15 - 2 * p, f = e - 8;
                a0 = x[e] - x[f];
                a1 = x[e - 1] - x[f - 1];
                x[e] = x[e] + x[f];
                x[e - 1] = x[e - 1] + x[f - 1];
                switch (p) {
                case 0: x[f] = a0; x[f - 1] = a1; break;
                case 1: x[f] = (a0 + a1) * w; x[f - 1] = (a1 - a0) * w; break;
                case 2: x[f] = a1; x[f - 1] = -a0; break;
                default: x[f] = (a1 - a0) * w; x[f - 1] = -((a0 + a1) * w); break;
                }
            }
            // g = 8, on both halves
            for (int h = 15; h >= 7; h -= 8) {
                for (int p = 0; p < 2; ++p) {
                    const int e = h - 2 * p, f = e - 4;
                    a0 = x[e] - x[f];
                    a1 = x[e - 1] - x[f - 1];
                    x[e] = x[e] + x[f];
                    x[e - 1] = x[e - 1] + x[f - 1];
                    if (p == 0) {
                        x[f] = a0;
                        x[f - 1] = a1;
                    } else {
                        x[f] = a1;
                        x[f - 1] = -a0;
                    }
                }
            }
            // g = 4, on the four quarters
            for (int h = 15; h >= 3; h -= 4) {
                a0 = x[h] - x[h - 2];
                a1 = x[h - 1] - x[h - 3];
                x[h] = x[h] + x[h - 2];
                x[h - 1] = x[h - 1] + x[h - 3];
                x[h - 2] = a0;
                x[h - 3] = a1;
            }
        }
    }
    // Step 4: X -> Z.
    static void bitrev(const float *X, float *Z, const uint16_t *R, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int i = 0; i < n / 8; ++i) {
            const int k = R[i];
            Z[h - 1 - 2 * i] = X[k];
            Z[h - 2 - 2 * i] = X[k + 1];
            Z[q4 - 1 - 2 * i] = X[k + 2];
            Z[q4 - 2 - 2 * i] = X[k + 3];
        }
    }
    // Step 5, in place on Z.
    static void postrotate(float *Z, const float *Tc, int n) {
        for (int j = 0; j < n / 8; ++j) {
            const int d = 2 * j, e = n / 2 - 2 - 2 * j;
            const float c0 = Tc[2 * j], c1 = Tc[2 * j + 1];
            const float a = Z[d] - Z[e];
            const float b = Z[d + 1] + Z[e + 1];
            const float r0 = c1 * a + c0 * b;
            const float r1 = c1 * b - c0 * a;
            const float s0 = Z[d] + Z[e];
            const float s1 = Z[d + 1] - Z[e + 1];
            Z[d] = s0 + r0;
            Z[d + 1] = s1 + r1;
            Z[e] = s0 - r0;
            Z[e + 1] = r1 - s1;
        }
    }
    // Step 6: Z -> X[0 .. n).
    static void unfold(const float *Z, float *X, const float *Tb, int n) {
        const int h = n / 2;
        for (int j = 0; j < n / 4; ++j) {
            const int e = h - 2 - 2 * j;
            const float p = Z[e] * Tb[e + 1] - Z[e + 1] * Tb[e];
            const float q = -(Z[e] * Tb[e] + Z[e + 1] * Tb[e + 1]);
            X[j] = p;
            X[h - 1 - j] = -p;
            X[h + j] = q;
            X[n - 1 - j] = q;
        }
    }
};

#if ORV_DSP_SSE
struct ImdctSse {
    static inline __m128 sign_mask(bool l0, bool l1, bool l2, bool l3) {
        const float z = 0.0f, m = -0.0f;
        return _mm_set_ps(l3 ? m : z, l2 ? m : z, l1 ? m : z, l0 ? m : z);
    }
    // Lanes where mask is all ones come from a, the others from b.
    static inline __m128 select(__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    }
    static inline __m128 lanes(bool l0, bool l1, bool l2, bool l3) {
        return _mm_cmpneq_ps(_mm_set_ps(l3 ? 1.0f : 0.0f, l2 ? 1.0f : 0.0f, l1 ? 1.0f : 0.0f, l0 ? 1.0f : 0.0f),
                             _mm_setzero_ps());
    }

    static void prerotate(const float *X, float *Z, const float *Ta, int n) {
        const int h = n / 2;
        const __m128 odd_neg = sign_mask(false, true, false, true);
        const __m128 all_neg = sign_mask(true, true, true, true);
        for (int j = 0; j < n / 8; j += 2) {
            const __m128 v0 = _mm_load_ps(X + 4 * j);
            const __m128 v1 = _mm_load_ps(X + 4 * j + 4);
            const __m128 t = _mm_load_ps(Ta + 2 * j);
            const __m128 b = _mm_load_ps(Ta + h - 4 - 2 * j);
            // Upper half, stored at Z[h - 4 - 2j .. h - 1 - 2j].
            const __m128 xe0 = _mm_shuffle_ps(v1, v0, _MM_SHUFFLE(0, 0, 0, 0));  // x4 x4 x0 x0
            const __m128 xe2 = _mm_shuffle_ps(v1, v0, _MM_SHUFFLE(2, 2, 2, 2));  // x6 x6 x2 x2
            const __m128 P = _mm_mul_ps(xe0, _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 1, 2, 3)));
            const __m128 Q = _mm_mul_ps(xe2, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_store_ps(Z + h - 4 - 2 * j, _mm_add_ps(P, _mm_xor_ps(Q, odd_neg)));
            // Lower half, stored at Z[2j .. 2j + 3].
            const __m128 xo = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));   // x1 x3 x5 x7
            const __m128 xos = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 3, 1, 3));  // x3 x1 x7 x5
            const __m128 P2 = _mm_mul_ps(xo, _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 0, 2, 2)));
            const __m128 Q2 = _mm_mul_ps(xos, _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 3, 3)));
            _mm_store_ps(Z + 2 * j, _mm_xor_ps(_mm_add_ps(P2, _mm_xor_ps(Q2, odd_neg)), all_neg));
        }
    }
    static void first_butterfly(const float *Z, float *X, const float *Ta, int n) {
        const int h = n / 2, q4 = n / 4;
        const __m128 odd_neg = sign_mask(false, true, false, true);
        for (int q = 0; q < n / 8; q += 2) {
            const int m = 2 * q;
            const __m128 tA = _mm_load_ps(Ta + h - 4 - 4 * q);
            const __m128 tB = _mm_load_ps(Ta + h - 8 - 4 * q);
            const __m128 C = _mm_shuffle_ps(tA, tB, _MM_SHUFFLE(0, 0, 0, 0));
            const __m128 S = _mm_shuffle_ps(tA, tB, _MM_SHUFFLE(1, 1, 1, 1));
            const __m128 lo = _mm_load_ps(Z + m);
            const __m128 hi = _mm_load_ps(Z + q4 + m);
            _mm_store_ps(X + q4 + m, _mm_add_ps(hi, lo));
            const __m128 d = _mm_sub_ps(hi, lo);
            const __m128 ds = _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)), S);
            _mm_store_ps(X + m, _mm_add_ps(_mm_mul_ps(d, C), _mm_xor_ps(ds, odd_neg)));
        }
    }
    // Two pairs (p and p + 1) of one group; e = top - 2p, p even.
    static inline void butterfly2(float *X, int e, int half_g, __m128 C, __m128 S, __m128 odd_neg) {
        float *up = X + e - 3;
        float *dn = up - half_g;
        const __m128 U = _mm_load_ps(up);
        const __m128 L = _mm_load_ps(dn);
        const __m128 A = _mm_sub_ps(U, L);
        _mm_store_ps(up, _mm_add_ps(U, L));
        const __m128 As = _mm_mul_ps(_mm_shuffle_ps(A, A, _MM_SHUFFLE(2, 3, 0, 1)), S);
        _mm_store_ps(dn, _mm_add_ps(_mm_mul_ps(A, C), _mm_xor_ps(As, odd_neg)));
    }
    static void pass_rows2(float *X, int top, int g, const float *Ta, int tstride) {
        const __m128 odd_neg = sign_mask(false, true, false, true);
        for (int p = 0; p < g / 4; p += 2) {
            const float c0 = Ta[p * tstride], s0 = Ta[p * tstride + 1];
            const float c1 = Ta[(p + 1) * tstride], s1 = Ta[(p + 1) * tstride + 1];
            const __m128 C = _mm_set_ps(c0, c0, c1, c1);
            const __m128 S = _mm_set_ps(s0, s0, s1, s1);
            butterfly2(X, top - 2 * p, g / 2, C, S, odd_neg);
            butterfly2(X, top - g - 2 * p, g / 2, C, S, odd_neg);
        }
    }
    static void pass_columns(float *X, int n, int l, const float *Ta) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int tstride = 8 << l;
        const __m128 odd_neg = sign_mask(false, true, false, true);
        for (int r = 0; r < (n >> (l + 6)); ++r) {
            const float *t = Ta + 4 * r * tstride;
            const __m128 C01 = _mm_set_ps(t[0], t[0], t[tstride], t[tstride]);
            const __m128 S01 = _mm_set_ps(t[1], t[1], t[tstride + 1], t[tstride + 1]);
            const __m128 C23 = _mm_set_ps(t[2 * tstride], t[2 * tstride], t[3 * tstride], t[3 * tstride]);
            const __m128 S23 =
                _mm_set_ps(t[2 * tstride + 1], t[2 * tstride + 1], t[3 * tstride + 1], t[3 * tstride + 1]);
            for (int tg = 0; tg < groups; ++tg) {
                const int e = n / 2 - 1 - tg * g - 8 * r;
                butterfly2(X, e, g / 2, C01, S01, odd_neg);
                butterfly2(X, e - 4, g / 2, C23, S23, odd_neg);
            }
        }
    }
    static void merged_sweep(float *X, int n, float w) {
        const __m128 W = _mm_set_ps(1.0f, 1.0f, w, w);
        const __m128 keep01 = lanes(true, true, false, false);
        const __m128 neg0 = sign_mask(true, false, false, false);
        const __m128 neg1 = sign_mask(false, true, false, false);
        const __m128 neg02 = sign_mask(true, false, true, false);
        const __m128 neg01 = sign_mask(true, true, false, false);
        for (int base = n / 2 - 16; base >= 0; base -= 16) {
            float *x = X + base;
            __m128 v0 = _mm_load_ps(x), v1 = _mm_load_ps(x + 4), v2 = _mm_load_ps(x + 8), v3 = _mm_load_ps(x + 12);
            // g = 16
            const __m128 D1 = _mm_sub_ps(v3, v1);
            const __m128 D0 = _mm_sub_ps(v2, v0);
            v3 = _mm_add_ps(v3, v1);
            v2 = _mm_add_ps(v2, v0);
            const __m128 sw1 = _mm_shuffle_ps(D1, D1, _MM_SHUFFLE(2, 3, 0, 1));
            const __m128 t1 = _mm_mul_ps(_mm_add_ps(D1, _mm_xor_ps(sw1, neg0)), W);
            v1 = select(keep01, t1, D1);
            const __m128 sw0 = _mm_shuffle_ps(D0, D0, _MM_SHUFFLE(2, 3, 0, 1));
            const __m128 u0 = _mm_mul_ps(_mm_add_ps(sw0, _mm_xor_ps(D0, neg1)), W);
            v0 = _mm_xor_ps(select(keep01, u0, sw0), neg02);
            // g = 8
            __m128 D = _mm_sub_ps(v3, v2);
            v3 = _mm_add_ps(v3, v2);
            v2 = _mm_xor_ps(_mm_shuffle_ps(D, D, _MM_SHUFFLE(3, 2, 0, 1)), neg0);
            D = _mm_sub_ps(v1, v0);
            v1 = _mm_add_ps(v1, v0);
            v0 = _mm_xor_ps(_mm_shuffle_ps(D, D, _MM_SHUFFLE(3, 2, 0, 1)), neg0);
            // g = 4
            __m128 *vs[4] = {&v0, &v1, &v2, &v3};
            for (__m128 *v : vs) {
                const __m128 lo = _mm_shuffle_ps(*v, *v, _MM_SHUFFLE(1, 0, 1, 0));
                const __m128 hi = _mm_shuffle_ps(*v, *v, _MM_SHUFFLE(3, 2, 3, 2));
                *v = _mm_add_ps(hi, _mm_xor_ps(lo, neg01));
            }
            _mm_store_ps(x, v0);
            _mm_store_ps(x + 4, v1);
            _mm_store_ps(x + 8, v2);
            _mm_store_ps(x + 12, v3);
        }
    }
    static void bitrev(const float *X, float *Z, const uint16_t *R, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int i = 0; i < n / 8; i += 2) {
            const __m128 va = _mm_load_ps(X + R[i]);
            const __m128 vb = _mm_load_ps(X + R[i + 1]);
            _mm_store_ps(Z + h - 4 - 2 * i, _mm_shuffle_ps(vb, va, _MM_SHUFFLE(0, 1, 0, 1)));
            _mm_store_ps(Z + q4 - 4 - 2 * i, _mm_shuffle_ps(vb, va, _MM_SHUFFLE(2, 3, 2, 3)));
        }
    }
    static void postrotate(float *Z, const float *Tc, int n) {
        const __m128 even = lanes(true, false, true, false);
        const __m128 odd_neg = sign_mask(false, true, false, true);
        for (int j = 0; j < n / 8; j += 2) {
            float *front = Z + 2 * j;
            float *back = Z + n / 2 - 4 - 2 * j;
            const __m128 F = _mm_load_ps(front);
            const __m128 Bk = _mm_load_ps(back);
            const __m128 B = _mm_shuffle_ps(Bk, Bk, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128 T = _mm_load_ps(Tc + 2 * j);
            const __m128 sum = _mm_add_ps(F, B);
            const __m128 diff = _mm_sub_ps(F, B);
            const __m128 ab = select(even, diff, sum);
            const __m128 s = select(even, sum, diff);
            const __m128 C1 = _mm_shuffle_ps(T, T, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 C0 = _mm_shuffle_ps(T, T, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 ba = _mm_shuffle_ps(ab, ab, _MM_SHUFFLE(2, 3, 0, 1));
            const __m128 r = _mm_add_ps(_mm_mul_ps(C1, ab), _mm_xor_ps(_mm_mul_ps(C0, ba), odd_neg));
            _mm_store_ps(front, _mm_add_ps(s, r));
            const __m128 bk = _mm_sub_ps(select(even, s, r), select(even, r, s));
            _mm_store_ps(back, _mm_shuffle_ps(bk, bk, _MM_SHUFFLE(1, 0, 3, 2)));
        }
    }
    static void unfold(const float *Z, float *X, const float *Tb, int n) {
        const int h = n / 2;
        const __m128 all_neg = sign_mask(true, true, true, true);
        for (int j = 0; j < n / 4; j += 4) {
            const __m128 zhi = _mm_load_ps(Z + h - 4 - 2 * j);
            const __m128 zlo = _mm_load_ps(Z + h - 8 - 2 * j);
            const __m128 thi = _mm_load_ps(Tb + h - 4 - 2 * j);
            const __m128 tlo = _mm_load_ps(Tb + h - 8 - 2 * j);
            const __m128 ze = _mm_shuffle_ps(zhi, zlo, _MM_SHUFFLE(0, 2, 0, 2));
            const __m128 zo = _mm_shuffle_ps(zhi, zlo, _MM_SHUFFLE(1, 3, 1, 3));
            const __m128 te = _mm_shuffle_ps(thi, tlo, _MM_SHUFFLE(0, 2, 0, 2));
            const __m128 to = _mm_shuffle_ps(thi, tlo, _MM_SHUFFLE(1, 3, 1, 3));
            const __m128 p = _mm_sub_ps(_mm_mul_ps(ze, to), _mm_mul_ps(zo, te));
            const __m128 q = _mm_xor_ps(_mm_add_ps(_mm_mul_ps(ze, te), _mm_mul_ps(zo, to)), all_neg);
            _mm_store_ps(X + j, p);
            const __m128 np = _mm_xor_ps(p, all_neg);
            _mm_store_ps(X + h - 4 - j, _mm_shuffle_ps(np, np, _MM_SHUFFLE(0, 1, 2, 3)));
            _mm_store_ps(X + h + j, q);
            _mm_store_ps(X + n - 4 - j, _mm_shuffle_ps(q, q, _MM_SHUFFLE(0, 1, 2, 3)));
        }
    }
};
#endif

// The whole transform: spectrum X[0 .. n/2) -> time samples X[0 .. n), Z
// scratch of n/2 floats. K is ImdctScalar or ImdctSse.
template <class K>
void imdct_run(float *X, float *Z, const ImdctTables &t, int n) {
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    K::prerotate(X, Z, t.Ta, n);
    K::first_butterfly(Z, X, t.Ta, n);
    // Butterfly passes 0 .. lg - 7 on their own; the last three merged.
    const int regular = lg - 6;
    int l = 0;
    if (l < regular) {  // pass 0: both groups share twiddles
        K::pass_rows2(X, n / 2 - 1, n / 4, t.Ta, 8);
        ++l;
    }
    if (l < regular) {  // pass 1: two calls of two groups
        const int g = n / 8;
        K::pass_rows2(X, n / 2 - 1, g, t.Ta, 16);
        K::pass_rows2(X, n / 2 - 1 - 2 * g, g, t.Ta, 16);
        ++l;
    }
    for (; l < regular && l < (lg - 3) / 2; ++l) {  // row order
        const int g = n >> (l + 2);
        for (int grp = 0; grp < (2 << l); grp += 2) K::pass_rows2(X, n / 2 - 1 - grp * g, g, t.Ta, 8 << l);
    }
    for (; l < regular; ++l) K::pass_columns(X, n, l, t.Ta);  // column order
    K::merged_sweep(X, n, t.Ta[n / 8]);
    K::bitrev(X, Z, t.R, n);
    K::postrotate(Z, t.Tc, n);
    K::unfold(Z, X, t.Tb, n);
}

#endif
