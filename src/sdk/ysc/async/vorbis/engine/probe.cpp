// Memory requirement probe: the setup parse's walk in its sizing mode, over a
// decoder record of its own, read only.
#include "probe.h"

#include <string.h>

#include "../setup/setup_parse.h"
#include "../record/decoder.h"

int probe_stream(DecoderInfo *info, const uint8_t *input, int32_t length) {
    VorbisDecoder d;
    memset(static_cast<void *>(&d), 0, sizeof d);
    d.reader.in_pos = input;
    d.reader.in_end = input + (length > 0 ? length : 0);
    d.resync.candidates = VD_RESYNC_OFF;
    uint64_t total = sizeof(VorbisDecoder);
    if (!size_setup_headers(&d, &total)) {
        info->status = d.reader.at_end ? VD_ERR_NEED_MORE_INPUT : d.last_error;
        if (info->status == 0) info->status = VD_ERR_BAD_SETUP;
        return 0;
    }
    info->audio_sample_rate = d.setup.audio_sample_rate;
    info->audio_channels = d.setup.audio_channels;
    info->bitrate_nominal = d.setup.bitrate_nominal;
    info->bytes_needed = static_cast<uint32_t>(total);
    info->status = 0;
    return 1;
}
