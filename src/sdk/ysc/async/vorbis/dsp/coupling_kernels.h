// Inverse channel coupling (Vorbis I square polar mapping) with branch-free
// selects. Scalar twin and SSE kernel; both compute m + a and m - a and pick,
// so they agree bit for bit.
#ifndef ORV_DSP_COUPLING_KERNELS_H
#define ORV_DSP_COUPLING_KERNELS_H

#include <stdint.h>

#include "dsp_select.h"

inline void inverse_coupling_scalar(float *M, float *A, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const float m = M[i], a = A[i];
        const float plus = m + a, minus = m - a;
        if (a > 0.0f) {
            M[i] = m;
            A[i] = m > 0.0f ? minus : plus;
        } else {
            M[i] = m > 0.0f ? plus : minus;
            A[i] = m;
        }
    }
}

#if ORV_DSP_SSE
// M and A 16-byte aligned, n a multiple of 4.
inline void inverse_coupling_sse(float *M, float *A, int32_t n) {
    const __m128 zero = _mm_setzero_ps();
    for (int32_t i = 0; i < n; i += 4) {
        const __m128 m = _mm_load_ps(M + i), a = _mm_load_ps(A + i);
        const __m128 mpos = _mm_cmpgt_ps(m, zero), apos = _mm_cmpgt_ps(a, zero);
        const __m128 plus = _mm_add_ps(m, a), minus = _mm_sub_ps(m, a);
        const __m128 when_a_not = _mm_or_ps(_mm_and_ps(mpos, plus), _mm_andnot_ps(mpos, minus));
        const __m128 when_a_pos = _mm_or_ps(_mm_and_ps(mpos, minus), _mm_andnot_ps(mpos, plus));
        _mm_store_ps(M + i, _mm_or_ps(_mm_and_ps(apos, m), _mm_andnot_ps(apos, when_a_not)));
        _mm_store_ps(A + i, _mm_or_ps(_mm_and_ps(apos, when_a_pos), _mm_andnot_ps(apos, m)));
    }
}
#endif

inline void inverse_coupling(float *M, float *A, int32_t n) {
#if ORV_DSP_SSE
    if ((n & 3) == 0) {
        inverse_coupling_sse(M, A, n);
        return;
    }
#endif
    inverse_coupling_scalar(M, A, n);
}

#endif
