// Audio packet writer: emits one Vorbis audio packet with random but valid
// floor and residue content for a given setup, choosing only codewords the
// setup's books define.
#pragma once

#include <cstdint>
#include <vector>

#include "forge_options.h"
#include "forge_rng.h"
#include "forge_setup.h"

namespace orv_forge {

struct PacketPlan {
    int mode = 0;
    bool prev_long = false;  // window flags sent in long blocks
    bool next_long = false;
    bool cut_short = false;  // drop the packet's tail after the window flags
    int silent_pct = 0;      // chance that a channel's floor is unused
};

// `bits` receives the number of bits written (0 if the packet was cut).
std::vector<uint8_t> audio_packet(Setup& s, Rng& rng, const PacketPlan& plan, Stats& stats, uint32_t* bits);

}  // namespace orv_forge
