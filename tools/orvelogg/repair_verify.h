// A repaired copy judged before it is written or offered: it passes every
// header check, carries the original's audio packets, opens in the plug-in,
// and the plug-in plays it as libvorbisfile does, which in turn decodes the
// original as the copy's tail.
#ifndef ORVELOGG_TOOL_REPAIR_VERIFY_H
#define ORVELOGG_TOOL_REPAIR_VERIFY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "reference_compare.h"
#include "repair.h"
#include "stream_analysis.h"

namespace orvtool {

class PluginRuntime;

struct Verification {
    std::vector<std::string> failures;  // empty: verified
    int64_t plugin_frames = -1;
    bool reference_compared = false;
    ReferenceVerdict reference;  // the original against the copy, when compared
};

Verification verify_repair(const std::vector<uint8_t> &original, const Analysis &a, const Repair &r,
                           const PluginRuntime &rt);

}  // namespace orvtool

#endif
