// The Ogg page CRC-32 on the host side (generator 0x04C11DB7, MSB first,
// initial 0, no final inversion), for the loader's page search and the
// program's scan and repairs. The plug-in has its own: hosts cannot reach it.
#ifndef ORVELOGG_LOADER_OGG_CRC_H
#define ORVELOGG_LOADER_OGG_CRC_H

#include <stddef.h>
#include <stdint.h>

namespace orv_loader {

// The CRC of [data, data + size).
uint32_t ogg_crc(const uint8_t *data, size_t size);

// Whether the whole page [page, page + size) carries its own CRC (bytes
// 22..25, computed with them taken as zero); size must be at least 27.
bool ogg_page_crc_matches(const uint8_t *page, size_t size);

}  // namespace orv_loader

#endif
