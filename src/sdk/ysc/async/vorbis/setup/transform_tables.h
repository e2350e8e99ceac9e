// The per-block-size transform tables (twiddles, window slope, bit-reverse),
// built once at setup for both block sizes.
#ifndef ORV_SETUP_TRANSFORM_TABLES_H
#define ORV_SETUP_TRANSFORM_TABLES_H

#include "../record/decoder.h"

int make_transform_tables(VorbisDecoder *d, int blockflag, int n);

// What make_transform_tables takes from the arena for block size n.
uint32_t transform_tables_bytes(int n);

#endif
