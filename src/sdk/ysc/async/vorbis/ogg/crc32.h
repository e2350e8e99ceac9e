// The Ogg page CRC-32 (generator 0x04C11DB7, MSB first, initial 0, no final
// inversion). The table is built at compile time, so no thread ever writes it.
#ifndef ORV_OGG_CRC32_H
#define ORV_OGG_CRC32_H

#include <stddef.h>
#include <stdint.h>

struct OggCrcTable {
    uint32_t entry[256];
};

constexpr OggCrcTable make_ogg_crc_table() {
    OggCrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t.entry[i] = r;
    }
    return t;
}

inline constexpr OggCrcTable ogg_crc_table = make_ogg_crc_table();

inline uint32_t ogg_crc_update(uint32_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ ogg_crc_table.entry[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

#endif
