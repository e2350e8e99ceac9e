// The probe checked against the setup parse in the block it sized.
#include "probe_check.h"

#include <vector>

#include "vorbis/record/decoder.h"
#include "vorbis/setup/setup_parse.h"

namespace orv_test {

// Runs the probe, then opens a decoder in a block of the reported size and parses the setup there,
// stopping at the first broken rule. An empty problem also comes back for rejected input, so
// callers must look at accepted too.
ProbedSetup check_probed_setup(const uint8_t *data, int32_t len) {
    ProbedSetup r;
    r.accepted = probe_stream(&r.info, data, len) == 1;
    if (!r.accepted) return r;
    const DecoderInfo &info = r.info;
    if (info.status != 0) {
        r.problem = "probe accepted with status " + std::to_string(info.status);
        return r;
    }
    // Checked before the allocation below, which takes its size from the probe.
    if (info.bytes_needed > VD_MAX_BYTES_NEEDED) {
        r.problem = "probe asked for " + std::to_string(info.bytes_needed) + " bytes, more than the limit";
        return r;
    }
    // Rounds up to whole 8-byte words, so 20 bytes get 3; the decoder is still told the exact
    // size.
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = decoder_open(data, len, block.data(), info.bytes_needed);
    if (!d) {
        r.problem = "decoder_open refused the probed block";
        return r;
    }
    if (!parse_setup_headers(d)) {
        r.problem = "setup parse failed in the probed block, error " + std::to_string(d->last_error);
    } else if (d->arena_used != d->arena_size) {
        r.problem = "arena used " + std::to_string(d->arena_used) + " of " + std::to_string(d->arena_size);
    } else if (d->setup.audio_channels != info.audio_channels || d->setup.audio_sample_rate != info.audio_sample_rate) {
        r.problem = "setup and probe disagree on channels or rate";
    }
    decoder_close(d);
    return r;
}

}  // namespace orv_test
