// The CRC-confirmed page resync search: up to four candidate pages at once,
// each confirmed by its checksum across as many calls as its bytes take.
#include "resync.h"

#include <string.h>

#include "../ogg/crc32.h"
#include "../ogg/link_boundary.h"

namespace {

inline uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int32_t resync_search(VorbisDecoder *d, const uint8_t *data, int32_t size) {
    // resume_offset carries into this call only for a candidate whose first
    // 26 bytes reached past the previous call's consumed bytes (see below).
    int32_t L = size;
    if (d->resync.candidates < VD_RESYNC_SLOTS) {
        if (size < 4) return 0;
        L = size - 3;
        for (int32_t pos = 0; pos < L; ++pos) {
            if (data[pos] != 'O' || memcmp(data + pos, "OggS", 4) != 0) continue;
            if (pos + 26 >= L) {
                L = pos;
                break;
            }
            const int32_t nseg = data[pos + 26];
            if (pos + 27 + nseg >= L) {
                L = pos;
                break;
            }
            int32_t body = 0;
            for (int32_t i = 0; i < nseg; ++i) body += data[pos + 27 + i];
            // A link's first page is only taken whole, so that it can be
            // handed back unconsumed once its CRC confirms it.
            const bool link_start = (data[pos + 5] & 2) != 0;
            if (link_start && pos + 27 + nseg + body > L) {
                L = pos;
                break;
            }
            ResyncSlot &slot = d->resync.slots[d->resync.candidates++];
            static const uint8_t zeros[4] = {0, 0, 0, 0};
            slot.expected_crc = le32(data + pos + 22);
            slot.crc_so_far = ogg_crc_update(ogg_crc_update(0, data + pos, 22), zeros, 4);
            slot.serial = page_serial(data + pos);
            slot.page_start = link_start ? pos : -1;
            slot.bytes_left = 27 + nseg + body - 26;
            slot.resume_offset = pos + 26;
            slot.page_sample_pos = data[pos + 26 + nseg] == 255 ? 0xFFFFFFFFu : le32(data + pos + 6);
            if (d->resync.candidates == VD_RESYNC_SLOTS) break;
        }
    }
    for (int32_t i = 0; i < d->resync.candidates;) {
        ResyncSlot &slot = d->resync.slots[i];
        int32_t k = L - slot.resume_offset;
        if (k > slot.bytes_left) k = slot.bytes_left;
        if (k > 0) {
            slot.crc_so_far = ogg_crc_update(slot.crc_so_far, data + slot.resume_offset, static_cast<size_t>(k));
            slot.bytes_left -= k;
        }
        if (slot.bytes_left == 0) {
            if (slot.crc_so_far == slot.expected_crc) {
                const int32_t consumed = slot.resume_offset + k;
                d->resync.candidates = VD_RESYNC_OFF;
                d->synthesis.overlap_len = 0;
                d->reader.next_lacing = VD_PAGE_DUE;
                const int32_t at = slot.page_start;
                if (at >= 0 && begins_vorbis_link(data + at, L - at) > 0 &&
                    (d->link.audio_seen || slot.serial != d->link.serial)) {
                    // Handed back whole: the caller reads the new link's headers from it.
                    d->positions.sample_pos_valid = VD_POS_UNKNOWN;
                    d->last_error = VD_NEW_LINK;
                    return at;
                }
                d->positions.sample_pos = slot.page_sample_pos;
                d->positions.sample_pos_valid =
                    slot.page_sample_pos != 0xFFFFFFFFu ? VD_POS_FROM_GRANULE : VD_POS_UNKNOWN;
                // A resync is a re-entry: a page of another stream ends this link's data.
                if (slot.serial != d->link.serial)
                    d->last_error = VD_OTHER_LINK;
                else
                    d->link.check_due = 0;
                return consumed;
            }
            d->resync.slots[i] = d->resync.slots[--d->resync.candidates];
            continue;
        }
        ++i;
    }
    // The next call starts at offset L of this one. A candidate opened within
    // 26 bytes before a cut-off header has its CRC resume beyond L: it keeps
    // that distance instead of folding bytes twice.
    for (int32_t i = 0; i < d->resync.candidates; ++i) {
        ResyncSlot &slot = d->resync.slots[i];
        slot.resume_offset = slot.resume_offset > L ? slot.resume_offset - L : 0;
        slot.page_start = -1;  // its bytes are not offered again
    }
    return L;
}
