// 8-wide AVX forms of the transform's butterfly passes and merged sweep,
// beside the SSE kernels they widen: each 256-bit operation is the SSE kernel's operation on
// two of its vectors, with no fused multiply-add, so every lane computes what
// the SSE kernel (and so the scalar twin) computes. Chosen at run time on
// x86-64 when the processor and the system support AVX.
#ifndef ORV_DSP_IMDCT_AVX_KERNELS_H
#define ORV_DSP_IMDCT_AVX_KERNELS_H

#include "imdct_kernels.h"

#if ORV_DSP_AVX
// The steps shared by a sweep and the one-kernel n = 64 and 128 forms: inlined in
// both (as calls they pass their vectors through memory).
#define ORV_IMDCT_AVX_STEP ORV_AVX_TARGET __attribute__((always_inline)) static inline

struct ImdctAvx {
    // hi in the upper 128 bits.
    ORV_AVX_TARGET static inline __m256 join(__m128 lo, __m128 hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    ORV_AVX_TARGET static inline __m256 wide(__m128 v) { return join(v, v); }
    ORV_AVX_TARGET static inline void butterfly_regs(__m256 &U, __m256 &L, __m256 C, __m256 Sn) {
        const __m256 A = _mm256_sub_ps(U, L);
        U = _mm256_add_ps(U, L);
        L = _mm256_add_ps(_mm256_mul_ps(A, C), _mm256_mul_ps(_mm256_permute_ps(A, _MM_SHUFFLE(2, 3, 0, 1)), Sn));
    }
    // The twiddles of pairs p .. p + 3 at stride ts from t: pairs p, p + 1 in
    // the upper half, as they lie in memory (descending). Each pair starts
    // four floats of the table (ts >= 8): two joins of those fours put pairs
    // p + 3 and p + 2 in the lower halves' first two lanes, p + 1 and p in
    // the upper's, and one shuffle each spreads the cosines and the sines
    // (ImdctSse::twiddles2's lanes).
    ORV_AVX_TARGET static inline void twiddles4(const float *t, int p, int ts, __m128 odd_neg, __m256 &C, __m256 &Sn) {
        const __m256 A = join(_mm_loadu_ps(t + (p + 3) * ts), _mm_loadu_ps(t + (p + 1) * ts));
        const __m256 B = join(_mm_loadu_ps(t + (p + 2) * ts), _mm_loadu_ps(t + p * ts));
        C = _mm256_shuffle_ps(A, B, _MM_SHUFFLE(0, 0, 0, 0));
        Sn = _mm256_xor_ps(_mm256_shuffle_ps(A, B, _MM_SHUFFLE(1, 1, 1, 1)), wide(odd_neg));
    }
    // ImdctSse::pass_columns_pair four pairs at a time (g >= 64 there), its
    // twiddles from Ta or, at level 0, from the rows Q (fill_first_pass_rows).
    ORV_AVX_TARGET static void pass_columns_pair(float *X, int n, int l, const float *Ta, const float *Q = nullptr) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int ts = 8 << l;
        const __m128 odd_neg = ImdctSse::sign_mask(false, true, false, true);
        for (int i = 0; i < g / 8; i += 4) {
            __m256 C0, S0, C1, S1, C2, S2;
            if (Q) {
                const float *row = Q + 12 * i;
                C0 = _mm256_loadu_ps(row), S0 = _mm256_loadu_ps(row + 8);
                C1 = _mm256_loadu_ps(row + 16), S1 = _mm256_loadu_ps(row + 24);
                C2 = _mm256_loadu_ps(row + 32), S2 = _mm256_loadu_ps(row + 40);
            } else {
                twiddles4(Ta, i, ts, odd_neg, C0, S0);
                twiddles4(Ta, i + g / 8, ts, odd_neg, C1, S1);
                twiddles4(Ta, i, 2 * ts, odd_neg, C2, S2);
            }
            for (int t = 0; t < groups; ++t) {
                float *x = X + n / 2 - 8 - t * g - 2 * i;
                __m256 U0 = _mm256_loadu_ps(x), U1 = _mm256_loadu_ps(x - g / 4);
                __m256 L0 = _mm256_loadu_ps(x - g / 2), L1 = _mm256_loadu_ps(x - 3 * g / 4);
                butterfly_regs(U0, L0, C0, S0);
                butterfly_regs(U1, L1, C1, S1);
                butterfly_regs(U0, U1, C2, S2);
                butterfly_regs(L0, L1, C2, S2);
                _mm256_storeu_ps(x, U0);
                _mm256_storeu_ps(x - g / 4, U1);
                _mm256_storeu_ps(x - g / 2, L0);
                _mm256_storeu_ps(x - 3 * g / 4, L1);
            }
        }
        _mm256_zeroupper();
    }
    // ImdctSse::pass_columns: its two adjacent butterfly2 calls per group as
    // one (the pairs 4r + 2, 4r + 3 in the lower half).
    ORV_AVX_TARGET static void pass_columns(float *X, int n, int l, const float *Ta) {
        const int g = n >> (l + 2);
        const int groups = 1 << (l + 1);
        const int tstride = 8 << l;
        const __m128 odd_neg = ImdctSse::sign_mask(false, true, false, true);
        for (int r = 0; r < (n >> (l + 6)); ++r) {
            __m256 C, Sn;
            twiddles4(Ta + 4 * r * tstride, 0, tstride, odd_neg, C, Sn);
            for (int tg = 0; tg < groups; ++tg) {
                float *up = X + n / 2 - 8 - tg * g - 8 * r;
                float *dn = up - g / 2;
                const __m256 U = _mm256_loadu_ps(up), L = _mm256_loadu_ps(dn);
                const __m256 A = _mm256_sub_ps(U, L);
                _mm256_storeu_ps(up, _mm256_add_ps(U, L));
                const __m256 As = _mm256_mul_ps(_mm256_permute_ps(A, _MM_SHUFFLE(2, 3, 0, 1)), Sn);
                _mm256_storeu_ps(dn, _mm256_add_ps(_mm256_mul_ps(A, C), As));
            }
        }
        _mm256_zeroupper();
    }
    ORV_AVX_TARGET static inline __m256 low_high(__m256 a, __m256 b) {
        return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0));
    }
    // The lower half of v to lo, the upper to hi (written out one by one: an
    // array of vectors here was kept on the stack).
    ORV_AVX_TARGET static inline void store_halves(float *lo, float *hi, __m256 v) {
        _mm_store_ps(lo, _mm256_castps256_ps128(v));
        _mm_store_ps(hi, _mm256_extractf128_ps(v, 1));
    }
    // ImdctSse::merged_sweep on two blocks of 16 at once: the block at base
    // in the upper halves, the one below it in the lower.
    ORV_IMDCT_AVX_STEP void merged_block(__m256 &v0, __m256 &v1, __m256 &v2, __m256 &v3, __m256 W) {
        const __m256 neg1 = wide(ImdctSse::sign_mask(false, true, false, false));
        const __m256 neg02 = wide(ImdctSse::sign_mask(true, false, true, false));
        const __m256 D1 = _mm256_sub_ps(v3, v1);
        const __m256 D0 = _mm256_sub_ps(v2, v0);
        v3 = _mm256_add_ps(v3, v1);
        v2 = _mm256_add_ps(v2, v0);
        const __m256 sw1 = _mm256_permute_ps(D1, _MM_SHUFFLE(2, 3, 0, 1));
        // D1 - sw1 in lane 0, D1 + sw1 in lane 1: the SSE kernel's sum with
        // lane 0 negated, as one addsub (its upper lanes are not kept).
        v1 = low_high(_mm256_mul_ps(_mm256_addsub_ps(D1, sw1), W), D1);
        const __m256 sw0 = _mm256_permute_ps(D0, _MM_SHUFFLE(2, 3, 0, 1));
        v0 = _mm256_xor_ps(low_high(_mm256_mul_ps(_mm256_add_ps(sw0, _mm256_xor_ps(D0, neg1)), W), sw0), neg02);
        const __m256 d2 = _mm256_sub_ps(v3, v2);
        v3 = _mm256_add_ps(v3, v2);
        v2 = d2;
        const __m256 d0 = _mm256_sub_ps(v1, v0);
        v1 = _mm256_add_ps(v1, v0);
        v0 = d0;
    }
    ORV_AVX_TARGET static void merged_sweep(float *X, int n, float w) {
        const __m256 W = _mm256_set1_ps(w);
        for (int base = n / 2 - 16; base >= 16; base -= 32) {
            float *a = X + base, *b = X + base - 16;
            __m256 v0 = join(_mm_load_ps(b), _mm_load_ps(a)), v1 = join(_mm_load_ps(b + 4), _mm_load_ps(a + 4));
            __m256 v2 = join(_mm_load_ps(b + 8), _mm_load_ps(a + 8)), v3 = join(_mm_load_ps(b + 12), _mm_load_ps(a + 12));
            merged_block(v0, v1, v2, v3, W);
            store_halves(b, a, v0);
            store_halves(b + 4, a + 4, v1);
            store_halves(b + 8, a + 8, v2);
            store_halves(b + 12, a + 12, v3);
        }
        _mm256_zeroupper();
    }
    // The upper and lower 128-bit halves of a swapped.
    ORV_AVX_TARGET static inline __m256 swap_halves(__m256 a) { return _mm256_permute2f128_ps(a, a, 0x01); }
    // ImdctSse::prerotate_butterfly two iterations at a time: q in the lower
    // halves, q + 2 in the upper, so both stores are contiguous; its twiddles
    // from the prerotation rows P (fill_prerotate_rows). One step: the sums
    // for Z[n/4 + 2q ..] and the rotated differences for Z[2q ..].
    // Its values are worked with each pair's two lanes swapped, where the
    // sign patterns the SSE kernel applies by masks are addsub's (a - b in
    // the even lanes, a + b in the odd): the same operations on the same
    // operands, each x + -y there an x - y here; the lower half's negation
    // becomes the sum's and the difference's sign. Two swaps put the
    // results back in order.
    ORV_IMDCT_AVX_STEP void prerotate_step(const float *X, const float *P, int n, int q, __m256 &sum, __m256 &rot) {
        const int k = n / 8 - 2 - q;
        const float *row = P + 6 * q;
        // pre_lower at X + 4q (and + 8), its value negated.
        const __m256 la = _mm256_loadu_ps(X + 4 * q), lc = _mm256_loadu_ps(X + 4 * q + 8);
        const __m256 l0 = _mm256_permute2f128_ps(la, lc, 0x20), l1 = _mm256_permute2f128_ps(la, lc, 0x31);
        const __m256 xo = _mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 xos = _mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 3, 1, 3));
        const __m256 tl = _mm256_loadu_ps(row);
        const __m256 lo = _mm256_addsub_ps(_mm256_mul_ps(xos, _mm256_moveldup_ps(tl)),
                                           _mm256_mul_ps(xo, _mm256_movehdup_ps(tl)));
        // pre_upper at X + 4k (and - 8).
        const __m256 ua = _mm256_loadu_ps(X + 4 * k), uc = _mm256_loadu_ps(X + 4 * k - 8);
        const __m256 u0 = _mm256_permute2f128_ps(ua, uc, 0x20), u1 = _mm256_permute2f128_ps(ua, uc, 0x31);
        const __m256 xe0 = _mm256_shuffle_ps(u1, u0, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256 xe2 = _mm256_shuffle_ps(u1, u0, _MM_SHUFFLE(2, 2, 2, 2));
        const __m256 tu = _mm256_loadu_ps(row + 8);
        const __m256 hi = _mm256_addsub_ps(_mm256_mul_ps(xe0, tu),
                                           _mm256_mul_ps(xe2, _mm256_permute_ps(tu, _MM_SHUFFLE(2, 3, 0, 1))));
        // first_pair.
        const __m256 cs = _mm256_loadu_ps(row + 16);
        const __m256 dd = _mm256_add_ps(hi, lo);
        const __m256 ds = _mm256_mul_ps(_mm256_permute_ps(dd, _MM_SHUFFLE(2, 3, 0, 1)), _mm256_movehdup_ps(cs));
        sum = _mm256_permute_ps(_mm256_sub_ps(hi, lo), _MM_SHUFFLE(2, 3, 0, 1));
        rot = _mm256_permute_ps(_mm256_addsub_ps(_mm256_mul_ps(dd, _mm256_moveldup_ps(cs)), ds),
                                _MM_SHUFFLE(2, 3, 0, 1));
    }
    ORV_AVX_TARGET static void prerotate_butterfly(const float *X, float *Z, const float *P, int n) {
        for (int q = 0; q < n / 8; q += 4) {
            __m256 sum, rot;
            prerotate_step(X, P, n, q, sum, rot);
            _mm256_storeu_ps(Z + n / 4 + 2 * q, sum);
            _mm256_storeu_ps(Z + 2 * q, rot);
        }
        _mm256_zeroupper();
    }
    // In-lane reversal, and the full reversal of eight.
    ORV_AVX_TARGET static inline __m256 reversed4(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(0, 1, 2, 3)); }
    ORV_AVX_TARGET static inline __m256 reversed8(__m256 v) { return swap_halves(reversed4(v)); }
    ORV_AVX_TARGET static inline void transpose4(__m256 &r0, __m256 &r1, __m256 &r2, __m256 &r3) {
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t2 = _mm256_unpacklo_ps(r2, r3);
        const __m256 t1 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
        r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    // ImdctSse::quarter and quarter_turned on eight groups.
    ORV_AVX_TARGET static inline void quarter(__m256 &e0, __m256 &e1, __m256 &e2, __m256 &e3) {
        const __m256 d0 = _mm256_sub_ps(e2, e0), d1 = _mm256_sub_ps(e3, e1);
        e2 = _mm256_add_ps(e2, e0);
        e3 = _mm256_add_ps(e3, e1);
        e0 = d0;
        e1 = d1;
    }
    ORV_AVX_TARGET static inline void quarter_turned(__m256 &e0, __m256 &e1, __m256 &e2, __m256 &e3) {
        const __m256 d0 = _mm256_add_ps(e2, e1), d1 = _mm256_sub_ps(e3, e0);
        e2 = _mm256_sub_ps(e2, e1);
        e3 = _mm256_add_ps(e3, e0);
        e0 = d0;
        e1 = d1;
    }
    // ImdctSse::planes eight pairs at a time (a whole row).
    ORV_AVX_TARGET static inline void planes(const float *row, int seg, __m256 &first, __m256 &second) {
        first = _mm256_loadu_ps(row + 16 * seg);
        second = _mm256_loadu_ps(row + 16 * seg + 8);
    }
    ORV_AVX_TARGET static inline void rotate4(__m256 &fe, __m256 &fo, __m256 &be, __m256 &bo, __m256 c0, __m256 c1) {
        const __m256 a = _mm256_sub_ps(fe, be);
        const __m256 b = _mm256_add_ps(fo, bo);
        const __m256 r0 = _mm256_add_ps(_mm256_mul_ps(c1, a), _mm256_mul_ps(c0, b));
        const __m256 r1 = _mm256_sub_ps(_mm256_mul_ps(c1, b), _mm256_mul_ps(c0, a));
        const __m256 s0 = _mm256_add_ps(fe, be);
        const __m256 s1 = _mm256_sub_ps(fo, bo);
        fe = _mm256_add_ps(s0, r0);
        fo = _mm256_add_ps(s1, r1);
        be = _mm256_sub_ps(s0, r0);
        bo = _mm256_sub_ps(r1, s1);
    }
    ORV_AVX_TARGET static inline void unfold4(__m256 ze, __m256 zo, __m256 te, __m256 to, __m256 all_neg, __m256 &p,
                                              __m256 &q) {
        p = _mm256_sub_ps(_mm256_mul_ps(ze, to), _mm256_mul_ps(zo, te));
        q = _mm256_xor_ps(_mm256_add_ps(_mm256_mul_ps(ze, te), _mm256_mul_ps(zo, to)), all_neg);
    }
    ORV_AVX_TARGET static inline __m256 load_pair(const float *lo, const float *hi) {
        return join(_mm_load_ps(lo), _mm_load_ps(hi));
    }
    // ImdctSse::Store and Mix eight at a time, at o .. o + 7 and at its
    // mirror h - 8 - o .. h - 1 - o (-pr, qm).
    struct Store {
        float *X;
        int h;
        ORV_AVX_TARGET void operator()(int o, __m256 p, __m256 q, __m256 pr, __m256 qm) const {
            _mm256_storeu_ps(X + o, p);
            _mm256_storeu_ps(X + h + o, q);
            _mm256_storeu_ps(X + h - 8 - o, _mm256_xor_ps(pr, wide(ImdctSse::sign_mask(true, true, true, true))));
            _mm256_storeu_ps(X + 2 * h - 8 - o, qm);
        }
        // The eight at o alone.
        ORV_AVX_TARGET void one(int o, __m256 p, __m256 q) const {
            _mm256_storeu_ps(X + o, p);
            _mm256_storeu_ps(X + h + o, q);
        }
    };
    struct Mix {
        float *X, *tail;
        const float *W;
        int h;
        ORV_AVX_TARGET void operator()(int o, __m256 p, __m256 q, __m256 pr, __m256 qm) const {
            const int om = h - 8 - o;
            const __m256 rise = _mm256_loadu_ps(W + o), fall = _mm256_loadu_ps(W + om);
            const __m256 prev = _mm256_mul_ps(_mm256_loadu_ps(tail + o), reversed8(fall));
            const __m256 prev_m = _mm256_mul_ps(_mm256_loadu_ps(tail + om), reversed8(rise));
            _mm256_storeu_ps(X + o, _mm256_add_ps(_mm256_mul_ps(p, rise), prev));
            _mm256_storeu_ps(X + om, _mm256_sub_ps(prev_m, _mm256_mul_ps(pr, fall)));
            _mm256_storeu_ps(tail + o, q);
            _mm256_storeu_ps(tail + om, qm);
        }
        ORV_AVX_TARGET void one(int o, __m256 p, __m256 q) const {
            const __m256 prev = _mm256_mul_ps(_mm256_loadu_ps(tail + o), reversed8(_mm256_loadu_ps(W + h - 8 - o)));
            _mm256_storeu_ps(X + o, _mm256_add_ps(_mm256_mul_ps(p, _mm256_loadu_ps(W + o)), prev));
            _mm256_storeu_ps(tail + o, q);
        }
    };
    // Store's writes with no tail, Mix's with one: one copy of each sweep
    // serves both forms (the test is taken the same way all through a call).
    struct Place {
        float *X, *tail;
        const float *W;
        int h;
        ORV_AVX_TARGET void operator()(int o, __m256 p, __m256 q, __m256 pr, __m256 qm) const {
            if (tail)
                Mix{X, tail, W, h}(o, p, q, pr, qm);
            else
                Store{X, h}(o, p, q, pr, qm);
        }
        ORV_AVX_TARGET void one(int o, __m256 p, __m256 q) const {
            if (tail)
                Mix{X, tail, W, h}.one(o, p, q);
            else
                Store{X, h}.one(o, p, q);
        }
    };
    // ImdctSse::unfold_rotated two iterations at a time: j in the lower
    // halves, j + 4 in the upper; stores that go down in memory as j grows
    // take the full reversal. n >= 128 (64: unfold64_to). One step, from
    // its sources: v0 .. v3 the groups (R[j + i], R[j + 4 + i]) of Z, w0 ..
    // w3 the groups (R[m - i], R[m - 4 - i]).
    template <class Out>
    ORV_IMDCT_AVX_STEP void unfold_step(__m256 v0, __m256 v1, __m256 v2, __m256 v3, __m256 w0, __m256 w1, __m256 w2,
                                        __m256 w3, Out out, const float *Tc, const float *Tb, int j, int n) {
        const int e8 = n / 8, q4 = n / 4, m = e8 - 1 - j;
        const __m256 all_neg = wide(ImdctSse::sign_mask(true, true, true, true));
        const float *tb = Tb + 8 * j, *tc = Tc + 4 * j;  // the rows of these pairs
        transpose4(v0, v1, v2, v3);
        transpose4(w0, w1, w2, w3);
        quarter_turned(v0, v1, v2, v3);
        quarter(w0, w1, w2, w3);
        __m256 c0, c1, te, to, p, q;
        {
            __m256 fe = w3, fo = w2, be = v1, bo = v0;
            planes(tc, 0, c0, c1);
            rotate4(fe, fo, be, bo, c0, c1);
            planes(tb, 3, te, to);
            unfold4(be, bo, te, to, all_neg, p, q);
            out(j, p, q, reversed8(p), reversed8(q));
            planes(tb, 0, te, to);
            unfold4(fe, fo, te, to, all_neg, p, q);
            out(q4 - 8 - j, reversed8(p), reversed8(q), p, q);
        }
        {
            __m256 fe = v3, fo = v2, be = w1, bo = w0;
            planes(tc, 1, c0, c1);
            rotate4(fe, fo, be, bo, c0, c1);
            planes(tb, 2, te, to);
            unfold4(be, bo, te, to, all_neg, p, q);
            out(m - 7, reversed8(p), reversed8(q), p, q);
            planes(tb, 1, te, to);
            unfold4(fe, fo, te, to, all_neg, p, q);
            out(e8 + j, p, q, reversed8(p), reversed8(q));
        }
    }
    template <class Out>
    ORV_AVX_TARGET static void unfold_rotated_to(const float *Z, Out out, const uint16_t *R, const float *Tc,
                                                 const float *Tb, int n) {
        for (int j = 0; j < n / 16; j += 8) {
            const int m = n / 8 - 1 - j;
            unfold_step(load_pair(Z + R[j], Z + R[j + 4]), load_pair(Z + R[j + 1], Z + R[j + 5]),
                        load_pair(Z + R[j + 2], Z + R[j + 6]), load_pair(Z + R[j + 3], Z + R[j + 7]),
                        load_pair(Z + R[m], Z + R[m - 4]), load_pair(Z + R[m - 1], Z + R[m - 5]),
                        load_pair(Z + R[m - 2], Z + R[m - 6]), load_pair(Z + R[m - 3], Z + R[m - 7]), out, Tc, Tb, j,
                        n);
        }
        _mm256_zeroupper();
    }
    // ImdctSse::unfold_rotated at n = 64, its one step: the pairs j + k in
    // the lower halves, the pairs m - k in the upper. Each output eight is
    // one half as the SSE kernel writes it beside the other half's mirror,
    // so the halves are put together by blends and a swap.
    ORV_AVX_TARGET static inline __m256 lanes(__m256 a, __m256 b) { return _mm256_blend_ps(a, b, 0xF0); }
    // Its sources V0 .. V3: the bit-reversed groups (R[i], R[7 - i]) of Z.
    template <class Out>
    ORV_IMDCT_AVX_STEP void unfold64_body(__m256 V0, __m256 V1, __m256 V2, __m256 V3, Out out, const float *Tc,
                                          const float *Tb) {
        const __m256 all_neg = wide(ImdctSse::sign_mask(true, true, true, true));
        transpose4(V0, V1, V2, V3);
        // The lower halves' groups are at even places: their turn first.
        const __m256 E0 = _mm256_blend_ps(_mm256_xor_ps(V1, all_neg), V0, 0xF0);
        V1 = _mm256_blend_ps(V0, V1, 0xF0);
        V0 = E0;
        quarter(V0, V1, V2, V3);
        __m256 fe = swap_halves(V3), fo = swap_halves(V2), be = V1, bo = V0;
        rotate4(fe, fo, be, bo, load_pair(Tc, Tc + 16), load_pair(Tc + 8, Tc + 24));
        __m256 p, q;
        unfold4(be, bo, load_pair(Tb + 48, Tb + 32), load_pair(Tb + 56, Tb + 40), all_neg, p, q);
        __m256 np = _mm256_xor_ps(p, all_neg);
        out.one(0, lanes(p, reversed4(p)), lanes(q, reversed4(q)));
        out.one(24, swap_halves(lanes(reversed4(np), np)), swap_halves(lanes(reversed4(q), q)));
        unfold4(fe, fo, load_pair(Tb, Tb + 16), load_pair(Tb + 8, Tb + 24), all_neg, p, q);
        np = _mm256_xor_ps(p, all_neg);
        out.one(8, swap_halves(lanes(reversed4(p), p)), swap_halves(lanes(reversed4(q), q)));
        out.one(16, lanes(np, reversed4(np)), lanes(q, reversed4(q)));
    }
    template <class Out>
    ORV_AVX_TARGET static void unfold64_to(const float *Z, Out out, const uint16_t *R, const float *Tc, const float *Tb) {
        unfold64_body(load_pair(Z + R[0], Z + R[7]), load_pair(Z + R[1], Z + R[6]), load_pair(Z + R[2], Z + R[5]),
                      load_pair(Z + R[3], Z + R[4]), out, Tc, Tb);
        _mm256_zeroupper();
    }
    // The whole transform at n = 64 in registers: the prerotation's two
    // steps, the merged sweep's one block pair and the unfold's one step,
    // with no scratch between them. Z's groups of four (G0 .. G7) are the
    // halves of the prerotation's outputs and then of the sweep's, and the
    // bit reverse of eight groups pairs them (G0, G7), (G4, G3), (G2, G5),
    // (G6, G1): blends and half swaps.
    template <class Out>
    ORV_AVX_TARGET static void transform64_to(const float *X, Out out, const ImdctTables &t) {
        __m256 s0, r0, s4, r4;
        prerotate_step(X, t.P, 64, 0, s0, r0);  // Z[16 ..], Z[0 ..]
        prerotate_step(X, t.P, 64, 4, s4, r4);  // Z[24 ..], Z[8 ..]
        __m256 v0 = _mm256_permute2f128_ps(r0, s0, 0x20), v1 = _mm256_permute2f128_ps(r0, s0, 0x31);
        __m256 v2 = _mm256_permute2f128_ps(r4, s4, 0x20), v3 = _mm256_permute2f128_ps(r4, s4, 0x31);
        merged_block(v0, v1, v2, v3, _mm256_set1_ps(t.Ta[8]));
        // v0 = (G0, G4), v1 = (G1, G5), v2 = (G2, G6), v3 = (G3, G7).
        unfold64_body(lanes(v0, v3), _mm256_permute2f128_ps(v0, v3, 0x21), lanes(v2, v1),
                      _mm256_permute2f128_ps(v2, v1, 0x21), out, t.Tc, t.Tb);
        _mm256_zeroupper();
    }
    // The whole transform at n = 128 in registers, as at 64: Z's eights
    // V0 .. V7 are the prerotation's outputs, its one butterfly pass pairs
    // (V7, V5), (V3, V1), (V6, V4), (V2, V0); the merged sweep takes the
    // groups of four (G0 .. G15) of two blocks in the two halves, and the
    // unfold's one step the bit reverse of sixteen groups: half swaps of
    // the sweep's outputs.
    template <class Out>
    ORV_AVX_TARGET static void transform128_to(const float *X, Out out, const ImdctTables &t) {
        __m256 V0, V1, V2, V3, V4, V5, V6, V7;
        prerotate_step(X, t.P, 128, 0, V4, V0);
        prerotate_step(X, t.P, 128, 4, V5, V1);
        prerotate_step(X, t.P, 128, 8, V6, V2);
        prerotate_step(X, t.P, 128, 12, V7, V3);
        const __m128 odd_neg = ImdctSse::sign_mask(false, true, false, true);
        __m256 C, Sn;
        twiddles4(t.Ta, 0, 8, odd_neg, C, Sn);
        butterfly_regs(V7, V5, C, Sn);
        butterfly_regs(V3, V1, C, Sn);
        twiddles4(t.Ta + 32, 0, 8, odd_neg, C, Sn);
        butterfly_regs(V6, V4, C, Sn);
        butterfly_regs(V2, V0, C, Sn);
        const __m256 W = _mm256_set1_ps(t.Ta[16]);
        // m_i = (G8+i, G12+i), n_i = (Gi, G4+i) after the sweep.
        __m256 m0 = _mm256_permute2f128_ps(V4, V6, 0x20), m1 = _mm256_permute2f128_ps(V4, V6, 0x31);
        __m256 m2 = _mm256_permute2f128_ps(V5, V7, 0x20), m3 = _mm256_permute2f128_ps(V5, V7, 0x31);
        merged_block(m0, m1, m2, m3, W);
        __m256 n0 = _mm256_permute2f128_ps(V0, V2, 0x20), n1 = _mm256_permute2f128_ps(V0, V2, 0x31);
        __m256 n2 = _mm256_permute2f128_ps(V1, V3, 0x20), n3 = _mm256_permute2f128_ps(V1, V3, 0x31);
        merged_block(n0, n1, n2, n3, W);
        // Group i goes to place bitrev4(i).
        unfold_step(_mm256_permute2f128_ps(n0, n2, 0x20), _mm256_permute2f128_ps(m0, m2, 0x20),
                    _mm256_permute2f128_ps(n0, n2, 0x31), _mm256_permute2f128_ps(m0, m2, 0x31),
                    _mm256_permute2f128_ps(m3, m1, 0x31), _mm256_permute2f128_ps(n3, n1, 0x31),
                    _mm256_permute2f128_ps(m3, m1, 0x20), _mm256_permute2f128_ps(n3, n1, 0x20), out, t.Tc, t.Tb, 0,
                    128);
        _mm256_zeroupper();
    }
    ORV_AVX_TARGET static void unfold_rotated(const float *Z, float *X, const uint16_t *R, const float *Tc,
                                              const float *Tb, int n) {
        if (n == 64)
            unfold64_to(Z, Place{X, nullptr, nullptr, 32}, R, Tc, Tb);
        else
            unfold_rotated_to(Z, Place{X, nullptr, nullptr, n / 2}, R, Tc, Tb, n);
    }
    ORV_AVX_TARGET static void unfold_mixed(const float *Z, float *X, float *tail, const float *W, const uint16_t *R,
                                            const float *Tc, const float *Tb, int n) {
        if (n == 64)
            unfold64_to(Z, Place{X, tail, W, 32}, R, Tc, Tb);
        else
            unfold_rotated_to(Z, Place{X, tail, W, n / 2}, R, Tc, Tb, n);
    }
};

