// The per-block-size transform tables: twiddles, window slope, bit-reverse;
// the unfold twiddles laid out as its sweep reads them.
// The trigonometry (dsp/trig_table_kernels.h) is evaluated in double
// precision with fixed polynomials rather than the C runtime's sin/cos, so
// every target stores the same float bits.
#include "transform_tables.h"

#include <stdint.h>
#include <string.h>

#include "../dsp/imdct_kernels.h"
#include "../dsp/trig_table_kernels.h"
#include "../codebook/reversed_bytes.h"

namespace {

// The unfold sweep's twiddles from interleaved pairs to its planar order
// (unfold_twiddle_slot): through the decoder's synthesis scratch where setup
// has carved it (half a long block: room for any table), else in place cycle
// by cycle. A copy on the stack would take 16 KiB of the host's.
void to_unfold_planes(float *T, int pairs, int n, float *spare, int32_t spare_floats) {
    if (spare && spare_floats >= 2 * pairs) {
        memcpy(spare, T, sizeof(float) * 2 * static_cast<size_t>(pairs));
        for (int k = 0; k < pairs; ++k) {
            const int at = unfold_twiddle_slot(k, n);
            T[at] = spare[2 * k];
            T[pairs + at] = spare[2 * k + 1];
        }
        return;
    }
    uint32_t moved[4096 / 32] = {};  // up to 2048 pairs
    const auto to = [pairs, n](int i) { return (i & 1 ? pairs : 0) + unfold_twiddle_slot(i >> 1, n); };
    for (int i = 0; i < 2 * pairs; ++i) {
        if (moved[i >> 5] >> (i & 31) & 1u) continue;
        float carried = T[i];
        for (int j = to(i);; j = to(j)) {
            moved[j >> 5] |= 1u << (j & 31);
            const float next = T[j];
            T[j] = carried;
            carried = next;
            if (j == i) break;
        }
    }
}

// The float tables in one block, with room to align its start; then the
// bit-reverse table.
uint32_t float_block_bytes(uint32_t n) { return (n + n / 2 + n / 4) * 4u + 16u; }
uint32_t bitrev_bytes(uint32_t n) { return n / 8u * 2u; }

}  // namespace

uint32_t transform_tables_bytes(int n) {
    const uint32_t un = static_cast<uint32_t>(n);
    return arena_round(float_block_bytes(un)) + arena_round(bitrev_bytes(un));
}

int make_transform_tables(VorbisDecoder *d, int blockflag, int n) {
    const uint32_t un = static_cast<uint32_t>(n);
    void *block = arena_alloc(d, float_block_bytes(un));
    d->setup.xform_block[blockflag] = block;
    if (!block) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    float *base = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(block) + 15u) & ~static_cast<uintptr_t>(15u));
    float *Ta = base, *Tb = Ta + n / 2, *Tc = Tb + n / 2, *W = Tc + n / 4;
    d->setup.twiddle_a[blockflag] = Ta;
    d->setup.twiddle_b[blockflag] = Tb;
    d->setup.twiddle_c[blockflag] = Tc;
    d->setup.window_slope[blockflag] = W;

    trig_tables::fill(Ta, Tb, Tc, W, n);
    to_unfold_planes(Tb, n / 4, n, d->synthesis.scratch, d->synthesis.scratch_floats);
    to_unfold_planes(Tc, n / 8, n, d->synthesis.scratch, d->synthesis.scratch_floats);

    uint16_t *R = static_cast<uint16_t *>(arena_alloc(d, bitrev_bytes(un)));
    d->setup.bitrev_table[blockflag] = R;
    if (!R) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    int bits = 0;
    while ((1 << bits) < n / 8) ++bits;
    for (uint32_t i = 0; i < un / 8u; ++i) R[i] = static_cast<uint16_t>(4u * (reverse32(i) >> (32 - bits)));
    return 1;
}
