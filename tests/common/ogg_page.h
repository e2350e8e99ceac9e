// One Ogg page (RFC 3533) from its header fields, lacing values and body,
// and the page CRC. Pagers decide the layout; this writes the bytes. Also the
// page layout of a finished stream, read back for header surgery and for
// expectations about where pages lie.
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

// Where a page lies in a stream, and its granule position and flags.
struct OggPageSpan {
    size_t offset;
    size_t size;
    int64_t granule;
    uint8_t flags;
};
// The pages from the start of `bytes`, up to the first place that does not
// begin a page (a body may run past the end when the stream is cut).
std::vector<OggPageSpan> split_pages(const std::vector<uint8_t>& bytes);
// The links of a chained stream: it is cut before every page flagged first
// page of a stream (each link's bytes start with its identification page).
// A stream with no such page after its start is one link.
std::vector<std::vector<uint8_t>> split_links(const std::vector<uint8_t>& bytes);
// Gives every page of `bytes` the serial number `serial` and a fresh CRC;
// `last` also flags the final page as the stream's last.
void set_serial(std::vector<uint8_t>& bytes, uint32_t serial, bool last = false);
// Recomputes the CRC of the page at `offset` after its bytes were changed;
// false when no page starts there.
bool fix_page_crc(std::vector<uint8_t>& bytes, size_t offset);

}  // namespace orv_test
