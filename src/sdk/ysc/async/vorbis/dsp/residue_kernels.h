// Adding a code vector to residue output (also split between two interleaved
// channels), and splitting an interleaved residue vector into its channels. Scalar twins and SSE kernels: the additions are
// the same single additions per value and the splits pure moves, so they agree
// bit for bit.
#ifndef ORV_DSP_RESIDUE_KERNELS_H
#define ORV_DSP_RESIDUE_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include <utility>

#include "dsp_select.h"

// out[k] += v[k] for k < dim.
inline void add_vector_scalar(float *out, const float *v, int32_t dim) {
    for (int32_t k = 0; k < dim; ++k) out[k] += v[k];
}

#if ORV_DSP_SSE
// add_vector_scalar for a fixed dim: four values a register, then a pair in
// the low half of one, then a single value.
template <int DIM>
inline void add_vector_sse(float *out, const float *v) {
    int k = 0;
    for (; k + 4 <= DIM; k += 4) _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_loadu_ps(v + k)));
    if (DIM - k >= 2) {
        const __m128 z = _mm_setzero_ps();
        const __m128 a = _mm_loadl_pi(z, reinterpret_cast<const __m64 *>(out + k));
        const __m128 b = _mm_loadl_pi(z, reinterpret_cast<const __m64 *>(v + k));
        _mm_storel_pi(reinterpret_cast<__m64 *>(out + k), _mm_add_ps(a, b));
        k += 2;
    }
    if (DIM - k == 1) out[k] += v[k];
}
#endif

// DIM > 0 fixes the dimension at compile time; 0 takes dim. Pairs and
// triples stay scalar: in the decode loop the SSE form of those was slower.
template <int DIM>
inline void add_vector(float *out, const float *v, int32_t dim) {
#if ORV_DSP_SSE
    if (DIM >= 4) {
        add_vector_sse<DIM>(out, v);
        return;
    }
#endif
    add_vector_scalar(out, v, DIM > 0 ? DIM : dim);
}

// a[j] += v[2j], b[j] += v[2j + 1] for j < dim / 2 (dim even): a code vector
// of two interleaved channels added straight into them.
inline void add_vector_split_scalar(float *a, float *b, const float *v, int32_t dim) {
    for (int32_t j = 0; 2 * j < dim; ++j) {
        a[j] += v[2 * j];
        b[j] += v[2 * j + 1];
    }
}

