// The page CRC's tables, built at load time.
#include "crc32.h"

namespace {

OggCrcTables build_ogg_crc_tables() {
    OggCrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t.entry[0][i] = r;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t.entry[k][i] = (t.entry[k - 1][i] << 8) ^ t.entry[0][t.entry[k - 1][i] >> 24];
    return t;
}

}  // namespace

const OggCrcTables ogg_crc_tables = build_ogg_crc_tables();
