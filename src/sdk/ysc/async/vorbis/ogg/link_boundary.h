// Link boundaries of chained files: which page begins a new link, and the
// check that keeps pages of another logical stream from being decoded with
// the setup in use wherever decoding re-enters the stream.
#ifndef ORV_OGG_LINK_BOUNDARY_H
#define ORV_OGG_LINK_BOUNDARY_H

#include <stdint.h>

#include "../record/decoder.h"

// Whether the page at page[0, size) begins a Vorbis link: flagged
// beginning-of-stream, with a first packet that starts like an identification
// header. 1 yes, 0 no, -1 when the bytes that decide it are not all present.
int begins_vorbis_link(const uint8_t *page, int32_t size);

uint32_t page_serial(const uint8_t *page);

// Run where a page is due in normal decoding, on the whole page (its CRC
// checked). 1: decode on. 0 with last_error VD_NEW_LINK (a new link begins
// here), VD_OTHER_LINK (the page belongs to another stream) or
// VD_ERR_NEED_MORE_INPUT. The serial number is looked at only after a seek,
// after a page flagged last, and at a resync.
int link_gate(VorbisDecoder *d, const uint8_t *data, int32_t size);

// link.check_due: why the next page must be this link's own or begin a new link.
constexpr int32_t VD_LINK_CHECK_NONE = 0;
constexpr int32_t VD_LINK_CHECK_SEEK = 1;    // a seek landed before it
constexpr int32_t VD_LINK_CHECK_RESYNC = 2;  // the page resync found it

// After a seek: the next page must be this link's own or begin a new link.
inline void expect_link_page(VorbisDecoder *d) { d->link.check_due = VD_LINK_CHECK_SEEK; }
// At the page a resync found; a seek that led to the search still counts.
inline void expect_link_page_after_resync(VorbisDecoder *d) {
    if (d->link.check_due == VD_LINK_CHECK_NONE) d->link.check_due = VD_LINK_CHECK_RESYNC;
}

#endif
