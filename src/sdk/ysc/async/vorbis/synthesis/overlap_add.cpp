// The overlap-add that joins consecutive blocks: the previous block's tail
// mixed into this block's rising slope, and this block's tail kept.
#include "overlap_add.h"

#include "../dsp/overlap_kernels.h"

const float *tail_slope(const VorbisDecoder *d, int32_t prev) {
    // A tail cut short by a trimmed final frame matches no block size; it
    // takes the shortest slope that still covers it, so no read leaves a
    // window table.
    if (2 * prev == d->setup.blocksize_0) return d->setup.window_slope[0];
    if (2 * prev == d->setup.blocksize_1) return d->setup.window_slope[1];
    return d->setup.window_slope[2 * prev <= d->setup.blocksize_0 ? 0 : 1];
}

int32_t overlap_add(VorbisDecoder *d, int32_t len, int32_t left, int32_t right) {
    const int32_t prev = d->synthesis.overlap_len;
    if (prev > 0) {
        const float *W = tail_slope(d, prev);
        for (int c = 0; c < d->setup.audio_channels; ++c)
            overlap_mix(d->synthesis.channel_work[c] + left, d->synthesis.overlap_buf[c], W, prev);
    }
    for (int c = 0; c < d->setup.audio_channels; ++c)
        copy_tail16(d->synthesis.overlap_buf[c], d->synthesis.channel_work[c] + right, len - right);
    return overlap_settle(d, len, left, right);
}

int32_t overlap_settle(VorbisDecoder *d, int32_t len, int32_t left, int32_t right) {
    const int32_t prev = d->synthesis.overlap_len;
    d->synthesis.overlap_len = len - right;
    if (prev == 0) return 0;
    if (right > len) right = len;
    return right - left;
}
