// The inverse MDCT (its tables: transform_tables.h).
#ifndef ORV_SYNTHESIS_IMDCT_H
#define ORV_SYNTHESIS_IMDCT_H

#include "../record/decoder.h"

// Spectrum buffer[0 .. n/2) -> time samples buffer[0 .. n).
void imdct_transform(float *buffer, VorbisDecoder *d, int n, int blockflag);

// The same with the overlap-add of a held tail of n/2 samples, for a block
// whose rising slope spans half of it: buffer[0 .. n/2) gets the finished
// samples (block W[j] + tail[j] W[n/2 - 1 - j]), tail[0 .. n/2) the block's
// own second half; buffer[n/2 ..) is left as it was. W is the slope of n/2.
void imdct_transform_mixed(float *buffer, float *tail, const float *W, VorbisDecoder *d, int n, int blockflag);

// The same two with the spectrum read from elsewhere (the benchmark's
// form; the decoder transforms in place).
void imdct_transform_to(const float *spectrum, float *out, VorbisDecoder *d, int n, int blockflag);
void imdct_transform_mixed_to(const float *spectrum, float *out, float *tail, const float *W, VorbisDecoder *d, int n,
                              int blockflag);

#endif
