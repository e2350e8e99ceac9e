// The one engine driver of the tests: opens the engine on a stream held in
// memory, runs the setup parse, then pushes the stream through the engine's
// decode step from its first byte the way the stream adapter does (leftover
// bytes stay, more are appended when the engine asks), in windows of seeded
// random sizes, and checks on the way that every step stays inside its window,
// delivers frames no longer than the long block and always progresses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VorbisDecoder;

namespace orv_test {

struct EngineRun {
    bool setup_ok = false;
    bool refused = false;  // the probe refused the stream (block mode), so no setup was tried
    int links = 0;         // links set up (more than one when following a chain)
    int channels = 0;
    long rate = 0;
    std::vector<std::vector<float>> pcm;  // pcm[c][frame] (when kept)
    long frames = 0;                      // samples per channel delivered
    bool finite = true;                   // every delivered sample a finite float
    int restarts = 0;                     // restarts of the page resync after BAD_STREAM
    int resyncs = 0;                      // calls made while a resync search ran
    long calls = 0;                       // -1: the call bound ran out (no progress)
    std::vector<int32_t> packet_samples;  // out_samples of every call that decoded an audio packet
    int32_t consumed = 0;                 // bytes of the stream consumed in all
    bool stalled = false;                 // stopped with input left that made no progress
    int last_error = 0;                   // the engine's code after the last call
    std::string error;                    // a broken rule of the decode step (empty when none)
};

struct FeedOptions {
    uint64_t seed = 1;
    int32_t min_block = 1;  // window sizes are drawn from [min_block, max_block]
    int32_t max_block = 65536;
    bool use_arena = true;     // probe-sized block; else the host allocator
    int32_t header_bytes = 0;  // > 0: probe and set up from a copy of only that many leading bytes
    bool exact_windows = false;  // each call reads a copy of exactly its window, so a read past it is caught
    bool keep_pcm = true;
    // Block mode only: at a new link's first page, set the decoder up afresh
    // from that link's headers as the glue does, and go on (another stream's
    // page ends the run). Otherwise the run stops at the boundary.
    bool follow_links = false;
    // When given, window sizes come from here instead of the seeded draw.
    std::function<int32_t()> next_size;
};

EngineRun run_engine(const std::vector<uint8_t>& bytes, const FeedOptions& opts);

// Opens and sets up a decoder over the first `len` bytes of `bytes` (kept
// alive by the caller; len < 0: all of them); null on failure. `block`
// receives the arena block to free after close_engine.
VorbisDecoder* open_engine(const std::vector<uint8_t>& bytes, bool use_arena, std::vector<uint8_t>& block,
                           int32_t len = -1);
void close_engine(VorbisDecoder* d);

}  // namespace orv_test
