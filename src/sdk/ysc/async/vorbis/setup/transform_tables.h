// The per-block-size transform tables (twiddles, window slope, bit-reverse),
// built once at setup for both block sizes.
#ifndef ORV_SETUP_TRANSFORM_TABLES_H
#define ORV_SETUP_TRANSFORM_TABLES_H

#include "../record/decoder.h"
#include "../dsp/imdct_kernels.h"

int make_transform_tables(VorbisDecoder *d, int blockflag, int n);

// The tables of block size blockflag as the transform reads them.
ImdctTables transform_tables_of(const VorbisDecoder *d, int blockflag);

// What make_transform_tables takes from the arena for block size n.
uint32_t transform_tables_bytes(int n);

#endif
