// Float to interleaved 16-bit PCM by the single-sample rule (product in single
// precision, truncated toward zero, then clamped) for three or more channels.
// Scalar twin, SSE2 kernel and, for six channels, an AVX2 one; truncation
// then saturation gives exactly the single-sample rule, so they agree bit for
// bit.
#ifndef ORV_DSP_PCM_KERNELS_H
#define ORV_DSP_PCM_KERNELS_H

#include <stdint.h>
#include <string.h>

#include <utility>

#include "dsp_select.h"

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

#if ORV_DSP_SSE2
// Eight frames of one channel, converted: two vectors, packed with saturation.
// min(top, v) keeps a NaN v (the second operand) for cvttps2dq to turn into
// INT32_MIN; large negatives get there by themselves.
inline __m128i pcm_eight_truncated(const float *s, __m128 k, __m128 top) {
    const __m128i a = _mm_cvttps_epi32(_mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(s), k)));
    const __m128i b = _mm_cvttps_epi32(_mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(s + 4), k)));
    return _mm_packs_epi32(a, b);
}

// The eight transposed frames (each vector one frame's slots, zero beyond
// the channel count) laid end to end as C whole vectors: frame f's 2C bytes go
// to byte 2Cf of the group, split across two vectors where they straddle one.
template <int C, int F>
inline void place_frame(__m128i *v, const __m128i *frame) {
    constexpr int at = 2 * C * F, k = at / 16, r = at % 16;
    v[k] = _mm_or_si128(v[k], _mm_slli_si128(frame[F], r));
    if constexpr (r + 2 * C > 16) v[k + 1] = _mm_or_si128(v[k + 1], _mm_srli_si128(frame[F], 16 - r));
}
template <int C, int... F>
inline void pack_frames(uint8_t *at, const __m128i *frame, std::integer_sequence<int, F...>) {
    __m128i v[C];
    for (int k = 0; k < C; ++k) v[k] = _mm_setzero_si128();
    (place_frame<C, F>(v, frame), ...);
    for (int k = 0; k < C; ++k) _mm_storeu_si128(reinterpret_cast<__m128i *>(static_cast<void *>(at + 16 * k)), v[k]);
}

// Eight frames at a time: every channel's eight samples are converted into
// the row of its slot, the 8 x 8 block is transposed so that each vector holds
// one frame's slots, and the frames are packed into whole 16-byte stores; the
// rest as the twin does. C is 3 to 8.
template <int C>
inline int32_t interleave_s16_groups(uint8_t *out, float *const *src, const uint8_t *slots, int32_t start,
                                     int32_t count) {
    const __m128 k = _mm_set1_ps(PCM_SCALE);
    const __m128 top = _mm_set1_ps(32767.0f);
    __m128i row[8];
    for (int32_t r = C; r < 8; ++r) row[r] = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int32_t c = 0; c < C; ++c) row[slots[c]] = pcm_eight_truncated(src[c] + start + i, k, top);
        const __m128i t0 = _mm_unpacklo_epi16(row[0], row[1]), t1 = _mm_unpackhi_epi16(row[0], row[1]);
        const __m128i t2 = _mm_unpacklo_epi16(row[2], row[3]), t3 = _mm_unpackhi_epi16(row[2], row[3]);
        const __m128i t4 = _mm_unpacklo_epi16(row[4], row[5]), t5 = _mm_unpackhi_epi16(row[4], row[5]);
        const __m128i t6 = _mm_unpacklo_epi16(row[6], row[7]), t7 = _mm_unpackhi_epi16(row[6], row[7]);
        const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
        const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
        const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
        const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
        const __m128i frame[8] = {
            _mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4), _mm_unpacklo_epi64(u1, u5),
            _mm_unpackhi_epi64(u1, u5), _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
            _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
        pack_frames<C>(out + static_cast<size_t>(i) * (2 * C), frame, std::make_integer_sequence<int, 8>{});
    }
    return i;
}

// 32-bit lanes of a and b picked by IMM (_MM_SHUFFLE order): moves only.
template <int IMM>
inline __m128i pick_lanes(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), IMM));
}

