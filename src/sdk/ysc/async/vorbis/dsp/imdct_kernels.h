// The inverse MDCT as the fused sweeps the transform runs (prerotation with
// the first butterfly, pairs of butterfly passes, the g = 16 and g = 8
// passes merged, the last pass on each group of four with bit reverse,
// postrotation and unfold, that sweep either writing the whole block or
// mixing it into the held tail): plain scalar twins and
// 4-wide SSE kernels computing the same expressions in the same order per
// element, so both give the same values (signs of zero aside). The one step at
// a time form they are checked against lives with the tests. Buffers and
// tables are 16-byte aligned; n is a power of two from 64 to 8192.
#ifndef ORV_DSP_IMDCT_KERNELS_H
#define ORV_DSP_IMDCT_KERNELS_H

#include <stdint.h>

#include "dsp_select.h"

struct ImdctTables {
    const float *Ta;     // n/2: cos(4 pi k/n), -sin(4 pi k/n)
    const float *Tb;     // n/4 pairs: 0.5 cos((2k+1) pi/2n), 0.5 sin(...); in rows
    const float *Tc;     // n/8 pairs: cos(2 pi (2k+1)/n), -sin(...); in rows
    const uint16_t *R;   // n/8 group offsets, bit-reversed
    const float *P;      // the AVX prerotation's rows (prerotate_row_floats), where it is compiled
    const float *Q;      // the AVX first pass pair's rows (first_pass_row_floats), after P
};

// The AVX prerotation's twiddles, Ta's values in the lanes its data is in:
// each step of four pairs q .. q + 3 reads one row of three vectors of eight,
// written here once, so a step spends five in-lane shuffles on twiddles
// instead of ten: the lower half's (tl0, tl1), the upper half's (tu0, tu1)
// (pairs n/8 - 1 - q ..) and the butterfly's (cosine, sine), one pair each
// per two lanes. Lanes 0 .. 3 hold pairs q, q + 1, lanes 4 .. 7 pairs q + 2,
// q + 3; values are Ta's bits.
inline int prerotate_row_floats(int n) { return ORV_DSP_AVX ? 6 * (n / 8) : 0; }
inline void fill_prerotate_rows(const float *Ta, float *P, int n) {
    const int h = n / 2;
    for (int j = 0; j < n / 8; ++j) {
        const int k = n / 8 - 1 - j;
        float *row = P + 6 * (j & ~3) + 2 * (j & 3);
        const float v[3][2] = {{Ta[h - 2 - 2 * j], Ta[h - 1 - 2 * j]}, {Ta[2 * k], Ta[2 * k + 1]},
                               {Ta[h - 4 - 4 * j], Ta[h - 3 - 4 * j]}};
        for (int r = 0; r < 3; ++r) {
            row[8 * r] = v[r][0];
            row[8 * r + 1] = v[r][1];
        }
    }
}

// The AVX first pass pair's twiddles as its vectors hold them: at level 0
// only two groups share each set, so building the sets from Ta (two joins,
// two shuffles and a sign per set) costs a third of the butterflies' work.
// Each step of four pairs i .. i + 3 reads six vectors of eight: the cosines
// and signed sines of pairs i (stride 4), i + n/32 (stride 4) and i (stride
// 8), lane L holding pair i + 3 - L / 2, its sine negated in odd lanes.
// Values are Ta's bits.
inline int first_pass_row_floats(int n) { return ORV_DSP_AVX && n >= 256 ? 3 * n / 8 : 0; }
inline void fill_first_pass_rows(const float *Ta, float *Q, int n) {
    for (int i = 0; i < n / 32; i += 4) {
        float *row = Q + 12 * i;
        const int first[3] = {i, i + n / 32, i}, stride[3] = {4, 4, 8};
        for (int set = 0; set < 3; ++set)
            for (int L = 0; L < 8; ++L) {
                const int k = (first[set] + 3 - L / 2) * stride[set];
                row[16 * set + L] = Ta[2 * k];
                row[16 * set + 8 + L] = (L & 1) ? -Ta[2 * k + 1] : Ta[2 * k + 1];
            }
    }
}

