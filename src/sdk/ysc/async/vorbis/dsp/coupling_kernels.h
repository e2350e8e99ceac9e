// Inverse channel coupling (Vorbis I square polar mapping) with branch-free
// selects. Scalar twin, SSE kernel and its AVX widening; all form m + a and
// m - a and pick, so they agree bit for bit.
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
// Sign-mask form: d = a with its sign flipped where m > 0, so m - d and
// m - (-d) are the scalar twin's m + a and m - a, whichever branch it takes
// (x - y is x + (-y) exactly). The branch not taken subtracts +0, which gives
// m itself, the sign of a zero m included: M = m - (d where a <= 0, else +0),
// A = m - (-d where a > 0, else +0). M and A 16-byte aligned, n a multiple of 4.
inline void inverse_coupling_sse(float *M, float *A, int32_t n) {
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    for (int32_t i = 0; i < n; i += 4) {
        const __m128 m = _mm_load_ps(M + i), a = _mm_load_ps(A + i);
        const __m128 apos = _mm_cmpgt_ps(a, zero);
        const __m128 d = _mm_xor_ps(a, _mm_and_ps(_mm_cmpgt_ps(m, zero), sign));
        _mm_store_ps(M + i, _mm_sub_ps(m, _mm_andnot_ps(apos, d)));
        _mm_store_ps(A + i, _mm_sub_ps(m, _mm_and_ps(apos, _mm_xor_ps(d, sign))));
    }
}
#endif

#if ORV_DSP_AVX
// inverse_coupling_sse eight at a time; M and A 16-byte aligned, n a multiple of 8.
ORV_AVX_TARGET inline void inverse_coupling_avx(float *M, float *A, int32_t n) {
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    for (int32_t i = 0; i < n; i += 8) {
        const __m256 m = _mm256_loadu_ps(M + i), a = _mm256_loadu_ps(A + i);
        const __m256 apos = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
        const __m256 d = _mm256_xor_ps(a, _mm256_and_ps(_mm256_cmp_ps(m, zero, _CMP_GT_OQ), sign));
        _mm256_storeu_ps(M + i, _mm256_sub_ps(m, _mm256_andnot_ps(apos, d)));
        _mm256_storeu_ps(A + i, _mm256_sub_ps(m, _mm256_and_ps(apos, _mm256_xor_ps(d, sign))));
    }
    _mm256_zeroupper();
}
#endif

inline void inverse_coupling(float *M, float *A, int32_t n) {
#if ORV_DSP_AVX
    if ((n & 7) == 0 && avx_usable()) {
        inverse_coupling_avx(M, A, n);
        return;
    }
#endif
#if ORV_DSP_SSE
    if ((n & 3) == 0) {
        inverse_coupling_sse(M, A, n);
        return;
    }
#endif
    inverse_coupling_scalar(M, A, n);
}

#endif
