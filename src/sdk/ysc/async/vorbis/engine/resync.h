// The page resync search that takes over after a seek or damage.
#ifndef ORV_ENGINE_RESYNC_H
#define ORV_ENGINE_RESYNC_H

#include <stdint.h>

#include "../record/decoder.h"

// Starts the search at the bytes of the next call. keep_lap: the search
// begins where a page was due after intact decoding, so a found page that
// follows on keeps the overlap and the positions; otherwise they go now.
void begin_resync(VorbisDecoder *d, bool keep_lap);

// Looks for a page whose CRC confirms it in data[0, size), carrying partly
// seen candidates over to the next call. Returns the bytes consumed; the
// bytes of every candidate still open are not consumed, so a confirmed page
// is whole in the input: the search ends with the reader due at that page,
// which is returned as the consumed count (decoding goes on from it).
int32_t resync_search(VorbisDecoder *d, const uint8_t *data, int32_t size);

#endif
