// Recognising a new link's first page and the serial-number check at the
// points where decoding re-enters a stream.
#include "link_boundary.h"

#include <string.h>

#include "ogg_page.h"

int begins_vorbis_link(const uint8_t *page, int32_t size) {
    if (size < 27) return -1;
    if (memcmp(page, "OggS", 4) != 0 || page[4] != 0 || !(page[OGG_PAGE_HEADER_TYPE] & OGG_PAGE_FIRST)) return 0;
    const int32_t nseg = page[OGG_PAGE_SEGMENTS];
    if (size < 27 + nseg) return -1;
    // Packet type and signature: the first seven bytes of the first packet.
    if (nseg == 0 || page[27] < 7) return 0;
    const uint8_t *packet = page + 27 + nseg;
    if (size < 27 + nseg + 7) return -1;
    return packet[0] == 1 && is_vorbis_signature(packet + 1) ? 1 : 0;
}

uint32_t page_serial(const uint8_t *page) { return ogg_le32(page + OGG_PAGE_SERIAL); }

int link_gate(VorbisDecoder *d, const uint8_t *data, int32_t size) {
    // Anything that is not a page header is for the caller to judge.
    if (size < 27 || memcmp(data, "OggS", 4) != 0 || data[4] != 0) return 1;
    const int start = begins_vorbis_link(data, size);
    if (start < 0) return fail(d, VD_ERR_NEED_MORE_INPUT);
    // The stream is fed from its first byte after the setup parse: before any
    // audio, a first page with the link's own serial is that link's start.
    if (start > 0 && (d->link.audio_seen || page_serial(data) != d->link.serial)) return fail(d, VD_NEW_LINK);
    if (d->link.check_due || (d->reader.page_header_type & OGG_PAGE_LAST)) {
        if (page_serial(data) != d->link.serial) return fail(d, VD_OTHER_LINK);
        d->link.check_due = VD_LINK_CHECK_NONE;
    }
    return 1;
}
