// The per-block-size transform tables (twiddles, window slope, bit-reverse),
// built once at setup for both block sizes.
#ifndef ORV_SYNTHESIS_TRANSFORM_TABLES_H
#define ORV_SYNTHESIS_TRANSFORM_TABLES_H

#include "../transport/decoder.h"

int make_transform_tables(VorbisDecoder *d, int blockflag, int n);

#endif