// Tb and Tc are laid out as the unfold sweep reads them: pair k belongs to
// segment k / (n/16) of its table (four in Tb, two in Tc), and every other
// segment runs backwards, so that the sweep's ascending and descending reads
// alike are plain vector loads. Each sweep step of 8 pairs reads one row:
// for every segment its first values, then its second values, 8 of each.
// One pointer then serves all twelve reads of a step. (At n = 64 a segment
// holds 4 pairs: the rows are padded, tables of 64 and 32 floats.)
inline int unfold_twiddle_at(int k, int second, int segments, int n) {
    const int run = n / 16, seg = k / run, i = (seg & 1) ? run - 1 - (k - seg * run) : k - seg * run;
    return (i >> 3) * 16 * segments + (2 * seg + second) * 8 + (i & 7);
}
// The floats of Tb (4 segments) or Tc (2).
inline int unfold_table_floats(int segments, int n) { return 16 * segments * (n >= 128 ? n / 128 : 1); }

struct ImdctScalar {
    static constexpr bool has_small_transforms = false;  // one-kernel forms of the whole transform at n = 64 and 128
    static const float *prerotate_table(const ImdctTables &t) { return t.Ta; }
    static inline void butterfly(float *X, int e, int f, float c, float s) {
        const float a0 = X[e] - X[f];
        const float a1 = X[e - 1] - X[f - 1];
        X[e] = X[e] + X[f];
        X[e - 1] = X[e - 1] + X[f - 1];
        X[f] = a0 * c - a1 * s;
        X[f - 1] = a1 * c + a0 * s;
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
    // Passes l and l + 1 in one sweep (column order): the level-l butterflies
    // (e, e - g/2) and (e - g/4, e - 3g/4) feed the level l + 1 ones
    // (e, e - g/4) and (e - g/2, e - 3g/4), which need nothing else.
    static void pass_columns_pair(float *X, int n, int l, const float *Ta) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int ts = 8 << l;
        for (int r = 0; r < (n >> (l + 7)); ++r) {
            for (int p = 0; p < 4; ++p) {
                const int i = 4 * r + p;
                const float c0 = Ta[i * ts], s0 = Ta[i * ts + 1];
                const float c1 = Ta[(i + g / 8) * ts], s1 = Ta[(i + g / 8) * ts + 1];
                const float c2 = Ta[i * 2 * ts], s2 = Ta[i * 2 * ts + 1];
                for (int t = 0; t < groups; ++t) {
                    const int e = n / 2 - 1 - t * g - 2 * i;
                    butterfly(X, e, e - g / 2, c0, s0);
                    butterfly(X, e - g / 4, e - 3 * g / 4, c1, s1);
                    butterfly(X, e, e - g / 4, c2, s2);
                    butterfly(X, e - g / 2, e - 3 * g / 4, c2, s2);
                }
            }
        }
    }
    static void first_pass_pair(float *X, int n, const ImdctTables &t) { pass_columns_pair(X, n, 0, t.Ta); }
    // The g = 16 and g = 8 passes over each block of 16, with exact
    // twiddles. The last pass (g = 4) works on each group of four alone, so
    // the unfold does it on the groups it reads, where the vector kernels
    // hold them transposed: plain sums and differences, no shuffles. The
    // g = 8 pass's turn of the first pair in each group at an even place (0
    // and 2), which would write (-a0, a1) there, is left to the unfold too:
    // those groups keep (a1, a0), and the vector kernels hold them apart from
    // the others there, so the turn costs them nothing.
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
                    x[f] = a0;
                    x[f - 1] = a1;
                }
            }
        }
    }

    // Steps 1 and 2 in one sweep, X[0 .. n/2) -> Z: the prerotate values each
    // butterfly q needs (pairs j = q and n/8 - 1 - q), then the butterfly.
    static void prerotate_butterfly(const float *X, float *Z, const float *Ta, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int q = 0; q < n / 8; ++q) {
            const int m = 2 * q, j = q, k = n / 8 - 1 - q;
            const float x1 = X[4 * j + 1], x3 = X[4 * j + 3];
            const float lo0 = -(x1 * Ta[h - 2 - 2 * j] + x3 * Ta[h - 1 - 2 * j]);
            const float lo1 = -(x3 * Ta[h - 2 - 2 * j] - x1 * Ta[h - 1 - 2 * j]);
            const float x0 = X[4 * k], x2 = X[4 * k + 2];
            const float hi1 = x0 * Ta[2 * k] - x2 * Ta[2 * k + 1];
            const float hi0 = x0 * Ta[2 * k + 1] + x2 * Ta[2 * k];
            const float c = Ta[h - 4 - 4 * q], s = Ta[h - 3 - 4 * q];
            const float d0 = hi0 - lo0;
            const float d1 = hi1 - lo1;
            Z[q4 + m] = hi0 + lo0;
            Z[q4 + m + 1] = hi1 + lo1;
            Z[m] = d0 * c + d1 * s;
            Z[m + 1] = d1 * c - d0 * s;
        }
    }
    // Where unfold values go: each (p, q) stands for X[o] = p, X[h + o] = q.
    // Store writes the whole block; Mix writes only what the frame uses when
    // the held tail is half a block long and both slopes span half a block:
    // X[o] mixed with tail[o] (cur W[o] + prev W[h - 1 - o], the overlap-add's
    // expression), and q kept as the next tail in tail[o], read just before.
    struct Store {
        float *X;
        int h;
        void operator()(int o, float p, float q) const {
            X[o] = p;
            X[h + o] = q;
        }
    };
    struct Mix {
        float *X, *tail;
        const float *W;
        int h;
        void operator()(int o, float p, float q) const {
            X[o] = p * W[o] + tail[o] * W[h - 1 - o];
            tail[o] = q;
        }
    };
    // The last pass (g = 4) and steps 4, 5 and 6 in one sweep, Z -> out: for
    // each postrotate pair j its two bit-reversed sources (each group of four
    // (y0, y1, y2, y3) passed as (y2 - y0, y3 - y1, y2 + y0, y3 + y1), where
    // a group at an even place in its block holds (-y1, y0) as (y0, y1):
    // merged_sweep), the rotation, and the two unfold indices it feeds (j and
    // n/4 - 1 - j). The groups R[j], j < n/16, are those at even places.
    template <class Out>
    static void unfold_rotated_to(const float *Z, Out out, const uint16_t *R, const float *Tc, const float *Tb, int n) {
        const int h = n / 2;
        // Value i of group k after the last pass.
        auto last = [Z](int k, int i) {
            const float *y = Z + k;
            if (k & 4) return i == 0 ? y[2] - y[0] : i == 1 ? y[3] - y[1] : i == 2 ? y[2] + y[0] : y[3] + y[1];
            return i == 0 ? y[2] + y[1] : i == 1 ? y[3] - y[0] : i == 2 ? y[2] - y[1] : y[3] + y[0];
        };
        for (int j = 0; j < n / 8; ++j) {
            const int d = 2 * j, e = h - 2 - 2 * j;
            const int kf = R[n / 8 - 1 - j], kb = R[j];
            const float zd = last(kf, 3), zd1 = last(kf, 2), ze = last(kb, 1), ze1 = last(kb, 0);
            const float c0 = Tc[unfold_twiddle_at(j, 0, 2, n)], c1 = Tc[unfold_twiddle_at(j, 1, 2, n)];
            const float a = zd - ze;
            const float b = zd1 + ze1;
            const float r0 = c1 * a + c0 * b;
            const float r1 = c1 * b - c0 * a;
            const float s0 = zd + ze;
            const float s1 = zd1 - ze1;
            const float pd = s0 + r0, pd1 = s1 + r1, pe = s0 - r0, pe1 = r1 - s1;
            // One unfold pair: its rotation by Tb's pair k and its four
            // places X[u], X[h - 1 - u] = -X[u], X[h + u] = X[n - 1 - u].
            auto place = [&](float v0, float v1, int k, int u) {
                const float b0 = Tb[unfold_twiddle_at(k, 0, 4, n)], b1 = Tb[unfold_twiddle_at(k, 1, 4, n)];
                const float p = v0 * b1 - v1 * b0;
                const float q = -(v0 * b0 + v1 * b1);
                out(u, p, q);
                out(h - 1 - u, -p, q);
            };
            place(pe, pe1, e / 2, j);
            place(pd, pd1, d / 2, n / 4 - 1 - j);
        }
    }
    static void unfold_rotated(const float *Z, float *X, const uint16_t *R, const float *Tc, const float *Tb, int n) {
        unfold_rotated_to(Z, Store{X, n / 2}, R, Tc, Tb, n);
    }
    static void unfold_mixed(const float *Z, float *X, float *tail, const float *W, const uint16_t *R,
                             const float *Tc, const float *Tb, int n) {
        unfold_rotated_to(Z, Mix{X, tail, W, n / 2}, R, Tc, Tb, n);
    }
};

