// Splitting an interleaved two-channel residue vector into its channels.
// Scalar twin and SSE kernel; both are pure moves, so they agree bit for bit.
#ifndef ORV_DSP_RESIDUE_KERNELS_H
#define ORV_DSP_RESIDUE_KERNELS_H

#include <stdint.h>

#include "dsp_select.h"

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

#endif
