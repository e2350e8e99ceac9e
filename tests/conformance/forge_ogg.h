// Ogg pager for forged streams: lays packets into pages with lacing, page
// flags and granule positions (RFC 3533); the page bytes come from ogg_page.h.
#pragma once

#include <cstdint>
#include <vector>

namespace orv_forge {

class Rng;

struct OggPacketIn {
    std::vector<uint8_t> data;
    int64_t granule = 0;       // position after this packet; -1 if it has none
    bool flush_after = false;  // end the page right after this packet
};

struct PagePolicy {
    // A page is closed once its body reaches this many bytes (or 255
    // lacing values); a random jitter below it varies page sizes.
    int max_body_bytes = 4096;
    bool jitter = true;
};

struct OggOutput {
    std::vector<uint8_t> bytes;
    int pages = 0;
    std::vector<int> packet_end_page;  // page index where each packet completes
};

// The last page gets the end-of-stream flag; the granule of a page is that of
// the last packet completed on it, -1 if none completes there.
OggOutput paginate(const std::vector<OggPacketIn>& packets, uint32_t serial, const PagePolicy& policy, Rng& rng);

}  // namespace orv_forge