#if ORV_DSP_SSE
struct ImdctSse {
    static constexpr bool has_small_transforms = false;
    static const float *prerotate_table(const ImdctTables &t) { return t.Ta; }
    static inline __m128 sign_mask(bool l0, bool l1, bool l2, bool l3) {
        const float z = 0.0f, m = -0.0f;
        return _mm_set_ps(l3 ? m : z, l2 ? m : z, l1 ? m : z, l0 ? m : z);
    }

    // Prerotate pairs j and j + 1 (j even) from x = X + 4j: the upper half's
    // four values for Z[h - 4 - 2j ..] with t = Ta + 2j, the lower half's for
    // Z[2j ..] with b = Ta + h - 4 - 2j.
    static inline __m128 pre_upper(const float *x, const float *t) {
        const __m128 odd_neg = sign_mask(false, true, false, true);
        const __m128 v0 = _mm_load_ps(x), v1 = _mm_load_ps(x + 4), T = _mm_load_ps(t);
        const __m128 xe0 = _mm_shuffle_ps(v1, v0, _MM_SHUFFLE(0, 0, 0, 0));  // x4 x4 x0 x0
        const __m128 xe2 = _mm_shuffle_ps(v1, v0, _MM_SHUFFLE(2, 2, 2, 2));  // x6 x6 x2 x2
        const __m128 P = _mm_mul_ps(xe0, _mm_shuffle_ps(T, T, _MM_SHUFFLE(0, 1, 2, 3)));
        const __m128 Q = _mm_mul_ps(xe2, _mm_shuffle_ps(T, T, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm_add_ps(P, _mm_xor_ps(Q, odd_neg));
    }
    static inline __m128 pre_lower(const float *x, const float *b) {
        const __m128 odd_neg = sign_mask(false, true, false, true);
        const __m128 all_neg = sign_mask(true, true, true, true);
        const __m128 v0 = _mm_load_ps(x), v1 = _mm_load_ps(x + 4), B = _mm_load_ps(b);
        const __m128 xo = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));   // x1 x3 x5 x7
        const __m128 xos = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 3, 1, 3));  // x3 x1 x7 x5
        const __m128 P2 = _mm_mul_ps(xo, _mm_shuffle_ps(B, B, _MM_SHUFFLE(0, 0, 2, 2)));
        const __m128 Q2 = _mm_mul_ps(xos, _mm_shuffle_ps(B, B, _MM_SHUFFLE(1, 1, 3, 3)));
        return _mm_xor_ps(_mm_add_ps(P2, _mm_xor_ps(Q2, odd_neg)), all_neg);
    }
    // Butterflies q and q + 1 on lo = Z[m ..] and hi = Z[q4 + m ..]: the sums
    // for Z[q4 + m ..] and the rotated differences for Z[m ..].
    static inline void first_pair(__m128 lo, __m128 hi, const float *Ta, int h, int q, __m128 &sum, __m128 &rot) {
        const __m128 odd_neg = sign_mask(false, true, false, true);
        const __m128 tA = _mm_load_ps(Ta + h - 4 - 4 * q);
        const __m128 tB = _mm_load_ps(Ta + h - 8 - 4 * q);
        const __m128 C = _mm_shuffle_ps(tA, tB, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 S = _mm_shuffle_ps(tA, tB, _MM_SHUFFLE(1, 1, 1, 1));
        sum = _mm_add_ps(hi, lo);
        const __m128 d = _mm_sub_ps(hi, lo);
        const __m128 ds = _mm_mul_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)), S);
        rot = _mm_add_ps(_mm_mul_ps(d, C), _mm_xor_ps(ds, odd_neg));
    }
    static void prerotate_butterfly(const float *X, float *Z, const float *Ta, int n) {
        const int h = n / 2, q4 = n / 4;
        for (int q = 0; q < n / 8; q += 2) {
            const int k = n / 8 - 2 - q;
            const __m128 lo = pre_lower(X + 4 * q, Ta + h - 4 - 2 * q);
            const __m128 hi = pre_upper(X + 4 * k, Ta + 2 * k);
            __m128 sum, rot;
            first_pair(lo, hi, Ta, h, q, sum, rot);
            _mm_store_ps(Z + q4 + 2 * q, sum);
            _mm_store_ps(Z + 2 * q, rot);
        }
    }
    // Two pairs (p and p + 1) of one group; e = top - 2p, p even. C holds
    // c1 c1 c0 c0 and Sn s1 -s1 s0 -s0 of the pairs' twiddles: a product with
    // a negated sine is the negated product, so the lanes get the scalar values.
    static inline void butterfly2(float *X, int e, int half_g, __m128 C, __m128 Sn) {
        float *up = X + e - 3;
        float *dn = up - half_g;
        const __m128 U = _mm_load_ps(up);
        const __m128 L = _mm_load_ps(dn);
        const __m128 A = _mm_sub_ps(U, L);
        _mm_store_ps(up, _mm_add_ps(U, L));
        const __m128 As = _mm_mul_ps(_mm_shuffle_ps(A, A, _MM_SHUFFLE(2, 3, 0, 1)), Sn);
        _mm_store_ps(dn, _mm_add_ps(_mm_mul_ps(A, C), As));
    }
    // The C and Sn of butterfly2 from the twiddle pairs at t0 (pair p) and t1
    // (pair p + 1).
    static inline void twiddles2(const float *t0, const float *t1, __m128 odd_neg, __m128 &C, __m128 &Sn) {
        const __m128 q = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(t1)),
                                      reinterpret_cast<const __m64 *>(t0));  // c1 s1 c0 s0
        C = _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 2, 0, 0));
        Sn = _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 1, 1)), odd_neg);
    }
    static void pass_columns(float *X, int n, int l, const float *Ta) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int tstride = 8 << l;
        const __m128 odd_neg = sign_mask(false, true, false, true);
        for (int r = 0; r < (n >> (l + 6)); ++r) {
            const float *t = Ta + 4 * r * tstride;
            __m128 C01, S01, C23, S23;
            twiddles2(t, t + tstride, odd_neg, C01, S01);
            twiddles2(t + 2 * tstride, t + 3 * tstride, odd_neg, C23, S23);
            for (int tg = 0; tg < groups; ++tg) {
                const int e = n / 2 - 1 - tg * g - 8 * r;
                butterfly2(X, e, g / 2, C01, S01);
                butterfly2(X, e - 4, g / 2, C23, S23);
            }
        }
    }
    // butterfly2 on values held in registers.
    static inline void butterfly_regs(__m128 &U, __m128 &L, __m128 C, __m128 Sn) {
        const __m128 A = _mm_sub_ps(U, L);
        U = _mm_add_ps(U, L);
        L = _mm_add_ps(_mm_mul_ps(A, C), _mm_mul_ps(_mm_shuffle_ps(A, A, _MM_SHUFFLE(2, 3, 0, 1)), Sn));
    }
    static void pass_columns_pair(float *X, int n, int l, const float *Ta) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int ts = 8 << l;
        const __m128 odd_neg = sign_mask(false, true, false, true);
        for (int i = 0; i < g / 8; i += 2) {  // pairs i and i + 1
            __m128 C0, S0, C1, S1, C2, S2;
            twiddles2(Ta + i * ts, Ta + (i + 1) * ts, odd_neg, C0, S0);
            twiddles2(Ta + (i + g / 8) * ts, Ta + (i + 1 + g / 8) * ts, odd_neg, C1, S1);
            twiddles2(Ta + i * 2 * ts, Ta + (i + 1) * 2 * ts, odd_neg, C2, S2);
            for (int t = 0; t < groups; ++t) {
                float *x = X + n / 2 - 4 - t * g - 2 * i;
                __m128 U0 = _mm_load_ps(x), U1 = _mm_load_ps(x - g / 4);
                __m128 L0 = _mm_load_ps(x - g / 2), L1 = _mm_load_ps(x - 3 * g / 4);
                butterfly_regs(U0, L0, C0, S0);
                butterfly_regs(U1, L1, C1, S1);
                butterfly_regs(U0, U1, C2, S2);
                butterfly_regs(L0, L1, C2, S2);
                _mm_store_ps(x, U0);
                _mm_store_ps(x - g / 4, U1);
                _mm_store_ps(x - g / 2, L0);
                _mm_store_ps(x - 3 * g / 4, L1);
            }
        }
    }
    static void first_pass_pair(float *X, int n, const ImdctTables &t) { pass_columns_pair(X, n, 0, t.Ta); }
    // Lanes 0, 1 of a with lanes 2, 3 of b.
    static inline __m128 low_high(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0)); }
    static void merged_sweep(float *X, int n, float w) {
        const __m128 W = _mm_set1_ps(w);
        const __m128 neg0 = sign_mask(true, false, false, false);
        const __m128 neg1 = sign_mask(false, true, false, false);
        const __m128 neg02 = sign_mask(true, false, true, false);
        for (int base = n / 2 - 16; base >= 0; base -= 16) {
            float *x = X + base;
            __m128 v0 = _mm_load_ps(x), v1 = _mm_load_ps(x + 4), v2 = _mm_load_ps(x + 8), v3 = _mm_load_ps(x + 12);
            // g = 16
            const __m128 D1 = _mm_sub_ps(v3, v1);
            const __m128 D0 = _mm_sub_ps(v2, v0);
            v3 = _mm_add_ps(v3, v1);
            v2 = _mm_add_ps(v2, v0);
            const __m128 sw1 = _mm_shuffle_ps(D1, D1, _MM_SHUFFLE(2, 3, 0, 1));
            v1 = low_high(_mm_mul_ps(_mm_add_ps(D1, _mm_xor_ps(sw1, neg0)), W), D1);
            const __m128 sw0 = _mm_shuffle_ps(D0, D0, _MM_SHUFFLE(2, 3, 0, 1));
            v0 = _mm_xor_ps(low_high(_mm_mul_ps(_mm_add_ps(sw0, _mm_xor_ps(D0, neg1)), W), sw0), neg02);
            // g = 8 (the turns of v0's and v2's first pairs are the unfold's)
            const __m128 d2 = _mm_sub_ps(v3, v2);
            v3 = _mm_add_ps(v3, v2);
            v2 = d2;
            const __m128 d0 = _mm_sub_ps(v1, v0);
            v1 = _mm_add_ps(v1, v0);
            v0 = d0;
            _mm_store_ps(x, v0);
            _mm_store_ps(x + 4, v1);
            _mm_store_ps(x + 8, v2);
            _mm_store_ps(x + 12, v3);
        }
    }
    static inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
    // The g = 4 pass on four groups transposed (e0 their first values, ...).
    static inline void quarter(__m128 &e0, __m128 &e1, __m128 &e2, __m128 &e3) {
        const __m128 d0 = _mm_sub_ps(e2, e0), d1 = _mm_sub_ps(e3, e1);
        e2 = _mm_add_ps(e2, e0);
        e3 = _mm_add_ps(e3, e1);
        e0 = d0;
        e1 = d1;
    }
    // The same on groups at even places, whose first values are (-e1, e0)
    // (merged_sweep).
    static inline void quarter_turned(__m128 &e0, __m128 &e1, __m128 &e2, __m128 &e3) {
        const __m128 d0 = _mm_add_ps(e2, e1), d1 = _mm_sub_ps(e3, e0);
        e2 = _mm_sub_ps(e2, e1);
        e3 = _mm_add_ps(e3, e0);
        e0 = d0;
        e1 = d1;
    }
    // Postrotate on four pairs at once, even and odd values apart: front
    // (Z[d], Z[d + 1]) and back (Z[e], Z[e + 1]) become (fe, fo) and (be, bo).
    static inline void rotate4(__m128 &fe, __m128 &fo, __m128 &be, __m128 &bo, __m128 c0, __m128 c1) {
        const __m128 a = _mm_sub_ps(fe, be);
        const __m128 b = _mm_add_ps(fo, bo);
        const __m128 r0 = _mm_add_ps(_mm_mul_ps(c1, a), _mm_mul_ps(c0, b));
        const __m128 r1 = _mm_sub_ps(_mm_mul_ps(c1, b), _mm_mul_ps(c0, a));
        const __m128 s0 = _mm_add_ps(fe, be);
        const __m128 s1 = _mm_sub_ps(fo, bo);
        fe = _mm_add_ps(s0, r0);
        fo = _mm_add_ps(s1, r1);
        be = _mm_sub_ps(s0, r0);
        bo = _mm_sub_ps(r1, s1);
    }
    // Unfold values of four pairs (ze, zo) with their table values (te, to).
    static inline void unfold4(__m128 ze, __m128 zo, __m128 te, __m128 to, __m128 &p, __m128 &q) {
        const __m128 all_neg = sign_mask(true, true, true, true);
        p = _mm_sub_ps(_mm_mul_ps(ze, to), _mm_mul_ps(zo, te));
        q = _mm_xor_ps(_mm_add_ps(_mm_mul_ps(ze, te), _mm_mul_ps(zo, to)), all_neg);
    }
    // Four pairs of segment seg from a table row (unfold_twiddle_at): first
    // values, second values.
    static inline void planes(const float *row, int seg, __m128 &first, __m128 &second) {
        first = _mm_load_ps(row + 16 * seg);
        second = _mm_load_ps(row + 16 * seg + 8);
    }
    // ImdctScalar::Store and Mix four at a time, at o .. o + 3 and at its
    // mirror h - 4 - o .. h - 1 - o (-pr, qm), which takes the same two
    // pieces of the slope. The mix takes pr's product away rather than
    // adding the negated one (the same value, the sign of zero too), so only
    // the stores negate.
    struct Store {
        float *X;
        int h;
        void operator()(int o, __m128 p, __m128 q, __m128 pr, __m128 qm) const {
            _mm_store_ps(X + o, p);
            _mm_store_ps(X + h - 4 - o, _mm_xor_ps(pr, sign_mask(true, true, true, true)));
            _mm_store_ps(X + h + o, q);
            _mm_store_ps(X + 2 * h - 4 - o, qm);
        }
    };
    struct Mix {
        float *X, *tail;
        const float *W;
        int h;
        void operator()(int o, __m128 p, __m128 q, __m128 pr, __m128 qm) const {
            const int om = h - 4 - o;
            const __m128 rise = _mm_load_ps(W + o), fall = _mm_load_ps(W + om);
            const __m128 prev = _mm_mul_ps(_mm_load_ps(tail + o), reversed(fall));
            const __m128 prev_m = _mm_mul_ps(_mm_load_ps(tail + om), reversed(rise));
            _mm_store_ps(X + o, _mm_add_ps(_mm_mul_ps(p, rise), prev));
            _mm_store_ps(X + om, _mm_sub_ps(prev_m, _mm_mul_ps(pr, fall)));
            _mm_store_ps(tail + o, q);
            _mm_store_ps(tail + om, qm);
        }
    };
    // Store's writes with no tail, Mix's with one: one copy of the sweep
    // serves both forms (the test is taken the same way all through a call).
    struct Place {
        float *X, *tail;
        const float *W;
        int h;
        void operator()(int o, __m128 p, __m128 q, __m128 pr, __m128 qm) const {
            if (tail)
                Mix{X, tail, W, h}(o, p, q, pr, qm);
            else
                Store{X, h}(o, p, q, pr, qm);
        }
    };
    // The last pass on the sources of pairs j .. j + 3 and of their mirrors
    // m - k, m = n/8 - 1 - j, then their postrotation: the four bit-reversed
    // sources of each group hold the back pairs of one group and the front
    // pairs of the other.
    template <class Out>
    static void unfold_rotated_to(const float *Z, Out out, const uint16_t *R, const float *Tc, const float *Tb, int n) {
        const int e8 = n / 8, q4 = n / 4;
        for (int j = 0; j < n / 16; j += 4) {
            const int m = e8 - 1 - j;
            // The table rows of these pairs (4 or 8 floats into a row of 8 pairs).
            const float *tb = Tb + (j >> 3) * 64 + (j & 7), *tc = Tc + (j >> 3) * 32 + (j & 7);
            __m128 v0 = _mm_load_ps(Z + R[j]), v1 = _mm_load_ps(Z + R[j + 1]);
            __m128 v2 = _mm_load_ps(Z + R[j + 2]), v3 = _mm_load_ps(Z + R[j + 3]);
            __m128 w0 = _mm_load_ps(Z + R[m]), w1 = _mm_load_ps(Z + R[m - 1]);
            __m128 w2 = _mm_load_ps(Z + R[m - 2]), w3 = _mm_load_ps(Z + R[m - 3]);
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
            quarter_turned(v0, v1, v2, v3);
            quarter(w0, w1, w2, w3);
            __m128 c0, c1, te, to, p, q;
            // Pairs j + k.
            {
                __m128 fe = w3, fo = w2, be = v1, bo = v0;
                planes(tc, 0, c0, c1);
                rotate4(fe, fo, be, bo, c0, c1);
                planes(tb, 3, te, to);
                unfold4(be, bo, te, to, p, q);
                out(j, p, q, reversed(p), reversed(q));
                planes(tb, 0, te, to);
                unfold4(fe, fo, te, to, p, q);
                out(q4 - 4 - j, reversed(p), reversed(q), p, q);
            }
            // Pairs m - k.
            {
                __m128 fe = v3, fo = v2, be = w1, bo = w0;
                planes(tc, 1, c0, c1);
                rotate4(fe, fo, be, bo, c0, c1);
                planes(tb, 2, te, to);
                unfold4(be, bo, te, to, p, q);
                out(m - 3, reversed(p), reversed(q), p, q);
                planes(tb, 1, te, to);
                unfold4(fe, fo, te, to, p, q);
                out(e8 + j, p, q, reversed(p), reversed(q));
            }
        }
    }
    static void unfold_rotated(const float *Z, float *X, const uint16_t *R, const float *Tc, const float *Tb, int n) {
        unfold_rotated_to(Z, Place{X, nullptr, nullptr, n / 2}, R, Tc, Tb, n);
    }
    static void unfold_mixed(const float *Z, float *X, float *tail, const float *W, const uint16_t *R,
                             const float *Tc, const float *Tb, int n) {
        unfold_rotated_to(Z, Place{X, tail, W, n / 2}, R, Tc, Tb, n);
    }
};
#endif

