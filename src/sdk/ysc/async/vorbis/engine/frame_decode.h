// Frame decoding on caller-supplied input.
#ifndef ORV_ENGINE_FRAME_DECODE_H
#define ORV_ENGINE_FRAME_DECODE_H

#include <stdint.h>

#include "../record/decoder.h"

// Decodes at most one packet from data[0, size). Returns the bytes consumed;
// *out_samples receives the frame's samples per channel (< 1 = no frame) and,
// with a frame, *out_outputs the per-channel sample pointers.
int32_t decode_frame(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *out_channels,
                     float ***out_outputs, int32_t *out_samples);

#endif
