// The page resync search that takes over after a seek or damage.
#ifndef ORV_ENGINE_RESYNC_H
#define ORV_ENGINE_RESYNC_H

#include <stdint.h>

#include "../record/decoder.h"

// Looks for a page whose CRC confirms it in data[0, size), carrying partly
// seen candidates over to the next call. Returns the bytes consumed; on a
// confirmed page decoding continues after it, or a new link's first page is
// handed back unconsumed (last_error VD_NEW_LINK).
int32_t resync_search(VorbisDecoder *d, const uint8_t *data, int32_t size);

#endif
