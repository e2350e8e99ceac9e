// Verification of a repaired copy through the plug-in and, where it is built
// in, libvorbisfile.
#include "repair_verify.h"

#include <string.h>

#include "plugin_runtime.h"

namespace orvtool {

Verification verify_repair(const std::vector<uint8_t> &original, const Analysis &a, const Repair &r,
                           const PluginRuntime &rt) {
    Verification v;
    const Analysis after = analyse(r.bytes, true);
    for (const Problem &p : after.problems) v.failures.push_back("the copy still has a problem: " + p.message);
    const std::string audio = audio_difference(original, r.bytes);
    if (!audio.empty()) v.failures.push_back(audio);
    Stream s(rt, r.bytes);
    std::vector<int16_t> pcm;
    int channels = 0;
    if (!s.ok()) {
        v.failures.push_back("the plug-in does not open the copy: " + s.open_error());
    } else {
        channels = s.channels();
        s.pump(1 << 16, [&](uint8_t *p, size_t n) {
            const size_t at = pcm.size();
            pcm.resize(at + n / 2);
            memcpy(pcm.data() + at, p, n / 2 * 2);
            return true;
        });
        v.plugin_frames = channels > 0 ? static_cast<int64_t>(pcm.size() / static_cast<size_t>(channels)) : 0;
    }
    v.reference_compared = reference_available();
    if (v.reference_compared) {
        // The original first: libvorbisfile is not hardened against every
        // hostile setup, and a copy's failures only matter for a playable original.
        v.reference = reference_verdict(original, r.bytes);
        if (!v.reference.ok) v.failures.push_back(v.reference.detail);
        // Only a split setup page may give back audio the reference dropped.
        if (v.reference.ok && !v.reference.identical && !a.layout.setup_shares_page)
            v.failures.push_back("libvorbisfile decodes more from the copy than from the original");
        // The reference is the judge of how many frames the copy holds: a
        // setup page shared with audio at granule position 0 leaves the
        // copy's start where no granule position fixes it.
        if (v.reference.ok && s.ok()) {
            const std::string d = reference_pcm_difference(r.bytes, pcm, channels);
            if (!d.empty()) v.failures.push_back(d);
        }
    } else if (s.ok() && after.expected_frames >= 0 && v.plugin_frames != after.expected_frames) {
        v.failures.push_back("the plug-in decodes " + std::to_string(v.plugin_frames) + " frames of the copy, not " +
                             std::to_string(after.expected_frames));
    }
    return v;
}

}  // namespace orvtool
