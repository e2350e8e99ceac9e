// Public face of the stream forge: builds valid Ogg Vorbis I streams from a
// seed, including layouts ordinary encoders never write. Options force
// individual features; named profiles bundle them per seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forge_options.h"

namespace orv_forge {

struct Stream {
    std::vector<uint8_t> bytes;
    int channels = 0;
    uint32_t rate = 0;
    int block_sizes[2] = {0, 0};
    uint64_t frames = 0;   // what the final granule promises
    size_t audio_packets = 0;
    // Bits written per audio packet, 0 where the packet was cut short; a
    // decoder that parses the packet as intended consumes exactly these.
    std::vector<uint32_t> packet_bits;
    int pages = 0;
    Stats stats;
    std::string summary;   // one line, for manifests and failure messages
    std::string setup_dump;  // readable setup, when Options::dump_setup
};

Stream forge(const Options& opts);

struct Profile {
    const char* name;
    const char* what;  // one line for docs and --list
};
const std::vector<Profile>& profiles();
// Fills `opts` (seed included) for profile `name`; false if unknown.
bool apply_profile(const std::string& name, uint64_t seed, Options& opts);

}  // namespace orv_forge
