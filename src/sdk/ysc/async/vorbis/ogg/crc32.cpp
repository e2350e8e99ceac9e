// The page CRC: its tables, built at load time, and the one out-of-line
// entry (the kernels are large enough that their call sites share them).
#include "crc32.h"

#include "../dsp/crc_kernels.h"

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

// Filled once while the plug-in is loaded, before any call can reach them,
// and only read after: built rather than stored, they keep 8 KiB out of the
// file.
const OggCrcTables ogg_crc_tables = build_ogg_crc_tables();
#if ORV_DSP_CLMUL
const bool crc_by_clmul = clmul_of_this_machine();
#endif

}  // namespace

uint32_t ogg_crc_update(uint32_t crc, const uint8_t *p, size_t n) {
#if ORV_DSP_CLMUL
    if (n >= CRC_CLMUL_MIN_BYTES && crc_by_clmul) return crc_clmul(ogg_crc_tables, crc, p, n);
#endif
    return crc_slice8_scalar(ogg_crc_tables, crc, p, n);
}
