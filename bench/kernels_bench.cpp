// Every SIMD kernel beside its scalar twin: checks they agree on the same data,
// then times both. Prints figures only.
//   kernels_bench [iterations]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "host_imports.h"
#include "pcm_convert.h"
#include "vorbis/dsp/coupling_kernels.h"
#include "vorbis/dsp/imdct_kernels.h"
#include "vorbis/dsp/overlap_kernels.h"
#include "vorbis/dsp/residue_kernels.h"
#include "vorbis/synthesis/imdct.h"
#include "vorbis/setup/transform_tables.h"
#include "vorbis/record/decoder.h"

namespace {

// A zeroed float buffer whose get() starts on a 16-byte boundary, as aligned SSE loads and stores
// need. The 16 extra floats are 64 bytes, more than the 15 that rounding up can use, so n floats
// from get() stay inside raw.
struct Aligned {
    explicit Aligned(size_t n) : raw(n + 16) {}
    float *get() {
        uintptr_t p = reinterpret_cast<uintptr_t>(raw.data());
        // Adding 15 and clearing the low four bits rounds up: an address ending in 0x8 moves to
        // the next one ending in 0x0, and one already aligned stays put.
        return reinterpret_cast<float *>((p + 15) & ~uintptr_t(15));
    }
    std::vector<float> raw;
};

template <typename F>
double ns_per_call(long iters, F f) {
    // Gives the mean over iters calls, not a minimum. The callable's type is a template parameter,
    // so its body can be inlined into the loop. iters must be above zero, as it is the divisor.
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < iters; ++i) f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(iters);
}

// Deterministic test data: the same seed gives the same floats, so both twins can be fed alike.
// The top 24 bits of the state become a value in [-1, 1): 0 maps to -1, 1 << 23 to 0. Every such
// step fits a float exactly, so nothing is rounded.
void fill(float *p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
}

// The block routines may differ by one step where a sample sits on a rounding
// boundary; anything wider is a fault.
bool within_one(const int16_t *a, const int16_t *b, int n) {
    // int16_t operands are promoted to int before subtracting, so even 32767 - (-32768) = 65535
    // does not overflow.
    for (int i = 0; i < n; ++i)
        if (a[i] - b[i] > 1 || b[i] - a[i] > 1) return false;
    return true;
}

// The speed-up is scalar time over SIMD time: 400 ns against 100 ns prints 4.00x, and below 1 the
// SIMD version is slower.
void row(const char *name, int n, double scalar, double simd, bool agree) {
    printf("%-28s %6d %12.1f %12.1f %8.2fx  %s\n", name, n, scalar, simd, scalar / simd, agree ? "agree" : "DIFFER");
}

#if ORV_DSP_SSE
// Each SSE sweep against its scalar twin: all must match exactly.
bool fused_sweeps_agree(const ImdctTables &t, int n, uint32_t seed) {
    // Base-2 logarithm of n, which must be a power of two: 2048 gives 11.
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    Aligned x0(n), b(n), c(n), zb(n / 2), zc(n / 2);
    fill(x0.get(), static_cast<size_t>(n), seed);
    // Compares bit patterns, not values, so even 0.0 against -0.0 counts as a difference.
    auto same = [](const float *p, const float *q, int count) { return !memcmp(p, q, sizeof(float) * count); };
    bool ok = true;
    ImdctScalar::prerotate_butterfly(x0.get(), zb.get(), t.Ta, n);
    ImdctSse::prerotate_butterfly(x0.get(), zc.get(), t.Ta, n);
    ok &= same(zb.get(), zc.get(), n / 2);
    // Tries every starting pass that has a successor, odd ones too: n = 2048 gives lg - 6 = 5 and
    // l from 0 to 3, while n = 64 and n = 128 give no iteration. Both twins get fresh data for
    // each l, so a mismatch in one pass cannot come from an earlier one.
    for (int l = 0; l + 1 < lg - 6; ++l) {
        fill(b.get(), static_cast<size_t>(n / 2), seed + static_cast<uint32_t>(l));
        memcpy(c.get(), b.get(), sizeof(float) * (n / 2));
        ImdctScalar::pass_columns_pair(b.get(), n, l, t.Ta);
        ImdctSse::pass_columns_pair(c.get(), n, l, t.Ta);
        ok &= same(b.get(), c.get(), n / 2);
    }
    // Fresh input again, so the unfold step is judged apart from the passes before it. It turns n
    // / 2 floats into n, hence the longer comparison.
    fill(zb.get(), static_cast<size_t>(n / 2), seed + 99);
    ImdctScalar::unfold_rotated(zb.get(), b.get(), t.R, t.Tc, t.Tb, n);
    ImdctSse::unfold_rotated(zb.get(), c.get(), t.R, t.Tc, t.Tb, n);
    ok &= same(b.get(), c.get(), n);
    return ok;
}

