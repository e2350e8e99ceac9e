// The inverse MDCT of one channel (fused sweeps in dsp/imdct_kernels.h),
// SSE or AVX chosen once per call.
#include "imdct.h"

#include "../dsp/imdct_avx_kernels.h"
#include "../dsp/imdct_kernels.h"
#include "../setup/transform_tables.h"

namespace {

// Runs the transform with the widest kernel set this processor takes; run is
// called with a kernel set for its type.
template <class Run>
void with_kernels(Run run) {
#if ORV_DSP_AVX
    if (avx_usable())
        run(ImdctSseAvx{});
    else
        run(ImdctSse{});
#elif ORV_DSP_SSE
    run(ImdctSse{});
#else
    run(ImdctScalar{});
#endif
}

}  // namespace

// The butterflies run in the decoder's scratch (half a long block at least).
void imdct_transform_to(const float *spectrum, float *out, VorbisDecoder *d, int n, int blockflag) {
    float *scratch = d->synthesis.scratch;
    const ImdctTables t = transform_tables_of(d, blockflag);
    with_kernels([&](auto k) { imdct_run<decltype(k)>(spectrum, out, scratch, t, n); });
}

void imdct_transform_mixed_to(const float *spectrum, float *out, float *tail, const float *W, VorbisDecoder *d, int n,
                              int blockflag) {
    float *scratch = d->synthesis.scratch;
    const ImdctTables t = transform_tables_of(d, blockflag);
    with_kernels([&](auto k) { imdct_run_mixed<decltype(k)>(spectrum, out, scratch, tail, W, t, n); });
}

void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag) {
    imdct_transform_to(buffer, buffer, d, n, blockflag);
}

void imdct_transform_mixed(float *buffer, float *tail, const float *W, VorbisDecoder *d, int n, int blockflag) {
    imdct_transform_mixed_to(buffer, buffer, tail, W, d, n, blockflag);
}
