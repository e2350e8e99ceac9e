// Fuzz target: the header probe on arbitrary bytes, checked against the setup
// parse. Whenever the probe accepts, the parse in a block of exactly
// bytes_needed bytes must succeed and use the block to its last byte.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vorbis/setup/setup_parse.h"
#include "vorbis/record/decoder.h"
#include "vorbis/engine/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The plug-in probes at most 8 KiB; longer inputs only let headers grow.
    if (size > (1u << 16)) return 0;
    // An exactly sized copy, so a read past the input is caught.
    std::vector<uint8_t> input(data, data + size);
    DecoderInfo info{};
    const int32_t len = static_cast<int32_t>(size);
    if (!probe_stream(&info, input.data(), len)) {
        if (info.status == 0) abort();  // a failure must say why
        return 0;
    }
    if (info.bytes_needed > VD_MAX_BYTES_NEEDED) abort();
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = decoder_open(input.data(), len, block.data(), info.bytes_needed);
    if (!d) abort();
    if (!parse_setup_headers(d)) abort();
    if (d->arena_used != d->arena_size) abort();
    if (d->setup.audio_channels != info.audio_channels || d->setup.audio_sample_rate != info.audio_sample_rate) abort();
    decoder_close(d);
    return 0;
}
