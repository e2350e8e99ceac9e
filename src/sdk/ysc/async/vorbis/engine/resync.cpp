// The CRC-confirmed page resync search: up to four candidate pages at once,
// each confirmed by its checksum across as many calls as its bytes take.
#include "resync.h"

#include <string.h>

#include "../ogg/crc32.h"
#include "../ogg/link_boundary.h"
#include "../ogg/ogg_page.h"

namespace {

// Where a candidate's page ends, relative to the current call's input.
inline int32_t slot_end(const ResyncSlot &slot) { return slot.resume_offset + slot.bytes_left; }

// Folds the candidate's bytes up to offset limit of data into its CRC.
void fold_slot(ResyncSlot &slot, const uint8_t *data, int32_t limit) {
    int32_t k = limit - slot.resume_offset;
    if (k > slot.bytes_left) k = slot.bytes_left;
    if (k <= 0) return;
    slot.crc_so_far = ogg_crc_update(slot.crc_so_far, data + slot.resume_offset, static_cast<size_t>(k));
    slot.resume_offset += k;
    slot.bytes_left -= k;
}

// Slots stay in the order their pages begin, so ties go to the earlier page.
void drop_slot(VorbisDecoder *d, int32_t i) {
    for (int32_t j = i + 1; j < d->resync.candidates; ++j) d->resync.slots[j - 1] = d->resync.slots[j];
    --d->resync.candidates;
}

void open_slot(VorbisDecoder *d, const uint8_t *data, int32_t at) {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    const uint8_t *page = data + at;
    ResyncSlot &slot = d->resync.slots[d->resync.candidates++];
    const int32_t nseg = page[OGG_PAGE_SEGMENTS];
    slot.expected_crc = ogg_le32(page + OGG_PAGE_CRC);
    slot.crc_so_far = ogg_crc_update(ogg_crc_update(0, page, OGG_PAGE_CRC), zeros, 4);
    int32_t body = 0;
    for (int32_t i = 0; i < nseg; ++i) body += page[OGG_PAGE_HEADER_BYTES + i];
    slot.bytes_left = OGG_PAGE_HEADER_BYTES + nseg + body - OGG_PAGE_SEGMENTS;
    slot.resume_offset = at + OGG_PAGE_SEGMENTS;
    slot.page_start = at;
}

}  // namespace

void begin_resync(VorbisDecoder *d, bool keep_lap) {
    if (!keep_lap) restart_decoding(d);
    d->resync.candidates = 0;
    d->resync.scan_resume = 0;
    d->resync.judged_to = 0;
}

// The search runs as if the input arrived one byte at a time, whatever the
// block sizes: every event (a candidate's page completing, the next capture
// pattern's header completing) is handled in the order of the stream offset at
// which it becomes decidable, and the first page to complete with a matching
// CRC wins. A pattern met while all four slots are busy is not skipped but
// waits, unconsumed, until a slot frees or its own page is whole (then it is
// judged at once). So the page found, and the bytes consumed up to it, depend
// only on the stream.
int32_t resync_search(VorbisDecoder *d, const uint8_t *data, int32_t size) {
    // Bytes of open candidates are offered again; the scan goes on past them.
    int32_t scan = d->resync.candidates > 0 ? d->resync.scan_resume : 0;
    if (scan > size) scan = size;
    if (d->resync.candidates <= 0) d->resync.judged_to = 0;
    for (;;) {
        // The next capture pattern at or after scan, and when its header is whole.
        int32_t pattern = -1, header_end = INT32_MAX;
        for (int32_t pos = scan; pos + 4 <= size; ++pos) {
            if (data[pos] != 'O' || memcmp(data + pos, "OggS", 4) != 0) continue;
            if (pos + 4 < size && data[pos + 4] != 0) continue;  // no other structure version exists
            pattern = pos;
            if (pos + OGG_PAGE_HEADER_BYTES <= size && pos + OGG_PAGE_HEADER_BYTES + data[pos + OGG_PAGE_SEGMENTS] <= size)
                header_end = pos + OGG_PAGE_HEADER_BYTES + data[pos + OGG_PAGE_SEGMENTS];
            break;
        }
        // The earliest-ending candidate (the earlier page on a tie).
        int32_t first = -1, first_end = INT32_MAX;
        for (int32_t i = 0; i < d->resync.candidates; ++i) {
            const int32_t e = slot_end(d->resync.slots[i]);
            if (e < first_end) {
                first = i;
                first_end = e;
            }
        }
        const bool can_open = pattern >= 0 && header_end <= size && d->resync.candidates < VD_RESYNC_SLOTS;
        if (first >= 0 && first_end <= size && (!can_open || first_end <= header_end)) {
            ResyncSlot &slot = d->resync.slots[first];
            fold_slot(slot, data, first_end);
            if (slot.crc_so_far == slot.expected_crc) {
                // Decoding goes on at the confirmed page, which is a re-entry:
                // the page must be this link's or begin a new one.
                const int32_t at = slot.page_start;
                d->resync.candidates = VD_RESYNC_OFF;
                d->reader.next_lacing = VD_PAGE_DUE;
                expect_link_page_after_resync(d);
                return at;
            }
            drop_slot(d, first);
            continue;
        }
        if (can_open) {
            open_slot(d, data, pattern);
            scan = pattern + 1;
            continue;
        }
        if (pattern >= 0 && header_end <= size) {
            // Every slot is busy and none ends in these bytes, but a page at
            // or after the waiting pattern may already be whole: the one that
            // ends first is decided before any busy slot. Patterns whose
            // pages are whole and fail are passed; the first one still
            // arriving waits.
            size_t settled = 0;
            const size_t found = find_intact_page(data, static_cast<size_t>(pattern), static_cast<size_t>(size),
                                                  static_cast<size_t>(d->resync.judged_to), nullptr, &settled);
            d->resync.judged_to = size;
            if (found != OGG_NO_PAGE) {
                d->resync.candidates = VD_RESYNC_OFF;
                d->reader.next_lacing = VD_PAGE_DUE;
                expect_link_page_after_resync(d);
                return static_cast<int32_t>(found);
            }
            pattern = static_cast<int32_t>(settled);
        }
        // Nothing more is decidable on these bytes. A pattern still waiting is
        // offered again; otherwise the last 3 bytes could begin one. Open
        // candidates keep their bytes.
        int32_t resume = pattern >= 0 ? pattern : size - 3;
        if (resume < scan) resume = scan;
        int32_t consumed = resume;
        for (int32_t i = 0; i < d->resync.candidates; ++i)
            if (d->resync.slots[i].page_start < consumed) consumed = d->resync.slots[i].page_start;
        for (int32_t i = 0; i < d->resync.candidates; ++i) {
            ResyncSlot &slot = d->resync.slots[i];
            fold_slot(slot, data, size);
            slot.resume_offset -= consumed;
            slot.page_start -= consumed;
        }
        d->resync.scan_resume = resume - consumed;
        d->resync.judged_to = d->resync.judged_to > consumed ? d->resync.judged_to - consumed : 0;
        return consumed;
    }
}
