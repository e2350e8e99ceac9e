// What the tool finds in a file before any decoding: its Ogg structure, the
// first link's Vorbis headers and where they end, every chained link's
// parameters, and each reason the plug-in would refuse the file or stop early,
// with the fix where one exists.
#ifndef ORVELOGG_TOOL_STREAM_ANALYSIS_H
#define ORVELOGG_TOOL_STREAM_ANALYSIS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ogg_scan.h"
#include "vorbis_headers.h"

namespace orvtool {

// The plug-in's open sees only this many bytes from the start of the file.
constexpr size_t kOpenWindow = 8192;
// Channels the plug-in decodes.
constexpr int kMaxChannels = 16;

// Why a file would not play in full, in words and as a stable key.
struct Problem {
    std::string kind;     // not-ogg, other-codec, multiplexed, truncated-headers, bad-headers,
                          // too-many-channels, headers-too-long, setup-too-large, shared-setup-page,
                          // chained-change, too-large, plugin-refuses
    std::string message;  // what is wrong
    std::string fix;      // what to do
};

struct LinkParams {
    size_t offset = 0;  // byte offset of its first page
    std::string codec;
    Identification id;
    bool id_ok = false;
    int64_t last_granule = -1;
    std::string summary;  // e.g. "2 ch 44100 Hz"
};

struct HeaderLayout {
    size_t sizes[3] = {0, 0, 0};  // identification, comment, setup packet bytes
    size_t end = 0;               // one past the page the setup packet ends on
    size_t setup_page = 0;        // index of that page in the walk
    bool setup_shares_page = false;
};

struct Analysis {
    size_t file_bytes = 0;
    size_t open_window = 0;  // what the open's first fetch delivers: min(size - 1, 8192)
    PageWalk walk;
    std::vector<Link> links;
    std::vector<LinkParams> params;  // one per link, its Vorbis stream's parameters
    uint32_t serial = 0;             // the first link's Vorbis stream
    bool headers_complete = false;
    std::vector<Packet> headers;  // the first link's three header packets when complete
    Identification id;
    Comment comment;
    HeaderLayout layout;
    int64_t expected_frames = -1;  // what the plug-in plays by the last granule positions: the links up to a change
    double duration_s = 0;         // every link's last granule position over its own rate, summed
    double average_bitrate = 0;    // file bits over that duration
    size_t changed_link = 0;       // with a chained-change problem: the first link the plug-in does not play
    std::vector<Problem> problems;
    std::vector<std::string> notes;  // worth knowing, not a problem (e.g. a chain that plays through)
    bool repairable = false;  // every problem has a lossless repair (check --fix)
};

Analysis analyse(const std::vector<uint8_t> &bytes, bool check_crc);

// The comment kept by a repair: no pictures and no field over this size.
constexpr size_t kOversizeField = 1024;

}  // namespace orvtool

#endif
