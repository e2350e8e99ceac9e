// Test driver: opens the engine on a whole stream held in memory, runs the
// setup parse, then pushes the stream to decode_frame from its first byte in
// blocks of seeded random sizes, the way the stream adapter does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VorbisDecoder;

namespace orv_test {

struct EngineRun {
    bool setup_ok = false;
    int channels = 0;
    long rate = 0;
    std::vector<std::vector<float>> pcm;  // pcm[c][frame]
    int restarts = 0;                     // restarts of the page resync after BAD_STREAM
    int resyncs = 0;                      // calls made while a resync search ran
    long calls = 0;
    std::vector<int32_t> packet_samples;  // out_samples of every call that decoded an audio packet
    int32_t consumed = 0;                 // bytes of the stream consumed in all
    bool stalled = false;                 // stopped with input left that made no progress
    std::string error;
};

struct FeedOptions {
    uint64_t seed = 1;
    int32_t min_block = 1;
    int32_t max_block = 65536;
    bool use_arena = true;  // probe-sized block; else the host allocator
};

EngineRun run_engine(const std::vector<uint8_t>& bytes, const FeedOptions& opts);

// Opens and sets up a decoder over `bytes` (kept alive by the caller); null on
// failure. `block` receives the arena block to free after decoder_close.
VorbisDecoder* open_engine(const std::vector<uint8_t>& bytes, bool use_arena, std::vector<uint8_t>& block);
void close_engine(VorbisDecoder* d);

}  // namespace orv_test
