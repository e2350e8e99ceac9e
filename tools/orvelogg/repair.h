// The lossless repair behind `check --fix`: header pages rewritten so the
// three headers fit the plug-in's open window and the setup ends its page;
// audio packets untouched, the stream's pages renumbered, CRCs recomputed.
#ifndef ORVELOGG_TOOL_REPAIR_H
#define ORVELOGG_TOOL_REPAIR_H

#include <stdint.h>

#include <string>
#include <vector>

#include "stream_analysis.h"

namespace orvtool {

struct Repair {
    bool ok = false;
    std::string error;                 // why no lossless repair exists
    std::vector<uint8_t> bytes;
    std::vector<std::string> changes;  // what was done, for the report
};

Repair repair(const std::vector<uint8_t> &in, const Analysis &a);

// Empty when the first link of `copy` carries the same audio packets as
// `original`'s, each ending on a page with the same granule position;
// otherwise what differs. Independent of any decoder.
std::string audio_difference(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy);

}  // namespace orvtool

#endif
