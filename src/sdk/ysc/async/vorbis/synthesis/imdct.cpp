// The inverse MDCT of one channel (six-step factorisation, kernels in
// dsp/imdct_kernels.h) and the overlap-add that joins consecutive blocks.
#include "imdct.h"

#include "../dsp/imdct_avx_kernels.h"
#include "../dsp/imdct_kernels.h"
#include "../dsp/overlap_kernels.h"

void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag) {
    alignas(16) float scratch[4096];
    const ImdctTables t = {d->twiddle_a[blockflag], d->twiddle_b[blockflag], d->twiddle_c[blockflag],
                           d->bitrev_table[blockflag]};
#if ORV_DSP_AVX
    if (avx_usable())
        imdct_run<ImdctSseAvx>(buffer, scratch, t, n);
    else
        imdct_run<ImdctSse>(buffer, scratch, t, n);
#elif ORV_DSP_SSE
    imdct_run<ImdctSse>(buffer, scratch, t, n);
#else
    imdct_run<ImdctScalar>(buffer, scratch, t, n);
#endif
}

int32_t overlap_add(VorbisDecoder *d, int32_t len, int32_t left, int32_t right) {
    const int32_t prev = d->overlap_len;
    if (prev > 0) {
        // A tail cut short by a trimmed final frame matches no block size; it
        // takes the shortest slope that still covers it, so no read leaves a
        // window table.
        const float *W;
        if (2 * prev == d->blocksize_0)
            W = d->window_slope[0];
        else if (2 * prev == d->blocksize_1)
            W = d->window_slope[1];
        else
            W = d->window_slope[2 * prev <= d->blocksize_0 ? 0 : 1];
        for (int c = 0; c < d->audio_channels; ++c) overlap_mix(d->channel_work[c] + left, d->overlap_buf[c], W, prev);
    }
    d->overlap_len = len - right;
    for (int c = 0; c < d->audio_channels; ++c)
        copy_tail16(d->overlap_buf[c], d->channel_work[c] + right, len - right);
    if (prev == 0) return 0;
    if (right > len) right = len;
    return right - left;
}
