// Fuzz target: the engine from the first byte, with the input pushed in blocks
// whose sizes come from the input itself. Checks progress and bounds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vorbis/setup/setup_parse.h"
#include "vorbis/transport/decoder.h"
#include "vorbis/transport/frame_decode.h"
#include "vorbis/transport/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    // Trailing byte picks the push pattern, so the stream bytes stay a valid seed.
    const uint8_t pattern = data[size - 1];
    const size_t n = size - 1;
    std::vector<uint8_t> stream(data, data + n);
    const int32_t head = static_cast<int32_t>(n < 8192 ? n : 8192);
    std::vector<uint8_t> header(stream.begin(), stream.begin() + head);
    DecoderInfo info{};
    if (!probe_stream(&info, header.data(), head)) return 0;
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = decoder_open(header.data(), head, block.data(), info.bytes_needed);
    if (!d || !parse_setup_headers(d)) abort();

    size_t pos = 0, avail = 0;
    uint32_t rng = 0x9E3779B9u ^ pattern;
    long guard = 0;
    while (pos < n) {
        rng = rng * 1664525u + 1013904223u;
        const size_t step = (pattern & 1) ? 1 + (rng >> 16) % 4096 : 1 + (rng >> 24);
        if (avail < n - pos) avail = (avail + step < n - pos) ? avail + step : n - pos;
        // Exact-size window so any read past the pushed bytes is caught.
        std::vector<uint8_t> window(stream.begin() + static_cast<long>(pos),
                                    stream.begin() + static_cast<long>(pos + avail));
        int32_t channels = 0, samples = 0;
        float **outs = nullptr;
        const int32_t used = decode_frame(d, window.data(), static_cast<int32_t>(avail), &channels, &outs, &samples);
        if (used < 0 || static_cast<size_t>(used) > avail) abort();
        if (samples > 0) {
            if (samples > d->blocksize_1) abort();
            for (int c = 0; c < d->audio_channels; ++c) {
                volatile float sink = outs[c][0] + outs[c][samples - 1];
                (void)sink;
            }
        }
        if (used == 0) {
            if (d->last_error == VD_ERR_BAD_STREAM) {
                restart_decoding(d);
            } else if (avail == n - pos) {
                break;  // nothing more to push
            }
        }
        pos += static_cast<size_t>(used);
        avail -= static_cast<size_t>(used);
        if (++guard > 4 * static_cast<long>(n) + 1000) abort();  // no progress
    }
    decoder_close(d);
    return 0;
}
