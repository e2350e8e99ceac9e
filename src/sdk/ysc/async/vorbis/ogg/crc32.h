// The Ogg page CRC-32 over a byte run: every page is checked before it is
// decoded, so this runs over the whole stream (kernels in dsp/crc_kernels.h).
#ifndef ORV_OGG_CRC32_H
#define ORV_OGG_CRC32_H

#include <stddef.h>
#include <stdint.h>

// The CRC of n more bytes at p after a run whose CRC is crc.
uint32_t ogg_crc_update(uint32_t crc, const uint8_t *p, size_t n);

#endif
