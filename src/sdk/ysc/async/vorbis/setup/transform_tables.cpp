// The per-block-size transform tables: twiddles, window slope, bit-reverse;
// the unfold twiddles written in the rows its sweep reads; where the AVX
// kernels are compiled, the prerotation's rows after the window slope.
// The trigonometry (dsp/trig_table_kernels.h) is evaluated in double
// precision with fixed polynomials rather than the C runtime's sin/cos, so
// every target stores the same float bits.
#include "transform_tables.h"

#include <stdint.h>

#include "../dsp/imdct_kernels.h"
#include "../dsp/trig_table_kernels.h"
#include "../codebook/reversed_bytes.h"

namespace {

// The float tables in one block, with room to align its start; then the
// bit-reverse table.
uint32_t float_block_bytes(int n) {
    return static_cast<uint32_t>(n + unfold_table_floats(4, n) + unfold_table_floats(2, n) + prerotate_row_floats(n) +
                                 first_pass_row_floats(n)) *
               4u +
           16u;
}
uint32_t bitrev_bytes(uint32_t n) { return n / 8u * 2u; }

}  // namespace

uint32_t transform_tables_bytes(int n) {
    const uint32_t un = static_cast<uint32_t>(n);
    return arena_round(float_block_bytes(n)) + arena_round(bitrev_bytes(un));
}

int make_transform_tables(VorbisDecoder *d, int blockflag, int n) {
    const uint32_t un = static_cast<uint32_t>(n);
    void *block = arena_alloc(d, float_block_bytes(n));
    d->setup.xform_block[blockflag] = block;
    if (!block) {
        d->last_error = VD_ERR_OUT_OF_MEMORY;
        return 0;
    }
    float *base = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(block) + 15u) & ~static_cast<uintptr_t>(15u));
    float *Ta = base, *Tb = Ta + n / 2, *Tc = Tb + unfold_table_floats(4, n), *W = Tc + unfold_table_floats(2, n);
    d->setup.twiddle_a[blockflag] = Ta;
    d->setup.twiddle_b[blockflag] = Tb;
    d->setup.twiddle_c[blockflag] = Tc;
    d->setup.window_slope[blockflag] = W;

    trig_tables::fill(Ta, Tb, Tc, W, n);
    if (prerotate_row_floats(n)) fill_prerotate_rows(Ta, W + n / 2, n);
    if (first_pass_row_floats(n)) fill_first_pass_rows(Ta, W + n / 2 + prerotate_row_floats(n), n);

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

ImdctTables transform_tables_of(const VorbisDecoder *d, int blockflag) {
    const int n = blockflag ? d->setup.blocksize_1 : d->setup.blocksize_0;
    return {d->setup.twiddle_a[blockflag], d->setup.twiddle_b[blockflag], d->setup.twiddle_c[blockflag],
            d->setup.bitrev_table[blockflag], d->setup.window_slope[blockflag] + n / 2,
            d->setup.window_slope[blockflag] + n / 2 + prerotate_row_floats(n)};
}
