// The one "probe, set up in the probed block, check the block is used up"
// check of the tests and fuzz targets: whatever the probe accepts must set up
// in a block of exactly the size it asked for, using it to the last byte, and
// give the stream parameters the probe reported.
#pragma once

#include <cstdint>
#include <string>

#include "vorbis/engine/probe.h"

namespace orv_test {

struct ProbedSetup {
    bool accepted = false;  // the probe accepted the bytes
    DecoderInfo info{};     // what the probe reported
    std::string problem;    // for an accepted stream, the first rule broken; empty when none
};

// Probes [data, data + len) (which the caller keeps exactly sized, so a read
// past it is caught) and, when the probe accepts, sets up in the probed block.
ProbedSetup check_probed_setup(const uint8_t *data, int32_t len);

}  // namespace orv_test
