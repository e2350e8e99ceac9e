// Fuzz target: the engine from the first byte, with the input pushed in blocks
// whose sizes come from the input itself, the way a host would push: leftover
// bytes stay, more are appended only when the engine asks for them. Checks
// that every call stays inside its block and that the loop always progresses.
// A chained file's next link is set up afresh from its headers, as the glue does.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vorbis/engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Bounded so one input stays well inside the time limit; a stream this
    // long already spans many pages and packets.
    if (size < 2 || size > (1u << 18)) return 0;
    // Trailing byte picks the push pattern, so the stream bytes stay a valid seed.
    const uint8_t pattern = data[size - 1];
    const size_t n = size - 1;
    const uint8_t *stream = data;
    const int32_t head = static_cast<int32_t>(n < 8192 ? n : 8192);
    std::vector<uint8_t> header(stream, stream + head);
    DecoderInfo info{};
    if (!probe_stream(&info, header.data(), head)) return 0;
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = engine_open(header.data(), head, block.data(), info.bytes_needed);
    if (!d || !engine_setup(d)) abort();

    uint32_t rng = 0x9E3779B9u ^ pattern;
    auto next_step = [&]() -> size_t {
        rng = rng * 1664525u + 1013904223u;
        return (pattern & 1) ? 1 + (rng >> 16) % 4096 : 1 + (rng >> 24);
    };
    size_t pos = 0;
    size_t avail = next_step();
    if (avail > n) avail = n;
    long calls = 0;
    std::vector<uint8_t> window;
    for (;;) {
        // Exact-size window so any read past the pushed bytes is caught.
        window.assign(stream + pos, stream + pos + avail);
        window.shrink_to_fit();
        int32_t channels = 0, samples = 0;
        float **outs = nullptr;
        EngineStepNotes step{};
        const int32_t used =
            engine_decode(d, window.data(), static_cast<int32_t>(avail), &channels, &outs, &samples, &step);
        const int32_t restarts = step.restarts;
        if (used < 0 || static_cast<size_t>(used) > avail) abort();
        if (samples > 0) {
            if (samples > engine_max_frame(d) || !outs || channels != engine_channels(d)) abort();
            for (int c = 0; c < channels; ++c) {
                volatile float sink = outs[c][0] + outs[c][samples - 1];
                (void)sink;
            }
        }
        // Each call consumes, or is answered by more input, or ends the loop;
        // a restart within a step counts as a call of its own.
        calls += 1 + restarts;
        if (calls > 3 * static_cast<long>(n) + 64) abort();
        pos += static_cast<size_t>(used);
        avail -= static_cast<size_t>(used);
        const int32_t status = engine_last_error(d);
        if (status == VD_OTHER_LINK) break;
        if (status == VD_NEW_LINK) {
            // A chained file's next link: set up afresh from its headers, as the glue does.
            DecoderInfo next{};
            const int32_t left = static_cast<int32_t>(n - pos);
            if (!probe_stream(&next, stream + pos, left)) break;
            engine_close(d);
            d = nullptr;
            block.assign(next.bytes_needed / 8 + 1, 0);
            int32_t header_bytes = 0;
            if (!engine_open_link(&d, stream + pos, left, block.data(), next.bytes_needed, &header_bytes)) abort();
            pos += static_cast<size_t>(header_bytes);
            if (pos == n) break;
            avail = next_step();
            if (avail > n - pos) avail = n - pos;
            continue;
        }
        if (used > 0) {
            if (avail == 0) {
                if (pos == n) break;
                avail = next_step();
                if (avail > n - pos) avail = n - pos;
            }
            continue;
        }
        if (pos + avail >= n) break;  // nothing more to push
        // Growing by at least half keeps the copies O(n log n) for a packet
        // that needs most of the input.
        size_t grow = next_step();
        if (grow < avail / 2) grow = avail / 2;
        avail = (grow < n - pos - avail) ? avail + grow : n - pos;
    }
    engine_close(d);
    return 0;
}
