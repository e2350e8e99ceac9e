// Memory requirement probe: the setup parse's own walk over the three header
// packets, adding up what the parse will take from the arena.
#ifndef ORV_ENGINE_PROBE_H
#define ORV_ENGINE_PROBE_H

#include <stdint.h>

#include "../record/error_codes.h"

struct DecoderInfo {
    uint32_t audio_sample_rate;
    int32_t audio_channels;
    int32_t bitrate_nominal;
    uint32_t bytes_needed;
    int32_t status;  // 0 ok; VD_ERR_NEED_MORE_INPUT headers ran past the input; else an engine error code
};

int probe_stream(DecoderInfo *info, const uint8_t *input, int32_t length);

#endif
