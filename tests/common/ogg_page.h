// One Ogg page (RFC 3533) from its header fields, lacing values and body,
// and the page CRC. Pagers decide the layout; this writes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv_test {

// CRC-32 with polynomial 0x04C11DB7, initial value 0, no final xor, MSB first.
uint32_t ogg_crc(const uint8_t* data, size_t n);

// flags: 1 continued packet, 2 first page of the stream, 4 last page. The
// lacing values are taken as given (at most 255 of them) and need not match
// the body, so hostile pages can be written too; the CRC covers the result.
std::vector<uint8_t> ogg_page(uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
                              const std::vector<uint8_t>& lacing, const std::vector<uint8_t>& body);

}  // namespace orv_test
