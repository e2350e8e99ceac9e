// The inverse MDCT (its tables: transform_tables.h).
#ifndef ORV_SYNTHESIS_IMDCT_H
#define ORV_SYNTHESIS_IMDCT_H

#include "../record/decoder.h"

void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag);

#endif
