// The overlap-add of consecutive blocks (window slopes: transform_tables.h).
#ifndef ORV_SYNTHESIS_OVERLAP_ADD_H
#define ORV_SYNTHESIS_OVERLAP_ADD_H

#include "../record/decoder.h"

// The rising slope a held tail of prev samples is mixed with.
const float *tail_slope(const VorbisDecoder *d, int32_t prev);

// Mixes the held tail into channel_work[c][left ..] and keeps
// channel_work[c][right .. len) as the next tail; returns the finished
// samples from `left` up to right or len, whichever is less (0 for the first
// block, which only primes).
int32_t overlap_add(VorbisDecoder *d, int32_t len, int32_t left, int32_t right);

// overlap_add's count and tail length alone, for a block whose transform
// already mixed the held tail and kept its own (imdct_transform_mixed).
int32_t overlap_settle(VorbisDecoder *d, int32_t len, int32_t left, int32_t right);

#endif
