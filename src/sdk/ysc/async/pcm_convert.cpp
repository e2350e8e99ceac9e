// Float-to-16-bit conversion of decoded frames: prologue to 16-byte
// alignment, block routines (SSE2 when the host reports it), tails, and the
// per-channel interleave with reordering for 3 to 6 channels.
#include "pcm_convert.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host_imports.h"
#include "vorbis/dsp/pcm_kernels.h"
#include "stream_records.h"
#include "vorbis/dsp/float_model.h"

const uint8_t channel_order_table[4][6] = {
    {0, 2, 1, 0, 0, 0},  // 3: left, right, centre
    {0, 1, 2, 3, 0, 0},  // 4: unchanged
    {0, 2, 1, 3, 4, 0},  // 5: front left, front right, centre, rear left, rear right
    {0, 2, 1, 4, 5, 3},  // 6: ... centre, LFE, rear left, rear right
};

namespace {

constexpr float kScale = PCM_SCALE;
constexpr uint32_t kSimdFeatureBit = 8u;

// Destinations may have any alignment (odd ones included), so every scalar
// store goes through memcpy.
inline void store16(uint8_t *p, int16_t v) { memcpy(p, &v, 2); }

inline bool aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

}  // namespace

int16_t convert_single_sample(float x) { return pcm_single_sample(x); }

int16_t convert_block_sample(float x) {
    // float × 32767 needs at most 39 significant bits: exact in a double.
    const double v = static_cast<double>(x) * 32767.0;
    if (v != v) return -32768;  // as the vector conversion gives it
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

void mono_block_scalar(void *dest, const float *src, int32_t count) {
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i + 1 < count; i += 2) {
        store16(out + 2 * i, convert_block_sample(src[i]));
        store16(out + 2 * i + 2, convert_block_sample(src[i + 1]));
    }
}

void stereo_block_scalar(void *dest, const float *left, const float *right, int32_t count) {
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i < count; ++i) {
        store16(out + 4 * i, convert_block_sample(left[i]));
        store16(out + 4 * i + 2, convert_block_sample(right[i]));
    }
}

#if defined(__SSE2__)

// cvtps2dq gives INT32_MIN for NaN and out-of-range; packssdw saturates. The
// upper limit goes first so that large positives do not wrap to INT32_MIN;
// min(top, v) keeps a NaN v.
inline __m128i scaled_rounded(const float *src, __m128 k, __m128 top) {
    return _mm_cvtps_epi32(_mm_min_ps(top, _mm_mul_ps(_mm_loadu_ps(src), k)));
}

void mono_block_simd(void *dest, const float *src, int32_t count) {
    const __m128 k = _mm_set1_ps(kScale), top = _mm_set1_ps(32767.0f);
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i + 8 <= count; i += 8) {
        const __m128i a = scaled_rounded(src + i, k, top);
        const __m128i b = scaled_rounded(src + i + 4, k, top);
        _mm_store_si128(reinterpret_cast<__m128i *>(static_cast<void *>(out + 2 * i)), _mm_packs_epi32(a, b));
    }
}

void stereo_block_simd(void *dest, const float *left, const float *right, int32_t count) {
    const __m128 k = _mm_set1_ps(kScale), top = _mm_set1_ps(32767.0f);
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (int32_t i = 0; i + 4 <= count; i += 4) {
        const __m128i l = scaled_rounded(left + i, k, top);
        const __m128i r = scaled_rounded(right + i, k, top);
        const __m128i lr = _mm_unpacklo_epi16(_mm_packs_epi32(l, l), _mm_packs_epi32(r, r));
        _mm_store_si128(reinterpret_cast<__m128i *>(static_cast<void *>(out + 4 * i)), lr);
    }
}

#else