// Four six-channel frames whose slot pairs (0 1), (2 3), (4 5) are the 32-bit
// lanes of A, B and C, frame by frame: 48 bytes.
inline void store_six_four(uint8_t *at, __m128i A, __m128i B, __m128i C) {
    const __m128i ab_lo = _mm_unpacklo_epi32(A, B);                          // a0 b0 a1 b1
    const __m128i ab_hi = _mm_unpackhi_epi32(A, B);                          // a2 b2 a3 b3
    const __m128i bc_hi = _mm_unpackhi_epi32(B, C);                          // b2 c2 b3 c3
    const __m128i x = pick_lanes<_MM_SHUFFLE(2, 2, 0, 0)>(C, ab_lo);         // c0 c0 a1 a1
    const __m128i y = pick_lanes<_MM_SHUFFLE(1, 1, 3, 3)>(ab_lo, C);         // b1 b1 c1 c1
    const __m128i q = pick_lanes<_MM_SHUFFLE(3, 3, 2, 2)>(C, A);             // c2 c2 a3 a3
    const __m128i o0 = pick_lanes<_MM_SHUFFLE(2, 0, 1, 0)>(ab_lo, x);        // a0 b0 c0 a1
    const __m128i o1 = pick_lanes<_MM_SHUFFLE(1, 0, 2, 0)>(y, ab_hi);        // b1 c1 a2 b2
    const __m128i o2 = pick_lanes<_MM_SHUFFLE(3, 2, 2, 0)>(q, bc_hi);        // c2 a3 b3 c3
    _mm_storeu_si128(reinterpret_cast<__m128i *>(static_cast<void *>(at)), o0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(static_cast<void *>(at + 16)), o1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(static_cast<void *>(at + 32)), o2);
}

// Six channels (5.1), eight frames a step, without the 8 x 8 transpose: the
// channels are read in slot order (slots a permutation), adjacent slots
// paired into 32-bit lanes, and the three pairs of each frame laid out by
// lane shuffles, all in registers.
inline int32_t interleave_s16_six(uint8_t *out, float *const *src, const uint8_t *slots, int32_t start,
                                  int32_t count) {
    const float *by_slot[6];
    for (int32_t c = 0; c < 6; ++c) by_slot[slots[c]] = src[c] + start;
    const __m128 k = _mm_set1_ps(PCM_SCALE);
    const __m128 top = _mm_set1_ps(32767.0f);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i r0 = pcm_eight_truncated(by_slot[0] + i, k, top), r1 = pcm_eight_truncated(by_slot[1] + i, k, top);
        const __m128i r2 = pcm_eight_truncated(by_slot[2] + i, k, top), r3 = pcm_eight_truncated(by_slot[3] + i, k, top);
        const __m128i r4 = pcm_eight_truncated(by_slot[4] + i, k, top), r5 = pcm_eight_truncated(by_slot[5] + i, k, top);
        uint8_t *at = out + static_cast<size_t>(i) * 12;
        store_six_four(at, _mm_unpacklo_epi16(r0, r1), _mm_unpacklo_epi16(r2, r3), _mm_unpacklo_epi16(r4, r5));
        store_six_four(at + 48, _mm_unpackhi_epi16(r0, r1), _mm_unpackhi_epi16(r2, r3), _mm_unpackhi_epi16(r4, r5));
    }
    return i;
}

#if ORV_DSP_AVX
// Sixteen frames of one channel, converted: packs_epi32 works per 128-bit
// lane, so the low lane holds frames 0-3 and 8-11, the high one 4-7 and 12-15.
ORV_AVX2_TARGET inline __m256i pcm_sixteen_truncated(const float *s, __m256 k, __m256 top) {
    const __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(s), k)));
    const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(top, _mm256_mul_ps(_mm256_loadu_ps(s + 8), k)));
    return _mm256_packs_epi32(a, b);
}

template <int IMM>
ORV_AVX2_TARGET inline __m256i pick_lanes8(__m256i a, __m256i b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), IMM));
}

