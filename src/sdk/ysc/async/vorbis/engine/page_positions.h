// Where decoding that resumes on a page (after a hole or a seek) stands in
// the stream: worked back from the page's granule position over the block
// sizes of the packets that end on it.
#ifndef ORV_ENGINE_PAGE_POSITIONS_H
#define ORV_ENGINE_PAGE_POSITIONS_H

#include <stddef.h>
#include <stdint.h>

#include "../record/decoder.h"

// For the whole page at page, whose packets are decoded next with no
// overlap: sets the sample position so that the first frame (the one the
// first packet primes) ends at its block's centre. False, with nothing set,
// when the page states no granule position or its packets do not say their
// block sizes; *start receives that centre otherwise.
bool positions_from_page(VorbisDecoder *d, const uint8_t *page, int64_t *start);

#endif
