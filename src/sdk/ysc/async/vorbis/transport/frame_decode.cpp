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

int32_t resync_search(VorbisDecoder *d, const uint8_t *data, int32_t size) {
    // resume_offset carries into this call only for a candidate whose first
    // 26 bytes reached past the previous call's consumed bytes (see below).
    int32_t L = size;
    if (d->resync_candidates < 4) {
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
            ResyncSlot &slot = d->resync_slots[d->resync_candidates++];
            static const uint8_t zeros[4] = {0, 0, 0, 0};
            slot.expected_crc = le32(data + pos + 22);
            slot.crc_so_far = ogg_crc_update(ogg_crc_update(0, data + pos, 22), zeros, 4);
            slot.serial = page_serial(data + pos);
            slot.page_start = link_start ? pos : -1;
            slot.bytes_left = 27 + nseg + body - 26;
            slot.resume_offset = pos + 26;
            slot.page_sample_pos = data[pos + 26 + nseg] == 255 ? 0xFFFFFFFFu : le32(data + pos + 6);
            if (d->resync_candidates == 4) break;
        }
    }
    for (int32_t i = 0; i < d->resync_candidates;) {
        ResyncSlot &slot = d->resync_slots[i];
        int32_t k = L - slot.resume_offset;
        if (k > slot.bytes_left) k = slot.bytes_left;
        if (k > 0) {
            slot.crc_so_far = ogg_crc_update(slot.crc_so_far, data + slot.resume_offset, static_cast<size_t>(k));
            slot.bytes_left -= k;
        }
        if (slot.bytes_left == 0) {
            if (slot.crc_so_far == slot.expected_crc) {
                const int32_t consumed = slot.resume_offset + k;
                d->resync_candidates = -1;
                d->overlap_len = 0;
                d->next_lacing = -1;
                const int32_t at = slot.page_start;
                if (at >= 0 && begins_vorbis_link(data + at, L - at) > 0 &&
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
                return consumed;
            }
            d->resync_slots[i] = d->resync_slots[--d->resync_candidates];
            continue;
        }
        ++i;
    }
    // The next call starts at offset L of this one. A candidate opened within
    // 26 bytes before a cut-off header has its CRC resume beyond L: it keeps
    // that distance instead of folding bytes twice.
    for (int32_t i = 0; i < d->resync_candidates; ++i) {
        ResyncSlot &slot = d->resync_slots[i];
        slot.resume_offset = slot.resume_offset > L ? slot.resume_offset - L : 0;
        slot.page_start = -1;  // its bytes are not offered again
    }
    return L;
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
