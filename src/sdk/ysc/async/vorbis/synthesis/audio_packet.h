// Audio packet decode: mode, windows, floors, residues, coupling, transform and
// the sample position bookkeeping.
#ifndef ORV_SYNTHESIS_AUDIO_PACKET_H
#define ORV_SYNTHESIS_AUDIO_PACKET_H

#include "../transport/decoder.h"

int decode_audio_packet(VorbisDecoder *d, int32_t *left, int32_t *right, int32_t *len);

#endif
