// The host side's Ogg page CRC, one table byte a step.
#include "ogg_crc.h"

#include <array>

namespace orv_loader {

namespace {

// Computes the CRC eight bits per step: the table, built at compile time, holds the effect of each
// top byte, and update carries the running value between calls so a page can be summed in pieces.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        // For i = 1, seven shifts bring the bit to the top and the eighth folds in the generator,
        // so t[1] is 0x04C11DB7.
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[i] = r;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t update(uint32_t crc, const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

}  // namespace

uint32_t ogg_crc(const uint8_t *data, size_t size) { return update(0, data, size); }

bool ogg_page_crc_matches(const uint8_t *page, size_t size) {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t crc = update(0, page, 22);
    crc = update(crc, zeros, 4);
    // A size below 26 would wrap this unsigned length.
    crc = update(crc, page + 26, size - 26);
    const uint32_t stored = static_cast<uint32_t>(page[22]) | static_cast<uint32_t>(page[23]) << 8 |
                            static_cast<uint32_t>(page[24]) << 16 | static_cast<uint32_t>(page[25]) << 24;
    return crc == stored;
}

}  // namespace orv_loader
