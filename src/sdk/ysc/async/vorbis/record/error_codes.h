// The engine's error codes and limits: what a caller of the engine sees of the
// decoder record besides its interface.
#ifndef ORV_RECORD_ERROR_CODES_H
#define ORV_RECORD_ERROR_CODES_H

#include <stdint.h>

enum {
    // The next packet (or the page header it needs) is not wholly in the
    // input; from the probe (DecoderInfo.status): the headers ran past it.
    VD_ERR_NEED_MORE_INPUT = 1,
    VD_ERR_OUT_OF_MEMORY = 3,
    VD_ERR_UNSUPPORTED = 4,
    VD_ERR_TOO_MANY_CHANNELS = 5,
    VD_ERR_TRUNCATED = 10,
    VD_ERR_BAD_SETUP = 20,
    VD_ERR_BAD_STREAM = 21,
    VD_ERR_NO_CAPTURE_PATTERN = 30,
    VD_ERR_BAD_STRUCTURE_VERSION = 31,
    VD_ERR_BAD_CONTINUATION = 32,
    VD_ERR_BAD_FIRST_PAGE = 34,
    VD_ERR_BAD_PACKET_TYPE = 35,
    // Link boundaries of a chained file, reported by decode_frame: a new
    // link's first page begins where its consumed bytes end (that page and
    // the headers after it are the caller's to read), or the next page
    // belongs to another logical stream, whose setup the decoder does not
    // hold; nothing of it is decoded.
    VD_NEW_LINK = 40,
    VD_OTHER_LINK = 41,
};

constexpr int VD_MAX_CHANNELS = 16;

// Upper bound on a stream's memory block: a header asking for more is refused
// (by the probe and by the setup parse alike), so a tiny hostile file cannot
// make the host allocate gigabytes.
constexpr uint32_t VD_MAX_BYTES_NEEDED = 64u << 20;

#endif
