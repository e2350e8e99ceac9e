// Floor 1 line multiply: t[k] *= table[y(k)] along one segment of the curve,
// with y(k) stepped in 8.24 fixed point from a starting accumulator. Rising
// lines read table[acc >> 24]; falling lines read table[ly - (acc >> 24)]
// (the drop counted upwards). Scalar twin, the SSE form (four lookups, one
// multiply), the AVX form (two 4-float windows of the table, picked per
// lane) and the AVX2 form (one 8-float window); all multiply each sample by
// the same table value.
#ifndef ORV_DSP_FLOOR_KERNELS_H
#define ORV_DSP_FLOOR_KERNELS_H

#include <stdint.h>

#include "dsp_select.h"

template <bool Falling>
inline int32_t floor_index(int32_t ly, uint32_t acc) {
    return Falling ? ly - static_cast<int32_t>(acc >> 24) : static_cast<int32_t>(acc >> 24);
}

template <bool Falling>
inline void floor_line_scalar(float *t, int32_t count, const float *table, int32_t ly, uint32_t acc, uint32_t step) {
    for (int32_t k = 0; k < count; ++k, acc += step) t[k] *= table[floor_index<Falling>(ly, acc)];
}

#if ORV_DSP_SSE
template <bool Falling>
inline void floor_line_sse(float *t, int32_t count, const float *table, int32_t ly, uint32_t acc, uint32_t step) {
    int32_t k = 0;
    for (; k + 4 <= count; k += 4, acc += 4 * step) {
        const __m128 curve = _mm_setr_ps(
            table[floor_index<Falling>(ly, acc)], table[floor_index<Falling>(ly, acc + step)],
            table[floor_index<Falling>(ly, acc + 2 * step)], table[floor_index<Falling>(ly, acc + 3 * step)]);
        _mm_storeu_ps(t + k, _mm_mul_ps(_mm_loadu_ps(t + k), curve));
    }
    floor_line_scalar<Falling>(t + k, count - k, table, ly, acc, step);
}
#endif

#if ORV_DSP_AVX
// step <= 1 << 24: four neighbouring samples then span at most four table
// entries, so each half of the vector is a permutation of one unaligned
// 4-float window. The windows may start up to three entries before or after
// the indices in use: table needs three readable floats on either side.
template <bool Falling>
ORV_AVX_TARGET inline void floor_line_avx(float *t, int32_t count, const float *table, int32_t ly, uint32_t acc,
                                          uint32_t step) {
    int32_t k = 0;
    if (count >= 8) {
        __m128i lo = _mm_setr_epi32(static_cast<int32_t>(acc), static_cast<int32_t>(acc + step),
                                    static_cast<int32_t>(acc + 2 * step), static_cast<int32_t>(acc + 3 * step));
        __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(4 * step)));
        const __m128i step8 = _mm_set1_epi32(static_cast<int32_t>(8 * step));
        for (; k + 8 <= count; k += 8) {
            const __m128i qlo = _mm_srli_epi32(lo, 24), qhi = _mm_srli_epi32(hi, 24);
            const int32_t blo = _mm_cvtsi128_si32(qlo), bhi = _mm_cvtsi128_si32(qhi);
            // Lane offsets 0..3 from each half's first lane.
            __m128i dlo = _mm_sub_epi32(qlo, _mm_shuffle_epi32(qlo, 0));
            __m128i dhi = _mm_sub_epi32(qhi, _mm_shuffle_epi32(qhi, 0));
            const float *wlo = table + blo, *whi = table + bhi;
            if (Falling) {
                // Indices ly - b - d: window [ly - b - 3, ly - b], element 3 - d.
                const __m128i three = _mm_set1_epi32(3);
                dlo = _mm_sub_epi32(three, dlo);
                dhi = _mm_sub_epi32(three, dhi);
                wlo = table + (ly - blo - 3);
                whi = table + (ly - bhi - 3);
            }
            const __m256 window = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(wlo)), _mm_loadu_ps(whi), 1);
            const __m256i pick = _mm256_insertf128_si256(_mm256_castsi128_si256(dlo), dhi, 1);
            const __m256 curve = _mm256_permutevar_ps(window, pick);
            _mm256_storeu_ps(t + k, _mm256_mul_ps(_mm256_loadu_ps(t + k), curve));
            lo = _mm_add_epi32(lo, step8);
            hi = _mm_add_epi32(hi, step8);
        }
        acc += static_cast<uint32_t>(k) * step;
    }
    _mm256_zeroupper();
    floor_line_sse<Falling>(t + k, count - k, table, ly, acc, step);
}

// The curve values of the eight lanes of acc: the window is placed by the
// first lane, so the lanes past a segment's end (dropped) stay inside it too.
template <bool Falling>
ORV_AVX2_TARGET inline __m256 floor_curve8(const float *table, int32_t ly, __m256i acc) {
    const __m256i q = _mm256_srli_epi32(acc, 24);
    const __m128i q0 = _mm256_castsi256_si128(q);
    const int32_t b = _mm_cvtsi128_si32(q0);
    __m256i d = _mm256_sub_epi32(q, _mm256_broadcastd_epi32(q0));  // 0..7 from the first lane
    const float *w = table + b;
    if (Falling) {
        // Indices ly - b - d: window [ly - b - 7, ly - b], element 7 - d.
        d = _mm256_sub_epi32(_mm256_set1_epi32(7), d);
        w = table + (ly - b - 7);
    }
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), d);
}

// step <= 1 << 24: eight neighbouring samples span at most eight table
// entries, so the vector is a permutation of one unaligned 8-float window,
// which may start up to seven entries before or after the indices in use:
// table needs seven readable floats on either side. The last part vector
// goes through masked loads and stores; its lanes past count pick from the
// same window and are dropped.
template <bool Falling>
ORV_AVX2_TARGET inline void floor_line_avx2(float *t, int32_t count, const float *table, int32_t ly, uint32_t acc,
                                            uint32_t step) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i a = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(acc)),
                                 _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(step)), lanes));
    const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * step));
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        _mm256_storeu_ps(t + k, _mm256_mul_ps(_mm256_loadu_ps(t + k), floor_curve8<Falling>(table, ly, a)));
        a = _mm256_add_epi32(a, step8);
    }
    if (k < count) {
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lanes);
        const __m256 product = _mm256_mul_ps(_mm256_maskload_ps(t + k, mask), floor_curve8<Falling>(table, ly, a));
        _mm256_maskstore_ps(t + k, mask, product);
    }
    _mm256_zeroupper();
}
#endif

// The widest form the processor and the step allow.
template <bool Falling>
inline void floor_line(float *t, int32_t count, const float *table, int32_t ly, uint32_t acc, uint32_t step) {
#if ORV_DSP_AVX
    if (step <= (1u << 24) && avx2_usable()) {
        floor_line_avx2<Falling>(t, count, table, ly, acc, step);
        return;
    }
    if (step <= (1u << 24) && avx_usable()) {
        floor_line_avx<Falling>(t, count, table, ly, acc, step);
        return;
    }
#endif
#if ORV_DSP_SSE
    floor_line_sse<Falling>(t, count, table, ly, acc, step);
#else
    floor_line_scalar<Falling>(t, count, table, ly, acc, step);
#endif
}

#endif
