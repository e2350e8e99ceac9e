// The overlap-add mix of a block's rising slope with the previous tail, and
// the tail copy. Scalar twin, SSE kernel and its AVX widening, with the same
// arithmetic order.
#ifndef ORV_DSP_OVERLAP_KERNELS_H
#define ORV_DSP_OVERLAP_KERNELS_H

#include <stdint.h>
#include <string.h>

#include "dsp_select.h"

// cur[j] = cur[j] W[j] + prev[j] W[len - 1 - j] for j < len.
inline void overlap_mix_scalar(float *cur, const float *prev, const float *W, int32_t len) {
    for (int32_t j = 0; j < len; ++j) cur[j] = cur[j] * W[j] + prev[j] * W[len - 1 - j];
}

#if ORV_DSP_SSE
// All pointers 16-byte aligned, len a multiple of 4.
inline void overlap_mix_sse(float *cur, const float *prev, const float *W, int32_t len) {
    for (int32_t j = 0; j < len; j += 4) {
        const __m128 wr = _mm_load_ps(W + len - 4 - j);
        const __m128 fall = _mm_shuffle_ps(wr, wr, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 c = _mm_mul_ps(_mm_load_ps(cur + j), _mm_load_ps(W + j));
        _mm_store_ps(cur + j, _mm_add_ps(c, _mm_mul_ps(_mm_load_ps(prev + j), fall)));
    }
}
#endif

#if ORV_DSP_AVX
// overlap_mix_sse eight at a time; len a multiple of 8.
ORV_AVX_TARGET inline void overlap_mix_avx(float *cur, const float *prev, const float *W, int32_t len) {
    for (int32_t j = 0; j < len; j += 8) {
        const __m256 wr = _mm256_loadu_ps(W + len - 8 - j);
        const __m256 r4 = _mm256_permute_ps(wr, _MM_SHUFFLE(0, 1, 2, 3));
        const __m256 fall = _mm256_permute2f128_ps(r4, r4, 0x01);
        const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(cur + j), _mm256_loadu_ps(W + j));
        _mm256_storeu_ps(cur + j, _mm256_add_ps(c, _mm256_mul_ps(_mm256_loadu_ps(prev + j), fall)));
    }
    _mm256_zeroupper();
}
#endif

inline void overlap_mix(float *cur, const float *prev, const float *W, int32_t len) {
#if ORV_DSP_AVX
    if ((len & 7) == 0 && avx_usable()) {
        overlap_mix_avx(cur, prev, W, len);
        return;
    }
#endif
#if ORV_DSP_SSE
    if ((len & 3) == 0 && ((reinterpret_cast<uintptr_t>(cur) | reinterpret_cast<uintptr_t>(prev) |
                            reinterpret_cast<uintptr_t>(W)) & 15) == 0) {
        overlap_mix_sse(cur, prev, W, len);
        return;
    }
#endif
    overlap_mix_scalar(cur, prev, W, len);
}

// Copies whole groups of 16 floats while fewer than `count` have been copied
// (in one piece).
inline void copy_tail16(float *dst, const float *src, int32_t count) {
    if (count > 0) memcpy(dst, src, sizeof(float) * static_cast<size_t>((count + 15) & ~15));
}

#endif
