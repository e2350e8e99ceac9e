// Transform tables, the inverse MDCT and the overlap-add.
#ifndef ORV_SYNTHESIS_IMDCT_H
#define ORV_SYNTHESIS_IMDCT_H

#include "../transport/decoder.h"

int make_transform_tables(VorbisDecoder *d, int blockflag, int n);
void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag);
int32_t overlap_add(VorbisDecoder *d, int32_t len, int32_t left, int32_t right);

#endif