// The SSE transform with the AVX passes and sweep: the kernel set imdct_run takes.
struct ImdctSseAvx : ImdctSse {
    static const float *prerotate_table(const ImdctTables &t) { return t.P; }
    static void prerotate_butterfly(const float *X, float *Z, const float *P, int n) {
        ImdctAvx::prerotate_butterfly(X, Z, P, n);
    }
    static void pass_columns_pair(float *X, int n, int l, const float *Ta) { ImdctAvx::pass_columns_pair(X, n, l, Ta); }
    static void first_pass_pair(float *X, int n, const ImdctTables &t) { ImdctAvx::pass_columns_pair(X, n, 0, t.Ta, t.Q); }
    static void pass_columns(float *X, int n, int l, const float *Ta) { ImdctAvx::pass_columns(X, n, l, Ta); }
    static void merged_sweep(float *X, int n, float w) { ImdctAvx::merged_sweep(X, n, w); }
    static constexpr bool has_small_transforms = true;
    static void transform64(const float *X, float *out, const ImdctTables &t) {
        ImdctAvx::transform64_to(X, ImdctAvx::Place{out, nullptr, nullptr, 32}, t);
    }
    static void transform64_mixed(const float *X, float *out, float *tail, const float *W, const ImdctTables &t) {
        ImdctAvx::transform64_to(X, ImdctAvx::Place{out, tail, W, 32}, t);
    }
    static void transform128(const float *X, float *out, const ImdctTables &t) {
        ImdctAvx::transform128_to(X, ImdctAvx::Place{out, nullptr, nullptr, 64}, t);
    }
    static void transform128_mixed(const float *X, float *out, float *tail, const float *W, const ImdctTables &t) {
        ImdctAvx::transform128_to(X, ImdctAvx::Place{out, tail, W, 64}, t);
    }
    // n >= 256: imdct_run takes the one-kernel forms at 64 and 128 (so the
    // plug-in carries no separate unfold step for 64; ImdctAvx::unfold_rotated
    // has one).
    static void unfold_rotated(const float *Z, float *X, const uint16_t *R, const float *Tc, const float *Tb, int n) {
        ImdctAvx::unfold_rotated_to(Z, ImdctAvx::Place{X, nullptr, nullptr, n / 2}, R, Tc, Tb, n);
    }
    static void unfold_mixed(const float *Z, float *X, float *tail, const float *W, const uint16_t *R,
                             const float *Tc, const float *Tb, int n) {
        ImdctAvx::unfold_rotated_to(Z, ImdctAvx::Place{X, tail, W, n / 2}, R, Tc, Tb, n);
    }
};

#undef ORV_IMDCT_AVX_STEP
#endif

#endif
