// Float-to-16-bit conversion of decoded frames: prologue to a 16-byte
// boundary of the frame's place in the byte stream, the mono/stereo block
// runs (SSE2 kernels when the host reports the feature), tails, the
// per-channel interleave with reordering for 3 to 6 channels, and byte
// ranges that start or end inside a sample frame. Kernels: vorbis/dsp/.
#include "pcm_convert.h"

#include <string.h>

#include "vorbis/dsp/float_model.h"
#include "vorbis/dsp/pcm_block_kernels.h"
#include "vorbis/dsp/pcm_kernels.h"

const uint8_t channel_order_table[4][6] = {
    {0, 2, 1, 0, 0, 0},  // 3: left, right, centre
    {0, 1, 2, 3, 0, 0},  // 4: unchanged
    {0, 2, 1, 3, 4, 0},  // 5: front left, front right, centre, rear left, rear right
    {0, 2, 1, 4, 5, 3},  // 6: ... centre, LFE, rear left, rear right
};

int16_t convert_single_sample(float x) { return pcm_single_sample(x); }
int16_t convert_block_sample(float x) { return pcm_block_sample(x); }

namespace {

inline bool aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Asked once per conversion that touches a block step, as the host may change
// its answer between calls.
bool simd_available(ZorMmxAvailableFn features) {
    const bool feature = (features() & ORV_FEATURE_SSE2) != 0;
#if ORV_DSP_SSE2
    return feature;
#else
    (void)feature;
    return false;
#endif
}

// Where each rule applies within a mono or stereo frame: the prologue up to the
// first 16-byte boundary of the frame's place in the byte stream, whole blocks
// of 8 mono samples / 4 stereo frames, then the tail. Fixed per frame, so a
// frame converted in pieces gets the same bits as one converted whole.
struct BlockLayout {
    int32_t block_start;  // first sample frame of the block run
    int32_t block_end;    // one past its last
    int32_t group;        // sample frames per block step
    bool simd;            // block run gets the SSE2 rounding
};

BlockLayout block_layout(int32_t frame_bytes, int32_t phase, int32_t frames) {
    BlockLayout l;
    l.group = frame_bytes == 2 ? 8 : 4;
    uint32_t rem = static_cast<uint32_t>(phase) & 15u;
    int32_t s = 0;
    while (rem != 0 && rem < 16 && s < frames) {
        ++s;
        rem += static_cast<uint32_t>(frame_bytes);
    }
    l.block_start = s;
    l.block_end = s + ((frames - s) / l.group) * l.group;
    // A phase the prologue cannot bring to a boundary gets the scalar twin,
    // as an unaligned destination always has.
    l.simd = (rem & 15u) == 0;
    return l;
}

struct Channels {
    const float *left;
    const float *right;  // null for mono
};

// simd is only ever set where the build has SSE2 (simd_available).
void block_run(uint8_t *out, const Channels &c, int32_t s, int32_t k, bool simd) {
#if ORV_DSP_SSE2
    if (simd) {
#if ORV_DSP_AVX
        if (avx2_usable()) {
            if (c.right)
                stereo_block_avx2(out, c.left + s, c.right + s, k);
            else
                mono_block_avx2(out, c.left + s, k);
            return;
        }
#endif
        if (c.right)
            stereo_block_sse2(out, c.left + s, c.right + s, k);
        else
            mono_block_sse2(out, c.left + s, k);
        return;
    }
#else
    (void)simd;
#endif
    if (c.right)
        stereo_block_scalar(out, c.left + s, c.right + s, k);
    else
        mono_block_scalar(out, c.left + s, k);
}

void single_run(uint8_t *out, const Channels &c, int32_t s, int32_t end) {
    const int32_t step = c.right ? 4 : 2;
    for (; s < end; ++s, out += step) {
        pcm_store16(out, convert_single_sample(c.left[s]));
        if (c.right) pcm_store16(out + 2, convert_single_sample(c.right[s]));
    }
}

// Sample frames s .. end - 1 of a mono or stereo frame into out, each by the
// rule its place in the frame gives it, whatever out's alignment.
void convert_mono_stereo(uint8_t *out, const Channels &c, const BlockLayout &l, int32_t s, int32_t end) {
    const int32_t step = c.right ? 4 : 2;
    const int32_t lead = end < l.block_start ? end : l.block_start;
    if (s < lead) {
        single_run(out, c, s, lead);
        out += step * (lead - s);
        s = lead;
    }
    const int32_t block_end = end < l.block_end ? end : l.block_end;
    while (s < block_end) {
        const int32_t group_start = l.block_start + ((s - l.block_start) / l.group) * l.group;
        if (s == group_start && s + l.group <= block_end) {
            const int32_t k = ((block_end - s) / l.group) * l.group;
            if (!l.simd || aligned16(out)) {
                block_run(out, c, s, k, l.simd);
            } else {
                // SSE2 rounding at an address the aligned store cannot take.
                alignas(16) uint8_t tmp[16];
                for (int32_t i = 0; i < k; i += l.group) {
                    block_run(tmp, c, s + i, l.group, true);
                    memcpy(out + step * i, tmp, 16);
                }
            }
            out += step * k;
            s += k;
            continue;
        }
        // Part of a block step: convert the whole step aside, keep the part.
        alignas(16) uint8_t tmp[16];
        block_run(tmp, c, group_start, l.group, l.simd);
        const int32_t group_end = group_start + l.group;
        const int32_t stop = block_end < group_end ? block_end : group_end;
        memcpy(out, tmp + step * (s - group_start), static_cast<size_t>(step * (stop - s)));
        out += step * (stop - s);
        s = stop;
    }
    if (s < end) single_run(out, c, s, end);
}

void convert_interleaved(uint8_t *out, float *const *outputs, int32_t channels, int32_t start, int32_t end) {
    uint8_t slots[16];
    for (int32_t c = 0; c < channels; ++c)
        slots[c] = (channels >= 3 && channels <= 6) ? channel_order_table[channels - 3][c] : static_cast<uint8_t>(c);
    // The kernel gives the single-sample rule exactly, so it needs no feature
    // query: the build's SSE2 baseline is the only condition.
#if ORV_DSP_SSE2
    interleave_s16_sse2(out, outputs, slots, channels, start, end - start);
#else
    interleave_s16_scalar(out, outputs, slots, channels, start, end - start);
#endif
}

// Whole sample frames s .. end - 1 of the frame into out.
void convert_sample_frames(const PcmFrame &f, uint8_t *out, int32_t s, int32_t end, const BlockLayout &l) {
    if (f.channels <= 2) {
        const Channels c{f.outputs[0], f.channels == 2 ? f.outputs[1] : nullptr};
        convert_mono_stereo(out, c, l, s, end);
    } else {
        convert_interleaved(out, f.outputs, f.channels, s, end);
    }
}

}  // namespace

