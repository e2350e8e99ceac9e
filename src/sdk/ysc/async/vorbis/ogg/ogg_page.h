// The Ogg page header's layout (RFC 3533): field offsets, header_type flags,
// the page size limit, and the whole-page test that every page passes before
// any of its packets is decoded.
#ifndef ORV_OGG_OGG_PAGE_H
#define ORV_OGG_OGG_PAGE_H

#include <stddef.h>
#include <stdint.h>

// header_type flags.
constexpr uint8_t OGG_PAGE_CONTINUED = 1;  // the first segment continues a packet of the page before
constexpr uint8_t OGG_PAGE_FIRST = 2;      // first page of a logical stream
constexpr uint8_t OGG_PAGE_LAST = 4;       // last page of a logical stream

constexpr int32_t OGG_PAGE_HEADER_TYPE = 5;
constexpr int32_t OGG_PAGE_GRANULE = 6;
constexpr int32_t OGG_PAGE_SERIAL = 14;
constexpr int32_t OGG_PAGE_SEQUENCE = 18;
constexpr int32_t OGG_PAGE_CRC = 22;
constexpr int32_t OGG_PAGE_SEGMENTS = 26;
constexpr int32_t OGG_PAGE_HEADER_BYTES = 27;  // before the segment table
constexpr int32_t OGG_PAGE_MAX_BYTES = 27 + 255 + 255 * 255;

inline uint32_t ogg_le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Page sequence number a is b or one of the few before it (the numbers
// wrap): a page met again. Further back it is taken for a stream whose
// numbering restarted.
constexpr uint32_t OGG_REPEAT_WINDOW = 8;
inline bool ogg_page_repeats(uint32_t a, uint32_t b) { return b - a < OGG_REPEAT_WINDOW; }

// Bytes of the page at p, whose segment table must be present.
inline size_t ogg_page_length(const uint8_t *p) {
    const int segs = p[OGG_PAGE_SEGMENTS];
    size_t n = static_cast<size_t>(OGG_PAGE_HEADER_BYTES + segs);
    for (int i = 0; i < segs; ++i) n += p[OGG_PAGE_HEADER_BYTES + i];
    return n;
}

enum class PageCheck {
    incomplete,  // the bytes that decide it are not all present yet
    not_a_page,  // no page begins here
    damaged,     // a page header, but its CRC does not match its bytes
    intact,
};

// Judges the bytes at p[0, avail): an intact page's length goes to *length.
PageCheck check_page(const uint8_t *p, size_t avail, size_t *length);

constexpr size_t OGG_NO_PAGE = SIZE_MAX;

// Searches p[from, avail) for intact pages, for callers that look again as
// more bytes arrive: a page ending at or before judged_to was judged by an
// earlier look at the same bytes and is passed without its CRC, so each page
// is checked once. With repeat_of, a page that repeats that sequence number
// (ogg_page_repeats) does not count. Returns the offset of the intact page
// that ends first, or OGG_NO_PAGE; *settled receives where the next look
// must start: the first capture pattern whose page is not yet whole, or
// where the last 3 bytes begin.
size_t find_intact_page(const uint8_t *p, size_t from, size_t avail, size_t judged_to, const uint32_t *repeat_of,
                        size_t *settled);

#endif
