// Residue decode, formats 0, 1 and 2.
#ifndef ORV_SYNTHESIS_RESIDUE_H
#define ORV_SYNTHESIS_RESIDUE_H

#include "../record/decoder.h"

// A failed read ends decoding but keeps the values already added; channel_work's upper halves may
// be overwritten.
void unpack_residue(VorbisDecoder *d, float *const *outs, int ch, int half, int residue_number,
                    const uint8_t *skip_flags);

#endif
