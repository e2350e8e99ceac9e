// The overlap-add of consecutive blocks (window slopes: transform_tables.h).
#ifndef ORV_SYNTHESIS_OVERLAP_ADD_H
#define ORV_SYNTHESIS_OVERLAP_ADD_H

#include "../record/decoder.h"

// Mixes the held tail into channel_work[c][left ..] and keeps
// channel_work[c][right .. len) as the next tail; returns the finished
// samples from `left` up to right or len, whichever is less (0 for the first
// block, which only primes).
int32_t overlap_add(VorbisDecoder *d, int32_t len, int32_t left, int32_t right);

#endif
