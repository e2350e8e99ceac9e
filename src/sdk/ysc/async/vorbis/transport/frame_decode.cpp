// Push-mode frame decoding (one packet per call, only once the whole packet is
// in the caller's block) and the CRC-confirmed page resync search.
#include "frame_decode.h"

#include <string.h>

#include "../dsp/dsp_select.h"
#include "../synthesis/overlap_add.h"
#include "../synthesis/packet_window.h"
#include "crc32.h"
#include "link_boundary.h"
#include "ogg_reader.h"

namespace {

inline uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void consume_packet_rest(VorbisDecoder *d) {
    while (read_packet_byte(d) != -1 && !d->at_end) {
    }
}

}  // namespace

namespace {

constexpr int32_t kResyncSlots = 4;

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
    for (int32_t j = i + 1; j < d->resync_candidates; ++j) d->resync_slots[j - 1] = d->resync_slots[j];
    --d->resync_candidates;
}

void open_slot(VorbisDecoder *d, const uint8_t *page) {
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    ResyncSlot &slot = d->resync_slots[d->resync_candidates++];
    const int32_t nseg = page[26];
    slot.expected_crc = le32(page + 22);
    slot.crc_so_far = ogg_crc_update(ogg_crc_update(0, page, 22), zeros, 4);
    int32_t body = 0;
    for (int32_t i = 0; i < nseg; ++i) body += page[27 + i];
    slot.bytes_left = 27 + nseg + body - 26;
    slot.resume_offset = 26;  // made relative to the call's input by the caller
    slot.serial = page_serial(page);
    slot.page_start = (page[5] & 2) != 0 ? 0 : -1;  // likewise
    slot.page_sample_pos = page[26 + nseg] == 255 ? 0xFFFFFFFFu : le32(page + 6);
}

}  // namespace

// The search runs as if the input arrived one byte at a time, whatever the
// block sizes: every event (a candidate's page completing, the next capture
// pattern's header completing) is handled in the order of the stream offset at
// which it becomes decidable, and the first page to complete with a matching
// CRC wins. A pattern met while all four slots are busy is not skipped but
// waits, unconsumed, until a slot frees. So the page found, and the bytes
// consumed up to it, depend only on the stream.
int32_t resync_search(VorbisDecoder *d, const uint8_t *data, int32_t size) {
    int32_t scan = 0;  // the scan resumes where the previous call's consumption ended
    for (;;) {
        // The next capture pattern at or after scan, and when its header is whole.
        int32_t pattern = -1, header_end = INT32_MAX;
        for (int32_t pos = scan; pos + 4 <= size; ++pos) {
            if (data[pos] != 'O' || memcmp(data + pos, "OggS", 4) != 0) continue;
            pattern = pos;
            if (pos + 27 <= size && pos + 27 + data[pos + 26] <= size) {
                header_end = pos + 27 + data[pos + 26];
                // A link's first page is only taken whole, so that it can be
                // handed back unconsumed once its CRC confirms it.
                if ((data[pos + 5] & 2) != 0) {
                    int32_t body = 0;
                    for (int32_t i = 0; i < data[pos + 26]; ++i) body += data[pos + 27 + i];
                    header_end = header_end + body <= size ? header_end + body : INT32_MAX;
                }
            }
            break;
        }
        // The earliest-ending candidate (the earlier page on a tie).
        int32_t first = -1, first_end = INT32_MAX;
        for (int32_t i = 0; i < d->resync_candidates; ++i) {
            const int32_t e = slot_end(d->resync_slots[i]);
            if (e < first_end) {
                first = i;
                first_end = e;
            }
        }
        const bool can_open = pattern >= 0 && header_end <= size && d->resync_candidates < kResyncSlots;
        if (first >= 0 && first_end <= size && (!can_open || first_end <= header_end)) {
            ResyncSlot &slot = d->resync_slots[first];
            fold_slot(slot, data, first_end);
            if (slot.crc_so_far == slot.expected_crc) {
                d->resync_candidates = -1;
                d->overlap_len = 0;
                d->next_lacing = -1;
                const int32_t at = slot.page_start;
                if (at >= 0 && begins_vorbis_link(data + at, size - at) > 0 &&
                    (d->link_audio_seen || slot.serial != d->link_serial)) {
                    // Handed back whole: the caller reads the new link's headers from it.
                    d->sample_pos_valid = 0;
                    d->last_error = VD_NEW_LINK;
                    return at;
                }
                d->sample_pos = slot.page_sample_pos;
                d->sample_pos_valid = slot.page_sample_pos != 0xFFFFFFFFu;
                // A resync is a re-entry: a page of another stream ends this link's data.
                if (slot.serial != d->link_serial) d->last_error = VD_OTHER_LINK;
                else d->link_check_due = 0;
                return first_end;
            }
            drop_slot(d, first);
            continue;
        }
        if (can_open) {
            open_slot(d, data + pattern);
            ResyncSlot &opened = d->resync_slots[d->resync_candidates - 1];
            opened.resume_offset += pattern;
            if (opened.page_start >= 0) opened.page_start += pattern;
            scan = pattern + 1;
            continue;
        }
        // Nothing more is decidable on these bytes. A pattern still waiting is
        // offered again; otherwise the last 3 bytes could begin one.
        int32_t consumed = pattern >= 0 ? pattern : size - 3;
        if (consumed < scan) consumed = scan;
        for (int32_t i = 0; i < d->resync_candidates; ++i) {
            ResyncSlot &slot = d->resync_slots[i];
            fold_slot(slot, data, size);
            slot.resume_offset -= consumed;
            slot.page_start = -1;  // its bytes are not offered again
        }
        return consumed;
    }
}

ORV_ALIGN_STACK int32_t decode_frame(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *out_channels,
                                     float ***out_outputs, int32_t *out_samples) {
    if (size < 0) size = 0;
    d->in_pos = data;
    d->in_end = data + size;
    d->last_error = 0;
    *out_samples = 0;
    if (d->resync_candidates >= 0) return resync_search(d, data, size);
    const bool page_due = d->next_lacing < 0 || d->next_lacing >= d->lacing_count;
    if (page_due && !link_gate(d, data, size)) return 0;
    if (!packet_is_whole(d, 0)) return 0;

    PacketWindow w;
    if (decode_audio_packet_window(d, &w)) {
        d->link_audio_seen = 1;
        const int32_t prev = d->overlap_len;
        int32_t count = overlap_add(d, w.len, w.left, w.right);
        // The held-over samples of the previous block lead the frame.
        if (prev != 0) count += w.left - w.out_start;
        if (w.held > 0 && d->overlap_len > w.held) {
            d->overlap_len -= w.held;
            d->discard_pending = -w.held;
        }
        int32_t start = w.out_start;
        if (w.skip > 0) {
            const int32_t k = w.skip < count ? w.skip : count;
            start += k;
            count -= k;
        }
        for (int c = 0; c < d->audio_channels; ++c) d->channel_out[c] = d->channel_work[c] + start;
        if (out_channels) *out_channels = d->audio_channels;
        if (out_outputs) *out_outputs = d->channel_out;
        *out_samples = count;
        return static_cast<int32_t>(d->in_pos - data);
    }
    const int32_t code = d->last_error;
    if (code == VD_ERR_BAD_PACKET_TYPE || (code == VD_ERR_BAD_CONTINUATION && d->overlap_len == 0)) {
        d->last_error = 0;
        consume_packet_rest(d);
        return static_cast<int32_t>(d->in_pos - data);
    }
    restart_decoding(d);
    d->last_error = code;
    return 1;
}
