// Ogg pager for forged streams: lays packets into pages with lacing, page
// flags, granule positions and the Ogg CRC (RFC 3533).
#pragma once

#include <cstddef>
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

// CRC-32 with polynomial 0x04C11DB7, initial value 0, no final xor, MSB first.
uint32_t ogg_crc(const uint8_t* data, size_t n);

// The last page gets the end-of-stream flag; the granule of a page is that of
// the last packet completed on it, -1 if none completes there.
OggOutput paginate(const std::vector<OggPacketIn>& packets, uint32_t serial, const PagePolicy& policy, Rng& rng);

}  // namespace orv_forge