#if ORV_DSP_SSE
// add_vector_split_scalar for a fixed even DIM: eight values as two quads of
// each channel, four as two pairs, two as two single values.
template <int DIM>
inline void add_vector_split_sse(float *a, float *b, const float *v) {
    int k = 0;
    for (; k + 8 <= DIM; k += 8) {
        const __m128 lo = _mm_loadu_ps(v + k), hi = _mm_loadu_ps(v + k + 4);
        float *pa = a + k / 2, *pb = b + k / 2;
        _mm_storeu_ps(pa, _mm_add_ps(_mm_loadu_ps(pa), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_storeu_ps(pb, _mm_add_ps(_mm_loadu_ps(pb), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    if (DIM - k >= 4) {
        const __m128 q = _mm_loadu_ps(v + k);
        const __m128 z = _mm_setzero_ps();
        float *pa = a + k / 2, *pb = b + k / 2;
        const __m128 sa = _mm_add_ps(_mm_loadl_pi(z, reinterpret_cast<const __m64 *>(pa)),
                                     _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 sb = _mm_add_ps(_mm_loadl_pi(z, reinterpret_cast<const __m64 *>(pb)),
                                     _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storel_pi(reinterpret_cast<__m64 *>(pa), sa);
        _mm_storel_pi(reinterpret_cast<__m64 *>(pb), sb);
        k += 4;
    }
    if (DIM - k >= 2) {
        a[k / 2] += v[k];
        b[k / 2] += v[k + 1];
    }
}
#endif

// DIM > 0 (even) fixes the dimension at compile time; 0 takes dim.
template <int DIM>
inline void add_vector_split(float *a, float *b, const float *v, int32_t dim) {
#if ORV_DSP_SSE
    if (DIM >= 4) {
        add_vector_split_sse<DIM>(a, b, v);
        return;
    }
#endif
    add_vector_split_scalar(a, b, v, DIM > 0 ? DIM : dim);
}

// a[i] = src[2i], b[i] = src[2i + 1] for i < n; a or b may be null (dropped).
inline void deinterleave2_scalar(const float *src, float *a, float *b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (a) a[i] = src[2 * i];
        if (b) b[i] = src[2 * i + 1];
    }
}

#if ORV_DSP_SSE
// src, a and b 16-byte aligned; n a multiple of 4.
inline void deinterleave2_sse(const float *src, float *a, float *b, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) {
        const __m128 lo = _mm_load_ps(src + 2 * i);
        const __m128 hi = _mm_load_ps(src + 2 * i + 4);
        if (a) _mm_store_ps(a + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        if (b) _mm_store_ps(b + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}
#endif

inline void deinterleave2(const float *src, float *a, float *b, int32_t n) {
#if ORV_DSP_SSE
    if ((n & 3) == 0) {
        deinterleave2_sse(src, a, b, n);
        return;
    }
#endif
    deinterleave2_scalar(src, a, b, n);
}

// outs[c][i] = src[i ch + c] for i < n and every c < ch; a null outs[c] is dropped.
inline void deinterleave_scalar(const float *src, float *const *outs, int32_t ch, int32_t n) {
    for (int32_t c = 0; c < ch; ++c) {
        float *o = outs[c];
        if (!o) continue;
        const float *s = src + c;
        for (int32_t i = 0; i < n; ++i) o[i] = s[static_cast<ptrdiff_t>(i) * ch];
    }
}

#if ORV_DSP_SSE
// Four channels: 4 x 4 transposes. src and outs 16-byte aligned, n a multiple of 4.
inline void deinterleave4_sse(const float *src, float *const *outs, int32_t n) {
    alignas(16) float sink[4];
    float *o[4];
    for (int c = 0; c < 4; ++c) o[c] = outs[c];
    for (int32_t i = 0; i < n; i += 4) {
        __m128 r0 = _mm_load_ps(src + 4 * i), r1 = _mm_load_ps(src + 4 * i + 4);
        __m128 r2 = _mm_load_ps(src + 4 * i + 8), r3 = _mm_load_ps(src + 4 * i + 12);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(o[0] ? o[0] + i : sink, r0);
        _mm_store_ps(o[1] ? o[1] + i : sink, r1);
        _mm_store_ps(o[2] ? o[2] + i : sink, r2);
        _mm_store_ps(o[3] ? o[3] + i : sink, r3);
    }
}

// Channel C of four frames of CH interleaved channels held in r[0 .. CH):
// its values sit at flat positions C, CH + C, 2 CH + C, 3 CH + C.
template <int CH, int C>
inline __m128 gather_channel(const __m128 *r) {
    constexpr int p0 = C, p1 = CH + C, p2 = 2 * CH + C, p3 = 3 * CH + C;
    const __m128 t = _mm_shuffle_ps(r[p0 / 4], r[p1 / 4], _MM_SHUFFLE(p1 % 4, p1 % 4, p0 % 4, p0 % 4));
    const __m128 u = _mm_shuffle_ps(r[p2 / 4], r[p3 / 4], _MM_SHUFFLE(p3 % 4, p3 % 4, p2 % 4, p2 % 4));
    return _mm_shuffle_ps(t, u, _MM_SHUFFLE(2, 0, 2, 0));
}

template <int CH, int... C>
inline void store_channels(const __m128 *r, float *const *o, int32_t i, std::integer_sequence<int, C...>) {
    ((_mm_store_ps(o[C] + i, gather_channel<CH, C>(r))), ...);
}

// A fixed channel count, every channel wanted: four frames (CH vectors) at a
// time, each channel gathered by three shuffles. src and outs 16-byte
// aligned, n a multiple of 4.
template <int CH>
inline void deinterleave_sse(const float *src, float *const *outs, int32_t n) {
    float *o[CH];
    for (int c = 0; c < CH; ++c) o[c] = outs[c];
    for (int32_t i = 0; i < n; i += 4) {
        __m128 r[CH];
        for (int k = 0; k < CH; ++k) r[k] = _mm_load_ps(src + CH * i + 4 * k);
        store_channels<CH>(r, o, i, std::make_integer_sequence<int, CH>{});
    }
}

// Six channels (5.1), every one wanted: of four frames, channels 0 to 3 as a
// 4 x 4 transpose of the frames' first four values, 4 and 5 from the pairs
// left over; 14 shuffles where the gather takes 18. src and outs 16-byte
// aligned, n a multiple of 4.
inline void deinterleave6_sse(const float *src, float *const *outs, int32_t n) {
    float *o0 = outs[0], *o1 = outs[1], *o2 = outs[2], *o3 = outs[3], *o4 = outs[4], *o5 = outs[5];
    for (int32_t i = 0; i < n; i += 4) {
        const float *f = src + 6 * i;
        // r1 = f0c4 f0c5 f1c0 f1c1, r2 = f1c2 .. f1c5; r4, r5 the same for frames 2 and 3.
        const __m128 r0 = _mm_load_ps(f), r1 = _mm_load_ps(f + 4), r2 = _mm_load_ps(f + 8);
        const __m128 r3 = _mm_load_ps(f + 12), r4 = _mm_load_ps(f + 16), r5 = _mm_load_ps(f + 20);
        __m128 a = r0, b = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(1, 0, 3, 2)), c = r3,
               d = _mm_shuffle_ps(r4, r5, _MM_SHUFFLE(1, 0, 3, 2));
        _MM_TRANSPOSE4_PS(a, b, c, d);
        const __m128 p = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(3, 2, 1, 0));  // f0c4 f0c5 f1c4 f1c5
        const __m128 q = _mm_shuffle_ps(r4, r5, _MM_SHUFFLE(3, 2, 1, 0));  // f2c4 f2c5 f3c4 f3c5
        _mm_store_ps(o0 + i, a);
        _mm_store_ps(o1 + i, b);
        _mm_store_ps(o2 + i, c);
        _mm_store_ps(o3 + i, d);
        _mm_store_ps(o4 + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_store_ps(o5 + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

// Five channels (5.1 less its LFE, which has a residue of its own), every
// one wanted: each of four frames' first four values loaded as a row (rows
// 1 to 3 unaligned) and transposed, channel 4 gathered from the aligned
// quads; 11 shuffles where the gather takes 15. src and outs 16-byte
// aligned, n a multiple of 4.
inline void deinterleave5_sse(const float *src, float *const *outs, int32_t n) {
    float *o0 = outs[0], *o1 = outs[1], *o2 = outs[2], *o3 = outs[3], *o4 = outs[4];
    for (int32_t i = 0; i < n; i += 4) {
        const float *f = src + 5 * i;
        __m128 a = _mm_load_ps(f), b = _mm_loadu_ps(f + 5), c = _mm_loadu_ps(f + 10), d = _mm_loadu_ps(f + 15);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        // Channel 4 sits at 4, 9, 14, 19: lane 0, 1, 2, 3 of the quads from 4 on.
        const __m128 p = _mm_shuffle_ps(_mm_load_ps(f + 4), _mm_load_ps(f + 8), _MM_SHUFFLE(1, 1, 0, 0));
        const __m128 q = _mm_shuffle_ps(_mm_load_ps(f + 12), _mm_load_ps(f + 16), _MM_SHUFFLE(3, 3, 2, 2));
        _mm_store_ps(o0 + i, a);
        _mm_store_ps(o1 + i, b);
        _mm_store_ps(o2 + i, c);
        _mm_store_ps(o3 + i, d);
        _mm_store_ps(o4 + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
    }
}

inline bool every_channel(float *const *outs, int32_t ch) {
    for (int32_t c = 0; c < ch; ++c)
        if (!outs[c]) return false;
    return true;
}
#endif

// Any channel count; two to eight channels take their vector kernels.
inline void deinterleave(const float *src, float *const *outs, int32_t ch, int32_t n) {
    if (ch == 2) {
        deinterleave2(src, outs[0], outs[1], n);
        return;
    }
#if ORV_DSP_SSE
    if (ch == 4 && (n & 3) == 0) {
        deinterleave4_sse(src, outs, n);
        return;
    }
    // A channel that is not wanted (silent) is rare enough for the twin.
    if ((n & 3) == 0 && every_channel(outs, ch)) {
        switch (ch) {
        case 3: deinterleave_sse<3>(src, outs, n); return;
        case 5: deinterleave5_sse(src, outs, n); return;
        case 6: deinterleave6_sse(src, outs, n); return;
        case 7: deinterleave_sse<7>(src, outs, n); return;
        case 8: deinterleave_sse<8>(src, outs, n); return;
        default: break;
        }
    }
#endif
    deinterleave_scalar(src, outs, ch, n);
}

#endif
