// Float to 16-bit PCM by the block rule, for the mono and stereo runs the
// frame conversion hands over: SSE2 kernels (the single-precision product
// rounded to nearest, ties to even, saturated) beside their scalar twins (the
// exact product rounded the same way, then clamped). The two products may
// round apart, so the twins may differ by one; each follows its own rule
// exactly. On x86-64 (not Windows) AVX2 forms beside the SSE2 ones give the
// SSE2 bits.
#ifndef ORV_DSP_PCM_BLOCK_KERNELS_H
#define ORV_DSP_PCM_BLOCK_KERNELS_H

#include <stdint.h>
#include <string.h>

#include "dsp_select.h"
#include "pcm_kernels.h"

// x × 32767, the exact product, rounded to nearest with ties to even, then
// clamped; NaN gives -32768 as the vector conversion does.
inline int16_t pcm_block_sample(float x) {
    // float × 32767 needs at most 39 significant bits: exact in a double.
    const double v = static_cast<double>(x) * 32767.0;
    if (v != v) return -32768;
    // Clamping first is exact: nothing beyond the limits rounds back inside.
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    // Ties to even independently of the floating-point environment: the
    // truncation and the fraction are both exact.
    const int32_t t = static_cast<int32_t>(v);
    const double f = v - static_cast<double>(t);
    int32_t r = t;
    if (f > 0.5 || (f == 0.5 && (t & 1)))
        ++r;
    else if (f < -0.5 || (f == -0.5 && (t & 1)))
        --r;
    return static_cast<int16_t>(r);
}

// Destinations may have any alignment (odd ones included).
inline void pcm_store16(uint8_t *p, int16_t v) { memcpy(p, &v, 2); }

// count samples (a multiple of 8) into dest, any alignment.
inline void mono_block_scalar(void *dest, const float *src, int32_t count) {
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i + 1 < count; i += 2) {
        pcm_store16(out + 2 * i, pcm_block_sample(src[i]));
        pcm_store16(out + 2 * i + 2, pcm_block_sample(src[i + 1]));
    }
}

// count frames (a multiple of 4) into dest, any alignment.
inline void stereo_block_scalar(void *dest, const float *left, const float *right, int32_t count) {
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i < count; ++i) {
        pcm_store16(out + 4 * i, pcm_block_sample(left[i]));
        pcm_store16(out + 4 * i + 2, pcm_block_sample(right[i]));
    }
}

#if ORV_DSP_SSE2
// cvtps2dq gives INT32_MIN for NaN and out-of-range; packssdw saturates. The
// upper limit goes first so that large positives do not wrap to INT32_MIN;
// min(top, v) keeps a NaN v.
inline __m128i pcm_four_rounded(const float *src, __m128 k, __m128 top) {
    return _mm_cvtps_epi32(_mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(src), k)));
}

// As the twins, into a 16-byte aligned dest; sources may have any alignment.
inline void mono_block_sse2(void *dest, const float *src, int32_t count) {
    const __m128 k = _mm_set1_ps(PCM_SCALE), top = _mm_set1_ps(32767.0f);
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i + 8 <= count; i += 8) {
        const __m128i a = pcm_four_rounded(src + i, k, top);
        const __m128i b = pcm_four_rounded(src + i + 4, k, top);
        _mm_store_si128(reinterpret_cast<__m128i *>(static_cast<void *>(out + 2 * i)), _mm_packs_epi32(a, b));
    }
}

inline void stereo_block_sse2(void *dest, const float *left, const float *right, int32_t count) {
    const __m128 k = _mm_set1_ps(PCM_SCALE), top = _mm_set1_ps(32767.0f);
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i + 4 <= count; i += 4) {
        const __m128i l = pcm_four_rounded(left + i, k, top);
        const __m128i r = pcm_four_rounded(right + i, k, top);
        const __m128i lr = _mm_unpacklo_epi16(_mm_packs_epi32(l, l), _mm_packs_epi32(r, r));
        _mm_store_si128(reinterpret_cast<__m128i *>(static_cast<void *>(out + 4 * i)), lr);
    }
}
#endif

#if ORV_DSP_AVX
// The SSE2 kernels eight lanes wide, where the processor has AVX2: the same
// product, limit and conversion per lane, so the same bits. Whole steps of 16
// samples / 8 frames, the rest by the SSE2 kernel; a 16-byte aligned dest.
ORV_AVX2_TARGET inline void mono_block_avx2(void *dest, const float *src, int32_t count) {
    const __m256 k = _mm256_set1_ps(PCM_SCALE), top = _mm256_set1_ps(32767.0f);
    uint8_t *out = static_cast<uint8_t *>(dest);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_cvtps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(src + i), k)));
        const __m256i b = _mm256_cvtps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(src + i + 8), k)));
        // packs works per 128-bit lane: a0-3 b0-3 | a4-7 b4-7, put back in order.
        const __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(static_cast<void *>(out + 2 * i)), v);
    }
    _mm256_zeroupper();
    if (i < count) mono_block_sse2(out + 2 * i, src + i, count - i);
}

ORV_AVX2_TARGET inline void stereo_block_avx2(void *dest, const float *left, const float *right, int32_t count) {
    const __m256 k = _mm256_set1_ps(PCM_SCALE), top = _mm256_set1_ps(32767.0f);
    uint8_t *out = static_cast<uint8_t *>(dest);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i l = _mm256_cvtps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(left + i), k)));
        const __m256i r = _mm256_cvtps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(right + i), k)));
        // Per 128-bit lane: frames 0-3, then 4-7, each left and right in turn.
        const __m256i lr = _mm256_unpacklo_epi16(_mm256_packs_epi32(l, l), _mm256_packs_epi32(r, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(static_cast<void *>(out + 4 * i)), lr);
    }
    _mm256_zeroupper();
    if (i < count) stereo_block_sse2(out + 4 * i, left + i, right + i, count - i);
}
#endif

#endif