void convert_pcm(const PcmFrame &f, int32_t first, int32_t count, void *dest, ZorMmxAvailableFn features) {
    const int32_t channels = f.channels;
    const int32_t frame_bytes = channels * 2;
    if (count > 0 && channels >= 1 && channels <= 16 && f.outputs) {
        const int32_t last = first + count;
        const int32_t frames = f.frames;
        BlockLayout l{0, 0, 1, false};
        if (channels <= 2) {
            l = block_layout(frame_bytes, f.phase, frames);
            // One feature query per call, and only when a block step is touched.
            const bool touches_block = l.block_end > l.block_start && first / frame_bytes < l.block_end &&
                                       (last + frame_bytes - 1) / frame_bytes > l.block_start;
            l.simd = touches_block && simd_available(features) && l.simd;
        }
        // A count that ends (or a frame_done_bytes that starts) inside a sample
        // frame takes the bytes of that frame it covers; the next call goes on
        // with the rest, so the byte stream never depends on the request sizes.
        uint8_t *out = static_cast<uint8_t *>(dest);
        int32_t s = first / frame_bytes;
        const int32_t head = first % frame_bytes;
        uint8_t part[32];
        if (head != 0) {
            const int32_t n = frame_bytes - head < count ? frame_bytes - head : count;
            convert_sample_frames(f, part, s, s + 1, l);
            memcpy(out, part + head, static_cast<size_t>(n));
            out += n;
            ++s;
        }
        const int32_t whole_end = last / frame_bytes;
        if (s < whole_end) {
            convert_sample_frames(f, out, s, whole_end, l);
            out += static_cast<size_t>(whole_end - s) * static_cast<size_t>(frame_bytes);
            s = whole_end;
        }
        const int32_t tail = last - s * frame_bytes;
        if (tail > 0) {
            convert_sample_frames(f, part, s, s + 1, l);
            memcpy(out, part, static_cast<size_t>(tail));
        }
    }
}
