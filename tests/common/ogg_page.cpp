// Ogg page bytes and CRC for hand-built streams, independent of the engine's.
#include "ogg_page.h"

#include <string.h>

#include <array>

namespace orv_test {

namespace {

// Builds Ogg pages, finds them again in a byte stream and patches their headers in place.
// split_pages is the shared walk: the offsets and sizes it returns drive the CRC repair, the link
// split and the serial rewrite. The CRC sits little-endian in bytes 22 to 25 and covers the header
// as well as the body, with those four bytes zero, so it has to be computed after every other
// change to a page.
std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        // Each 1 bit shifted out of the top folds the polynomial in. For i = 1, seven shifts reach
        // 0x80000000 and the eighth leaves 0x04C11DB7, which is t[1].
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[i] = r;
    }
    return t;
}

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

uint32_t ogg_crc(const uint8_t* data, size_t n) {
    static const std::array<uint32_t, 256> table = make_crc_table();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

std::vector<uint8_t> ogg_page(uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
                              const std::vector<uint8_t>& lacing, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p = {'O', 'g', 'g', 'S', 0, flags};
    p.reserve(27 + lacing.size() + body.size());
    // Through the unsigned cast a granule of -1 becomes eight 0xFF bytes.
    put_le(p, static_cast<uint64_t>(granule), 8);
    put_le(p, serial, 4);
    put_le(p, sequence, 4);
    put_le(p, 0, 4);  // CRC, computed over the page with this field zero
    p.push_back(static_cast<uint8_t>(lacing.size()));
    p.insert(p.end(), lacing.begin(), lacing.end());
    p.insert(p.end(), body.begin(), body.end());
    const uint32_t crc = ogg_crc(p.data(), p.size());
    for (int i = 0; i < 4; ++i) p[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return p;
}

std::vector<OggPageSpan> split_pages(const std::vector<uint8_t>& b) {
    std::vector<OggPageSpan> out;
    size_t at = 0;
    while (at + 27 <= b.size() && memcmp(&b[at], "OggS", 4) == 0) {
        const size_t segs = b[at + 26];
        // The lacing table must be complete before it is summed; the body may be cut.
        if (at + 27 + segs > b.size()) break;
        size_t body = 0;
        // Lacing values 255 and 10 make a body of 265 bytes, so the page spans 27 + 2 + 265 = 294.
        for (size_t i = 0; i < segs; ++i) body += b[at + 27 + i];
        int64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = static_cast<int64_t>(static_cast<uint64_t>(granule) << 8) | b[at + 6 + static_cast<size_t>(i)];
        out.push_back({at, 27 + segs + body, granule, b[at + 5]});
        at += 27 + segs + body;
    }
    return out;
}

namespace {

void write_crc(std::vector<uint8_t>& b, size_t at, size_t size) {
    memset(&b[at + 22], 0, 4);
    const uint32_t crc = ogg_crc(&b[at], size);
    for (int k = 0; k < 4; ++k) b[at + 22 + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (8 * k));
}

}  // namespace

bool fix_page_crc(std::vector<uint8_t>& b, size_t offset) {
    for (const OggPageSpan& p : split_pages(b)) {
        if (p.offset != offset) continue;
        if (offset + p.size > b.size()) return false;
        write_crc(b, offset, p.size);
        return true;
    }
    return false;
}

std::vector<std::vector<uint8_t>> split_links(const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint8_t>> out;
    size_t start = 0;
    for (const OggPageSpan& p : split_pages(b)) {
        if (!(p.flags & 2) || p.offset == 0) continue;
        out.emplace_back(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(p.offset));
        start = p.offset;
    }
    // The last link also takes any trailing bytes that form no page; empty input gives one empty
    // link.
    out.emplace_back(b.begin() + static_cast<long>(start), b.end());
    return out;
}

void set_serial(std::vector<uint8_t>& b, uint32_t serial, bool last) {
    // The spans stay valid during the edits, since neither lengths nor lacing values change.
    const std::vector<OggPageSpan> pages = split_pages(b);
    for (size_t i = 0; i < pages.size(); ++i) {
        const size_t at = pages[i].offset;
        for (int k = 0; k < 4; ++k) b[at + 14 + static_cast<size_t>(k)] = static_cast<uint8_t>(serial >> (8 * k));
        if (last && i + 1 == pages.size()) b[at + 5] |= 4;
        // A cut body cannot be checksummed; only the final span can be cut, so no later page is
        // skipped.
        if (at + pages[i].size > b.size()) break;
        write_crc(b, at, pages[i].size);
    }
}

}  // namespace orv_test
