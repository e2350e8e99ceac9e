// The repaired copy judged by the reference decoder: libvorbisfile decodes the
// original and the copy, and the PCM must be identical. Built only where
// libvorbisfile is available (native); elsewhere available() is false.
#ifndef ORVELOGG_TOOL_REFERENCE_COMPARE_H
#define ORVELOGG_TOOL_REFERENCE_COMPARE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace orvtool {

bool reference_available();
// True when both decode without error to the same float PCM; *frames gets the
// original's frame count, *detail what differs otherwise.
bool reference_identical(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy, uint64_t *frames,
                         std::string *detail);

}  // namespace orvtool

#endif
