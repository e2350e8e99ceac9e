// The inverse MDCT alone, ours against libavcodec's two (the FFT-based one of
// avfft.h with its assembly, which its Vorbis decoder of this version uses,
// and libavutil's av_tx), at every Vorbis block size: interleaved rounds, the
// minimum per cell, ratios printed. Ours is timed in its three forms: all n
// samples from n/2 coefficients in place as the decoder runs it (with the
// copy-in that repeating it needs inside the timing), the same from a
// separate input (no copy), and the form the decoder runs on most blocks:
// the n/2 finished samples with the overlap-add of the held tail done, and
// the n/2 of the next tail. The peers are timed in their half-length form
// (the n/2 samples a decoder keeps, the others follow by symmetry; the
// overlap-add is a separate step there) and avfft's also in its full form.
// Prints figures only.
//   transform_bench [--rounds N] [--only n]   (--only: that block size alone, for a profiler)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avfft.h>
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include "host_imports.h"
#include "vorbis/record/decoder.h"
#include "vorbis/setup/transform_tables.h"
#include "vorbis/synthesis/imdct.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double ns_per_call(int reps, F f) {
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
}

float *aligned_floats(size_t n) { return static_cast<float *>(av_malloc(n * sizeof(float))); }

struct Sizes {
    int n;
    VorbisDecoder *d = nullptr;
    float *scratch = nullptr, *spectrum = nullptr, *ours = nullptr, *tail = nullptr, *in = nullptr, *out = nullptr;
    FFTContext *fft = nullptr;
    AVTXContext *tx = nullptr;
    av_tx_fn tx_fn = nullptr;
    double best[6] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
};

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15, only = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = atoi(argv[++i]);
        if (!strcmp(argv[i], "--only") && i + 1 < argc) only = atoi(argv[++i]);
    }
    std::vector<Sizes> sizes;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n = 64; n <= 8192; n *= 2) {
        if (only && n != only) continue;
        Sizes s;
        s.n = n;
        s.d = decoder_open(nullptr, 0, nullptr, 0);
        if (!s.d) return 1;
        s.d->setup.blocksize_0 = s.d->setup.blocksize_1 = n;
        s.scratch = aligned_floats(static_cast<size_t>(n / 2));
        s.d->synthesis.scratch = s.scratch;
        s.d->synthesis.scratch_floats = n / 2;
        if (make_transform_tables(s.d, 1, n) != 1) return 1;
        s.spectrum = aligned_floats(static_cast<size_t>(n / 2));
        s.ours = aligned_floats(static_cast<size_t>(n));
        s.tail = aligned_floats(static_cast<size_t>(n / 2));
        for (int k = 0; k < n / 2; ++k) s.tail[k] = 0.0f;
        s.in = aligned_floats(static_cast<size_t>(n / 2));
        s.out = aligned_floats(static_cast<size_t>(n));
        for (int k = 0; k < n / 2; ++k) s.spectrum[k] = s.in[k] = u(rng);
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        const float scale = 1.0f;
        s.fft = av_mdct_init(bits, 1, 1.0);
        if (!s.fft || av_tx_init(&s.tx, &s.tx_fn, AV_TX_FLOAT_MDCT, 1, n / 2, &scale, 0) < 0) {
            fprintf(stderr, "libavcodec transform setup failed at n = %d\n", n);
            return 1;
        }
        sizes.push_back(s);
    }
    for (int r = 0; r < rounds; ++r)
        for (Sizes &s : sizes) {
            const int reps = std::max(20, (1 << 20) / s.n);
            s.best[0] = std::min(s.best[0], ns_per_call(reps, [&] {
                                     memcpy(s.ours, s.spectrum, sizeof(float) * static_cast<size_t>(s.n / 2));
                                     imdct_transform(s.ours, s.d, s.n, 1);
                                 }));
            s.best[1] = std::min(s.best[1], ns_per_call(reps, [&] { av_imdct_half(s.fft, s.out, s.in); }));
            s.best[2] = std::min(s.best[2], ns_per_call(reps, [&] { av_imdct_calc(s.fft, s.out, s.in); }));
            s.best[3] = std::min(s.best[3], ns_per_call(reps, [&] { s.tx_fn(s.tx, s.out, s.in, sizeof(float)); }));
            s.best[4] = std::min(s.best[4],
                                 ns_per_call(reps, [&] { imdct_transform_to(s.spectrum, s.ours, s.d, s.n, 1); }));
            const float *W = s.d->setup.window_slope[1];
            s.best[5] = std::min(s.best[5], ns_per_call(reps, [&] {
                                     imdct_transform_mixed_to(s.spectrum, s.ours, s.tail, W, s.d, s.n, 1);
                                 }));
        }
    printf("Inverse MDCT, ns per transform (minimum of %d interleaved rounds)\n\n", rounds);
    printf("| n | orvelogg in place, copy-in (n) | orvelogg (n) | orvelogg mixed (n/2 + tail) | avfft half (n/2) |"
           " avfft full (n) | av_tx half (n/2) | in place / avfft half | (n) / avfft half | mixed / avfft half |"
           " (n) / avfft full | (n) / av_tx |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Sizes &s : sizes)
        printf("| %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", s.n, s.best[0],
               s.best[4], s.best[5], s.best[1], s.best[2], s.best[3], s.best[0] / s.best[1], s.best[4] / s.best[1],
               s.best[5] / s.best[1], s.best[4] / s.best[2], s.best[4] / s.best[3]);
    for (Sizes &s : sizes) {
        av_mdct_end(s.fft);
        av_tx_uninit(&s.tx);
        decoder_close(s.d);
        ZOR_mem_free_lock(s.d);
        for (float *p : {s.scratch, s.spectrum, s.ours, s.tail, s.in, s.out}) av_free(p);
    }
    return 0;
}
