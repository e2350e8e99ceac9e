// The inverse MDCT of one channel (fused sweeps in dsp/imdct_kernels.h),
// SSE or AVX chosen once per call.
#include "imdct.h"

#include "../dsp/imdct_avx_kernels.h"
#include "../dsp/imdct_kernels.h"

void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag) {
    alignas(16) float scratch[4096];
    const ImdctTables t = {d->setup.twiddle_a[blockflag], d->setup.twiddle_b[blockflag], d->setup.twiddle_c[blockflag],
                           d->setup.bitrev_table[blockflag]};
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