// The transform up to its last sweep: spectrum X[0 .. n/2) -> Z, scratch of
// n/2 floats where the butterflies run. K is ImdctScalar, ImdctSse or
// ImdctSseAvx.
template <class K>
void imdct_butterflies(const float *X, float *Z, const ImdctTables &t, int n) {
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    K::prerotate_butterfly(X, Z, K::prerotate_table(t), n);
    // Butterfly passes 0 .. lg - 7 two at a time, an odd last one alone; the
    // next two merged (the last one is the unfold's).
    const int regular = lg - 6;
    int l = 0;
    while (l < regular) {  // column order, two passes a sweep where they can
        if (l + 1 < regular) {
            if (l == 0)
                K::first_pass_pair(Z, n, t);
            else
                K::pass_columns_pair(Z, n, l, t.Ta);
            l += 2;
        } else {
            K::pass_columns(Z, n, l, t.Ta);
            ++l;
        }
    }
    K::merged_sweep(Z, n, t.Ta[n / 8]);
}

// The whole transform: spectrum in[0 .. n/2) -> time samples out[0 .. n);
// in may be out.
template <class K>
void imdct_run(const float *in, float *out, float *Z, const ImdctTables &t, int n) {
    if constexpr (K::has_small_transforms) {
        if (n == 64) {
            K::transform64(in, out, t);
            return;
        }
        if (n == 128) {
            K::transform128(in, out, t);
            return;
        }
    }
    imdct_butterflies<K>(in, Z, t, n);
    K::unfold_rotated(Z, out, t.R, t.Tc, t.Tb, n);
}
template <class K>
void imdct_run(float *X, float *Z, const ImdctTables &t, int n) {
    imdct_run<K>(X, X, Z, t, n);
}

// The transform with the overlap-add of a half-block tail (slope W of n/2):
// out[0 .. n/2) gets the mixed output, tail[0 .. n/2) the block's own tail.
template <class K>
void imdct_run_mixed(const float *in, float *out, float *Z, float *tail, const float *W, const ImdctTables &t, int n) {
    if constexpr (K::has_small_transforms) {
        if (n == 64) {
            K::transform64_mixed(in, out, tail, W, t);
            return;
        }
        if (n == 128) {
            K::transform128_mixed(in, out, tail, W, t);
            return;
        }
    }
    imdct_butterflies<K>(in, Z, t, n);
    K::unfold_mixed(Z, out, tail, W, t.R, t.Tc, t.Tb, n);
}
template <class K>
void imdct_run_mixed(float *X, float *Z, float *tail, const float *W, const ImdctTables &t, int n) {
    imdct_run_mixed<K>(X, X, Z, tail, W, t, n);
}

#endif
