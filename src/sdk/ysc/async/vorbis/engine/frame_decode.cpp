// Push-mode frame decoding: one packet per call, only once the whole packet is
// in the caller's block.
#include "frame_decode.h"

#include "../dsp/dsp_select.h"
#include "../ogg/link_boundary.h"
#include "../ogg/ogg_reader.h"
#include "../synthesis/overlap_add.h"
#include "../synthesis/audio_packet.h"
#include "resync.h"

namespace {

void consume_packet_rest(VorbisDecoder *d) {
    while (read_packet_byte(d) != -1 && !d->reader.at_end) {
    }
}

}  // namespace

ORV_ALIGN_STACK int32_t decode_frame(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *out_channels,
                                     float ***out_outputs, int32_t *out_samples) {
    if (size < 0) size = 0;
    d->reader.in_pos = data;
    d->reader.in_end = data + size;
    d->last_error = 0;
    *out_samples = 0;
    if (d->resync.candidates != VD_RESYNC_OFF) return resync_search(d, data, size);
    const bool page_due = d->reader.next_lacing < 0 || d->reader.next_lacing >= d->reader.lacing_count;
    if (page_due && !link_gate(d, data, size)) return 0;
    if (!packet_is_whole(d, 0)) return 0;

    PacketWindow w;
    if (decode_audio_packet_window(d, &w)) {
        d->link.audio_seen = 1;
        const int32_t prev = d->synthesis.overlap_len;
        int32_t count = w.mixed ? overlap_settle(d, w.len, w.left, w.right) : overlap_add(d, w.len, w.left, w.right);
        // The held-over samples of the previous block lead the frame.
        if (prev != 0) count += w.left - w.out_start;
        if (w.held > 0 && d->synthesis.overlap_len > w.held) {
            d->synthesis.overlap_len -= w.held;
            d->positions.held_over = w.held;
        }
        int32_t start = w.out_start;
        if (w.skip > 0) {
            const int32_t k = w.skip < count ? w.skip : count;
            start += k;
            count -= k;
        }
        for (int c = 0; c < d->setup.audio_channels; ++c)
            d->synthesis.channel_out[c] = d->synthesis.channel_work[c] + start;
        if (out_channels) *out_channels = d->setup.audio_channels;
        if (out_outputs) *out_outputs = d->synthesis.channel_out;
        *out_samples = count;
        return static_cast<int32_t>(d->reader.in_pos - data);
    }
    const int32_t code = d->last_error;
    if (code == VD_ERR_BAD_PACKET_TYPE || (code == VD_ERR_BAD_CONTINUATION && d->synthesis.overlap_len == 0)) {
        d->last_error = 0;
        consume_packet_rest(d);
        return static_cast<int32_t>(d->reader.in_pos - data);
    }
    restart_decoding(d);
    d->last_error = code;
    return 1;
}
