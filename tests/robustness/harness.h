// Drivers shared by the robustness tests: the probe and setup parse in both
// memory modes, the engine pushed like a host pushes, and the whole plug-in
// over an in-memory file with a bounded number of fetches.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_feed.h"

namespace rob {

using Bytes = std::vector<uint8_t>;

struct ProbeResult {
    bool accepted = false;
    int status = 0;
    uint32_t bytes_needed = 0;
};
ProbeResult probe(const Bytes &file);

// For an accepted stream: the setup parse in a block of exactly bytes_needed
// uses it to the last byte, and in host-allocator mode leaves nothing live
// after close. Returns a description of the first mismatch, empty when fine.
std::string check_setup(const Bytes &file);

using EngineRun = orv_test::EngineRun;
// Pushes `file` through the engine's decode step in exact-size windows of at
// most `push` bytes (leftovers stay, more is appended when the engine asks),
// the setup parsed from the first kHeadBytes alone.
EngineRun run_engine(const Bytes &file, size_t push = 1024);

struct PluginRun {
    bool opened = false;
    std::string error;           // YSC_error() after a failed open
    std::vector<int16_t> pcm;    // interleaved
    int channels = 0;
    long fetches = 0;
    long process_calls = 0;
    int live_records = 0;        // stream records not given back after close, and stray releases
    int notices = 0;             // end-of-data notices (fetches of 0 bytes to null)
};
struct Seek {
    long after_bytes;  // seek once this many output bytes were delivered
    int32_t offset;
};
// Decodes to the end (a call that delivers nothing ends it) with requests of
// `request` bytes and fetches of at most `fetch_max` bytes (the open's own
// fetch too, unless whole_open_fetch). `before_call`, when given, runs before
// every process call.
PluginRun run_plugin(const Bytes &file, int32_t request = 4096, int32_t fetch_max = 1 << 30,
                     const std::vector<Seek> &seeks = {}, const std::function<void()> &before_call = {},
                     bool whole_open_fetch = false);

}  // namespace rob
