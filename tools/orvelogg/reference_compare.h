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

struct ReferenceVerdict {
    bool ok = false;
    bool identical = false;  // same PCM; otherwise the original's is the copy's exact tail
    uint64_t original_samples = 0, copy_samples = 0;  // interleaved
    std::string detail;                                // what differs, when not ok
};
// Identical PCM, or (a split setup page) the original's PCM as the exact tail
// of the copy's: libvorbisfile drops the audio packets that share the setup's
// page, which the copy keeps.
ReferenceVerdict reference_verdict(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy);

// The frames libvorbisfile delivers from the file; -1 when it cannot open it.
int64_t reference_frames(const std::vector<uint8_t> &bytes);

// Empty when the plug-in's interleaved 16-bit PCM of `bytes` is libvorbisfile's
// decode of them: the same frames, each channel within two steps of one
// reference channel (the plug-in may order channels differently); otherwise
// what differs.
std::string reference_pcm_difference(const std::vector<uint8_t> &bytes, const std::vector<int16_t> &pcm, int channels);

// The argument that makes this program a reference worker (it then runs
// reference_worker_main and nothing else), and that entry.
constexpr const char *kReferenceWorkerArg = "\x01reference-worker";
int reference_worker_main();

}  // namespace orvtool

#endif