// store_six_four in each 128-bit lane: frames 0-3 of the lanes' pairs from
// the low lanes, frames 4-7 from the high ones, 96 bytes.
ORV_AVX2_TARGET inline void store_six_eight(uint8_t *at, __m256i A, __m256i B, __m256i C) {
    const __m256i ab_lo = _mm256_unpacklo_epi32(A, B);
    const __m256i ab_hi = _mm256_unpackhi_epi32(A, B);
    const __m256i bc_hi = _mm256_unpackhi_epi32(B, C);
    const __m256i x = pick_lanes8<_MM_SHUFFLE(2, 2, 0, 0)>(C, ab_lo);
    const __m256i y = pick_lanes8<_MM_SHUFFLE(1, 1, 3, 3)>(ab_lo, C);
    const __m256i q = pick_lanes8<_MM_SHUFFLE(3, 3, 2, 2)>(C, A);
    const __m256i o0 = pick_lanes8<_MM_SHUFFLE(2, 0, 1, 0)>(ab_lo, x);
    const __m256i o1 = pick_lanes8<_MM_SHUFFLE(1, 0, 2, 0)>(y, ab_hi);
    const __m256i o2 = pick_lanes8<_MM_SHUFFLE(3, 2, 2, 0)>(q, bc_hi);
    __m256i *const v = reinterpret_cast<__m256i *>(static_cast<void *>(at));
    _mm256_storeu_si256(v, _mm256_permute2x128_si256(o0, o1, 0x20));
    _mm256_storeu_si256(v + 1, _mm256_permute2x128_si256(o2, o0, 0x30));
    _mm256_storeu_si256(v + 2, _mm256_permute2x128_si256(o1, o2, 0x31));
}

// interleave_s16_six sixteen frames a step, each operation per element as
// there: the same bits.
ORV_AVX2_TARGET inline int32_t interleave_s16_six_avx2(uint8_t *out, float *const *src, const uint8_t *slots,
                                                       int32_t start, int32_t count) {
    const float *by_slot[6];
    for (int32_t c = 0; c < 6; ++c) by_slot[slots[c]] = src[c] + start;
    const __m256 k = _mm256_set1_ps(PCM_SCALE);
    const __m256 top = _mm256_set1_ps(32767.0f);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i r0 = pcm_sixteen_truncated(by_slot[0] + i, k, top);
        const __m256i r1 = pcm_sixteen_truncated(by_slot[1] + i, k, top);
        const __m256i r2 = pcm_sixteen_truncated(by_slot[2] + i, k, top);
        const __m256i r3 = pcm_sixteen_truncated(by_slot[3] + i, k, top);
        const __m256i r4 = pcm_sixteen_truncated(by_slot[4] + i, k, top);
        const __m256i r5 = pcm_sixteen_truncated(by_slot[5] + i, k, top);
        uint8_t *at = out + static_cast<size_t>(i) * 12;
        store_six_eight(at, _mm256_unpacklo_epi16(r0, r1), _mm256_unpacklo_epi16(r2, r3),
                        _mm256_unpacklo_epi16(r4, r5));
        store_six_eight(at + 96, _mm256_unpackhi_epi16(r0, r1), _mm256_unpackhi_epi16(r2, r3),
                        _mm256_unpackhi_epi16(r4, r5));
    }
    _mm256_zeroupper();
    return i;
}
#endif

// 3 to 8 channels through the groups of eight (six by its own shuffles, or
// sixteen frames a step where the processor has AVX2); more go through the
// twin.
inline void interleave_s16_sse2(uint8_t *out, float *const *src, const uint8_t *slots, int32_t channels,
                                int32_t start, int32_t count) {
    int32_t i = 0;
    switch (channels) {
    case 3: i = interleave_s16_groups<3>(out, src, slots, start, count); break;
    case 4: i = interleave_s16_groups<4>(out, src, slots, start, count); break;
    case 5: i = interleave_s16_groups<5>(out, src, slots, start, count); break;
    case 6:
#if ORV_DSP_AVX
        if (avx2_usable()) i = interleave_s16_six_avx2(out, src, slots, start, count);
#endif
        i += interleave_s16_six(out + static_cast<size_t>(i) * 12, src, slots, start + i, count - i);
        break;
    case 7: i = interleave_s16_groups<7>(out, src, slots, start, count); break;
    case 8: i = interleave_s16_groups<8>(out, src, slots, start, count); break;
    default: break;
    }
    if (i < count)
        interleave_s16_scalar(out + static_cast<size_t>(i) * static_cast<size_t>(channels) * 2, src, slots, channels,
                              start + i, count - i);
}
#endif

#endif
