// Floor 1 packet decode and curve synthesis.
#ifndef ORV_SYNTHESIS_FLOOR1_H
#define ORV_SYNTHESIS_FLOOR1_H

#include "../record/decoder.h"

int unpack_floor1(VorbisDecoder *d, const Floor1Config *floor, int16_t *Y);
// Multiplies target[0 .. min(n/2, limit)) by the curve; the rest is left as
// it is (callers pass the end of what the residue can have made non-zero).
void apply_floor1(int n, const Floor1Config *floor, float *target, const int16_t *Y, int32_t limit = 0x7FFFFFFF);

#endif
