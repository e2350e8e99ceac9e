// The inverse MDCT and the overlap-add (their tables: transform_tables.h).
#ifndef ORV_SYNTHESIS_IMDCT_H
#define ORV_SYNTHESIS_IMDCT_H

#include "../transport/decoder.h"

void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag);
int32_t overlap_add(VorbisDecoder *d, int32_t len, int32_t left, int32_t right);

#endif