// The SSE transform's steps one by one, to see where its time goes. Each step
// runs on whatever the previous one left, so the figures are for real data.
void imdct_steps(float *X, float *Z, const float *in, const ImdctTables &t, int n, long it) {
    // The steps must stay in this order: the first fills Z from X, the next two rework Z in place,
    // and the last writes X from Z.
    int lg = 0;
    while ((1 << lg) < n) ++lg;
    const int regular = lg - 6;
    memcpy(X, in, sizeof(float) * static_cast<size_t>(n / 2));
    const double pre = ns_per_call(it, [&] { ImdctSse::prerotate_butterfly(X, Z, t.Ta, n); });
    const double passes = ns_per_call(it, [&] {
        // Passes go two at a time, with a single one left over when their number is odd: n = 2048
        // has 5, run as pairs at 0 and 2 and a single at 4.
        for (int l = 0; l < regular; l += 2) {
            if (l + 1 < regular)
                ImdctSse::pass_columns_pair(Z, n, l, t.Ta);
            else
                ImdctSse::pass_columns(Z, n, l, t.Ta);
        }
    });
    const double sweep = ns_per_call(it, [&] { ImdctSse::merged_sweep(Z, n, t.Ta[n / 8]); });
    const double post = ns_per_call(it, [&] { ImdctSse::unfold_rotated(Z, X, t.R, t.Tc, t.Tb, n); });
    printf("  sse steps at %d: prerotate and first butterfly %.0f, %d passes %.0f, merged sweep %.0f, "
           "bit reverse, postrotate and unfold %.0f ns\n",
           n, pre, regular, passes, sweep, post);
}
#endif

}  // namespace