// Built without SSE2: the block routines keep their interface but use the
// scalar twins, and simd_wanted never selects them.
void mono_block_simd(void *dest, const float *src, int32_t count) { mono_block_scalar(dest, src, count); }
void stereo_block_simd(void *dest, const float *left, const float *right, int32_t count) {
    stereo_block_scalar(dest, left, right, count);
}

#endif

namespace {

bool simd_wanted(const void *dest) {
    // Asked before every block run, as the host may change its answer; a
    // destination the prologue could not align never reaches an aligned store.
    const bool feature = (ZOR_MMX_available() & kSimdFeatureBit) != 0;
#if defined(__SSE2__)
    return feature && aligned16(dest);
#else
    (void)dest;
    (void)feature;
    return false;
#endif
}

void convert_mono(uint8_t *out, const float *src, int32_t s, int32_t end) {
    uint32_t rem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) & 15u);
    while (rem != 0 && rem < 16 && s < end) {
        store16(out, convert_single_sample(src[s]));
        out += 2;
        ++s;
        rem += 2;
    }
    const int32_t k = (end - s) & ~7;
    if (k > 0) {
        if (simd_wanted(out))
            mono_block_simd(out, src + s, k);
        else
            mono_block_scalar(out, src + s, k);
        out += 2 * k;
        s += k;
    }
    for (; s < end; ++s, out += 2) store16(out, convert_single_sample(src[s]));
}

void convert_stereo(uint8_t *out, const float *left, const float *right, int32_t s, int32_t end) {
    uint32_t rem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) & 15u);
    while (rem != 0 && rem < 16 && s < end) {
        store16(out, convert_single_sample(left[s]));
        store16(out + 2, convert_single_sample(right[s]));
        out += 4;
        ++s;
        rem += 4;
    }
    const int32_t k = (end - s) & ~3;
    if (k > 0) {
        if (simd_wanted(out))
            stereo_block_simd(out, left + s, right + s, k);
        else
            stereo_block_scalar(out, left + s, right + s, k);
        out += 4 * k;
        s += k;
    }
    const int32_t tail = end - s;
    for (int32_t i = 0; i < tail; ++i) store16(out + 4 * i, convert_single_sample(left[s + i]));
    for (int32_t i = 0; i < tail; ++i) store16(out + 4 * i + 2, convert_single_sample(right[s + i]));
}

void convert_interleaved(uint8_t *out, float *const *outputs, int32_t channels, int32_t start, int32_t end) {
    uint8_t slots[16];
    for (int32_t c = 0; c < channels; ++c)
        slots[c] = (channels >= 3 && channels <= 6) ? channel_order_table[channels - 3][c] : static_cast<uint8_t>(c);
    // The kernel gives the single-sample rule exactly, so it needs no feature
    // query: the build's SSE2 baseline is the only condition.
#if defined(__SSE2__)
    interleave_s16_sse2(out, outputs, slots, channels, start, end - start);
#else
    interleave_s16_scalar(out, outputs, slots, channels, start, end - start);
#endif
}

}  // namespace

int32_t convert_frame_pcm(CodecStream *stream, int32_t count, void *dest) {
    StreamGlue *g = stream->glue;
    if (count > g->frame_pending_bytes) count = g->frame_pending_bytes;
    if (count <= 0) return 0;
    const int32_t frame_bytes = stream->sample_frame_bytes;
    const int32_t channels = stream->channels;
    if (frame_bytes > 0 && channels >= 1 && g->frame_outputs) {
        const int32_t start = g->frame_done_bytes / frame_bytes;
        const int32_t end = start + count / frame_bytes;
        uint8_t *out = static_cast<uint8_t *>(dest);
        if (channels == 1)
            convert_mono(out, g->frame_outputs[0], start, end);
        else if (channels == 2)
            convert_stereo(out, g->frame_outputs[0], g->frame_outputs[1], start, end);
        else
            convert_interleaved(out, g->frame_outputs, channels, start, end);
    }
    g->frame_pending_bytes -= count;
    g->frame_done_bytes += count;
    return count;
}
