// Fuzz target: the header probe on arbitrary bytes, checked against the setup
// parse. Whenever the probe accepts, the parse in a block of exactly
// bytes_needed bytes must succeed and use the block to its last byte.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "probe_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The plug-in probes at most 8 KiB; longer inputs only let headers grow.
    if (size > (1u << 16)) return 0;
    // An exactly sized copy, so a read past the input is caught.
    const std::vector<uint8_t> input(data, data + size);
    const orv_test::ProbedSetup r = orv_test::check_probed_setup(input.data(), static_cast<int32_t>(size));
    if (!r.accepted && r.info.status == 0) abort();  // a failure must say why
    if (!r.problem.empty()) abort();
    return 0;
}