// Prints one row per kernel. The transform, coupling, overlap and deinterleave rows exist only in
// SSE builds; the PCM conversion rows are printed in all builds.
int main(int argc, char **argv) {
    const long iters = argc > 1 ? atol(argv[1]) : 2000;
    printf("%-28s %6s %12s %12s %9s\n", "kernel", "n", "scalar ns", "simd ns", "speed-up");
#if ORV_DSP_SSE
    // Transform tables from a decoder opened without a block (host allocator).
    static const uint8_t dummy[1] = {0};
    VorbisDecoder *d = decoder_open(dummy, 1, nullptr, 0);
    // Covers every block size Vorbis allows, 64 to 8192.
    for (int lg = 6; lg <= 13; ++lg) {
        const int n = 1 << lg;
        // Every size uses table slot 1, so the tables of one size must be freed before the next is
        // built.
        if (!make_transform_tables(d, 1, n)) return 1;
        ImdctTables t{d->setup.twiddle_a[1], d->setup.twiddle_b[1], d->setup.twiddle_c[1], d->setup.bitrev_table[1]};
        Aligned in(n), xa(n), xb(n), za(n / 2), zb(n / 2);
        fill(in.get(), static_cast<size_t>(n / 2), 7u + static_cast<uint32_t>(n));
        // The transform overwrites its input: n / 2 coefficients go in and n samples come out of
        // the same buffer. Each run therefore starts from a copy of in.
        memcpy(xa.get(), in.get(), sizeof(float) * static_cast<size_t>(n / 2));
        memcpy(xb.get(), in.get(), sizeof(float) * static_cast<size_t>(n / 2));
        imdct_run<ImdctScalar>(xa.get(), za.get(), t, n);
        imdct_run<ImdctSse>(xb.get(), zb.get(), t, n);
        bool agree = true;
        // The tolerance is relative with an absolute floor: 1e-6 near zero, 1e-5 for a sample of
        // 9. A NaN fails the comparison and so reports DIFFER.
        for (int i = 0; i < n; ++i) agree &= fabsf(xa.get()[i] - xb.get()[i]) <= 1e-6f * (1.0f + fabsf(xa.get()[i]));
        // Fewer calls for larger sizes keep the work per row roughly level: with 2000 iterations n
        // = 64 gets 64001 calls and n = 8192 gets 501. The + 1 prevents a count of zero.
        const long it = iters * 2048 / n + 1;
        // The copy is timed along with the transform, for both twins alike, because the input has
        // to be restored before each call.
        const double s = ns_per_call(it, [&] {
            memcpy(xa.get(), in.get(), sizeof(float) * static_cast<size_t>(n / 2));
            imdct_run<ImdctScalar>(xa.get(), za.get(), t, n);
        });
        const double v = ns_per_call(it, [&] {
            memcpy(xb.get(), in.get(), sizeof(float) * static_cast<size_t>(n / 2));
            imdct_run<ImdctSse>(xb.get(), zb.get(), t, n);
        });
        row("imdct", n, s, v, agree && fused_sweeps_agree(t, n, 11u + static_cast<uint32_t>(n)));
        if (n == 2048) imdct_steps(xb.get(), zb.get(), in.get(), t, n, it);
        // Free this size's tables; the next size builds its own.
        ZOR_mem_free_lock(d->setup.xform_block[1]);
        ZOR_mem_free_lock(d->setup.bitrev_table[1]);
        // Cleared so that d no longer points at freed memory when the next size is built or the
        // decoder is closed.
        d->setup.xform_block[1] = nullptr;
        d->setup.bitrev_table[1] = nullptr;
    }
    decoder_close(d);
    ZOR_mem_free_lock(d);

    const int n = 1024;
    Aligned m0(n), a0(n), m1(n), a1(n), m2(n), a2(n);
    fill(m0.get(), n, 1);
    fill(a0.get(), n, 2);
    memcpy(m1.get(), m0.get(), n * 4);
    memcpy(a1.get(), a0.get(), n * 4);
    inverse_coupling_scalar(m1.get(), a1.get(), n);
    memcpy(m2.get(), m0.get(), n * 4);
    memcpy(a2.get(), a0.get(), n * 4);
    inverse_coupling_sse(m2.get(), a2.get(), n);
    // Must be settled before timing: the timed calls keep transforming the same buffers in place,
    // and the order in which row's arguments are evaluated is unspecified.
    const bool coupling_agree = !memcmp(m1.get(), m2.get(), n * 4) && !memcmp(a1.get(), a2.get(), n * 4);
    row("inverse_coupling", n,
        ns_per_call(iters * 8, [&] { inverse_coupling_scalar(m1.get(), a1.get(), n); }),
        ns_per_call(iters * 8, [&] { inverse_coupling_sse(m2.get(), a2.get(), n); }),
        coupling_agree);

    Aligned w(n), prev(n), c1(n), c2(n);
    fill(w.get(), n, 3);
    fill(prev.get(), n, 4);
    fill(c1.get(), n, 5);
    memcpy(c2.get(), c1.get(), n * 4);
    overlap_mix_scalar(c1.get(), prev.get(), w.get(), n);
    overlap_mix_sse(c2.get(), prev.get(), w.get(), n);
    // Stored before timing for the same reason: c1 and c2 are both input and output of the mix.
    const bool mix_agree = !memcmp(c1.get(), c2.get(), n * 4);
    row("overlap_mix", n, ns_per_call(iters * 8, [&] { overlap_mix_scalar(c1.get(), prev.get(), w.get(), n); }),
        ns_per_call(iters * 8, [&] { overlap_mix_sse(c2.get(), prev.get(), w.get(), n); }), mix_agree);

    Aligned src(2 * n), l1(n), r1(n), l2(n), r2(n);
    fill(src.get(), 2 * n, 6);
    deinterleave2_scalar(src.get(), l1.get(), r1.get(), n);
    deinterleave2_sse(src.get(), l2.get(), r2.get(), n);
    // Here the comparison may sit among the arguments, since each call rewrites the outputs from
    // the same source.
    row("deinterleave2", n, ns_per_call(iters * 8, [&] { deinterleave2_scalar(src.get(), l1.get(), r1.get(), n); }),
        ns_per_call(iters * 8, [&] { deinterleave2_sse(src.get(), l2.get(), r2.get(), n); }),
        !memcmp(l1.get(), l2.get(), n * 4) && !memcmp(r1.get(), r2.get(), n * 4));
#endif

    // Room for 1024 stereo frames, 2048 samples, plus 8 more (16 bytes) to absorb the rounding up
    // to a 16-byte boundary below.
    std::vector<int16_t> o1(2 * 1024 + 8), o2(2 * 1024 + 8);
    int16_t *d1 = reinterpret_cast<int16_t *>((reinterpret_cast<uintptr_t>(o1.data()) + 15) & ~uintptr_t(15));
    int16_t *d2 = reinterpret_cast<int16_t *>((reinterpret_cast<uintptr_t>(o2.data()) + 15) & ~uintptr_t(15));
    Aligned L(1024), R(1024);
    fill(L.get(), 1024, 8);
    fill(R.get(), 1024, 9);
    mono_block_scalar(d1, L.get(), 1024);
    mono_block_simd(d2, L.get(), 1024);
    row("mono_block", 1024, ns_per_call(iters * 8, [&] { mono_block_scalar(d1, L.get(), 1024); }),
        ns_per_call(iters * 8, [&] { mono_block_simd(d2, L.get(), 1024); }), within_one(d1, d2, 1024));
    stereo_block_scalar(d1, L.get(), R.get(), 1024);
    stereo_block_simd(d2, L.get(), R.get(), 1024);
    // Compares 2048 samples because 1024 frames hold two interleaved channels.
    row("stereo_block", 1024, ns_per_call(iters * 8, [&] { stereo_block_scalar(d1, L.get(), R.get(), 1024); }),
        ns_per_call(iters * 8, [&] { stereo_block_simd(d2, L.get(), R.get(), 1024); }), within_one(d1, d2, 2048));
    return 0;
}
