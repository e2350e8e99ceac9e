// Float to interleaved 16-bit PCM by the single-sample rule (product in single
// precision, truncated toward zero, then clamped) for three or more channels.
// Scalar twin and SSE2 kernel; truncation then saturation gives exactly the
// single-sample rule, so they agree bit for bit.
#ifndef ORV_DSP_PCM_KERNELS_H
#define ORV_DSP_PCM_KERNELS_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr float PCM_SCALE = 32767.0f;

// Beyond the 16-bit range clamps to the nearer limit, however far; NaN gives
// -32768, as the vector conversion does.
inline int16_t pcm_single_sample(float x) {
    const float v = x * PCM_SCALE;
    if (v != v) return -32768;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Frames [start, start + count) of channels src[0 .. channels) into out
// (any alignment), channel c at slot slots[c] of each frame.
inline void interleave_s16_scalar(uint8_t *out, float *const *src, const uint8_t *slots, int32_t channels,
                                  int32_t start, int32_t count) {
    const size_t stride = static_cast<size_t>(channels) * 2;
    for (int32_t c = 0; c < channels; ++c) {
        const float *s = src[c] + start;
        uint8_t *p = out + 2 * slots[c];
        for (int32_t i = 0; i < count; ++i, p += stride) {
            const int16_t v = pcm_single_sample(s[i]);
            memcpy(p, &v, 2);
        }
    }
}

#if defined(__SSE2__)
// Eight frames at a time: each channel's eight samples are converted in two
// vectors, then the frames are written out slot by slot; the rest by the twin.
// channels at most 16.
inline void interleave_s16_sse2(uint8_t *out, float *const *src, const uint8_t *slots, int32_t channels,
                                int32_t start, int32_t count) {
    const __m128 k = _mm_set1_ps(PCM_SCALE);
    const __m128 top = _mm_set1_ps(32767.0f);
    const size_t stride = static_cast<size_t>(channels) * 2;
    alignas(16) int16_t lanes[16][8];
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int32_t c = 0; c < channels; ++c) {
            const float *s = src[c] + start + i;
            // min(top, v) keeps a NaN v (the second operand) for cvttps2dq to
            // turn into INT32_MIN; large negatives get there by themselves.
            const __m128i a = _mm_cvttps_epi32(_mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(s), k)));
            const __m128i b = _mm_cvttps_epi32(_mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(s + 4), k)));
            _mm_store_si128(reinterpret_cast<__m128i *>(lanes[slots[c]]), _mm_packs_epi32(a, b));
        }
        uint8_t *frame = out + static_cast<size_t>(i) * stride;
        for (int32_t f = 0; f < 8; ++f, frame += stride)
            for (int32_t slot = 0; slot < channels; ++slot) memcpy(frame + 2 * slot, &lanes[slot][f], 2);
    }
    if (i < count) interleave_s16_scalar(out + static_cast<size_t>(i) * stride, src, slots, channels, start + i, count - i);
}
#endif

#endif
