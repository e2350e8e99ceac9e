// The Ogg page CRC-32 (generator 0x04C11DB7, MSB first, initial 0, no final
// inversion), eight bytes per step from eight tables: every page is checked
// before it is decoded, so this runs over the whole stream.
#ifndef ORV_OGG_CRC32_H
#define ORV_OGG_CRC32_H

#include <stddef.h>
#include <stdint.h>

struct OggCrcTables {
    uint32_t entry[8][256];  // entry[k][b]: byte b followed by k zero bytes
};

// Filled once while the plug-in is loaded, before any call can reach it, and
// only read after: built rather than stored, it keeps 8 KiB out of the file.
extern const OggCrcTables ogg_crc_tables;

inline uint32_t ogg_crc_update(uint32_t crc, const uint8_t *p, size_t n) {
    const auto &T = ogg_crc_tables.entry;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t a = crc ^ (static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 8 | p[3]);
        crc = T[7][a >> 24] ^ T[6][(a >> 16) & 0xFF] ^ T[5][(a >> 8) & 0xFF] ^ T[4][a & 0xFF] ^ T[3][p[4]] ^
              T[2][p[5]] ^ T[1][p[6]] ^ T[0][p[7]];
    }
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ T[0][((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

#endif
