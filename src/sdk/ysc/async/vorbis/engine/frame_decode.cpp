// Push-mode frame decoding: one packet per call, only once the whole packet is
// in the caller's block on pages whose CRC confirms them. Damage is decided
// at page level: a page that is not intact is never decoded, and decoding
// picks up at the next intact page. Where that page follows on (its sequence
// number is the next and no packet was cut) nothing is lost; anywhere else
// the overlap ends (a hole), so no frame laps across unrelated blocks.
#include "frame_decode.h"

#include "../dsp/dsp_select.h"
#include "../ogg/link_boundary.h"
#include "../ogg/ogg_page.h"
#include "../ogg/ogg_reader.h"
#include "../synthesis/overlap_add.h"
#include "../synthesis/audio_packet.h"
#include "page_positions.h"
#include "resync.h"

namespace {

// The rest of a packet that is not decoded (the headers met again after
// open, among others), as reading it byte by byte would leave the reader,
// a segment's bytes at a time: that walk passes every header packet of a
// stream's start.
void consume_packet_rest(VorbisDecoder *d) {
    if (d->reader.at_end) {
        read_packet_byte(d);
        return;
    }
    PacketReader &r = d->reader;
    // next_segment sets at_end only where it returns 0.
    while (!(r.segment_left == 0 && (r.packet_complete || next_segment(d) == 0)) && r.in_pos < r.in_end) {
        const size_t left = static_cast<size_t>(r.in_end - r.in_pos);
        const size_t n = static_cast<size_t>(r.segment_left) < left ? static_cast<size_t>(r.segment_left) : left;
        r.in_pos += n;
        r.segment_left = static_cast<uint8_t>(r.segment_left - n);
    }
    r.bit_acc = 0;
    r.bit_count = 0;
}

// A hole: the next packet only primes the overlap, and the sample position
// waits for the page decoding resumes on.
void end_lap(VorbisDecoder *d) {
    d->synthesis.overlap_len = 0;
    d->positions.held_over = 0;
    d->positions.sample_pos_valid = VD_POS_UNKNOWN;
    d->positions.first_frame_pending = 0;
}

enum class PageEntry {
    decode,
    repeat,      // a page already decoded, met again: passed over
    after_last,  // a seek found the stream's last page: passed over, its granule position taken
};

// The page due was found intact; after_seek: it is the first page after a
// seek. Decides whether it continues what was decoded before it.
PageEntry enter_page(VorbisDecoder *d, const uint8_t *page, bool after_seek) {
    const uint8_t flags = page[OGG_PAGE_HEADER_TYPE];
    const uint32_t sequence = ogg_le32(page + OGG_PAGE_SEQUENCE);
    const bool follows = !(flags & OGG_PAGE_CONTINUED) && sequence == d->reader.page_sequence + 1;
    if (d->synthesis.overlap_len != 0 && follows) return PageEntry::decode;
    // Once audio is under way, a page already decoded (the one just decoded,
    // or one of the few before it) met again adds nothing.
    if (!after_seek && d->link.audio_seen && !(flags & OGG_PAGE_FIRST) &&
        ogg_page_repeats(sequence, d->reader.page_sequence))
        return PageEntry::repeat;
    int64_t start = 0;
    if (d->positions.first_frame_pending) {
        // The stream's start counts its positions from its first block; so
        // does a seek to the first page. A seek to any later page, or a hole
        // before the first audio, takes them from the page, unless that lies
        // before the stream's start.
        if ((follows && !after_seek) || (flags & OGG_PAGE_FIRST)) return PageEntry::decode;
        if (after_seek && (flags & OGG_PAGE_LAST)) {
            // Where the stream's last frames end on this page is only known
            // counting from the page before: a seek goes on after it.
            d->positions.first_frame_pending = 0;
            d->synthesis.overlap_len = 0;
            return PageEntry::after_last;
        }
        const SamplePositions before = d->positions;
        if (positions_from_page(d, page, &start) && start >= 0)
            d->positions.first_frame_pending = 0;
        else
            d->positions = before;
        return PageEntry::decode;
    }
    if (d->synthesis.overlap_len != 0) end_lap(d);
    if (d->positions.sample_pos_valid == VD_POS_UNKNOWN) positions_from_page(d, page, &start);
    return PageEntry::decode;
}

// Whether the page due at page[0, avail), not yet whole, holds an intact page
// after its header. Each refill adds bytes to the same page, so the search
// goes on where the last one's answer could still change (the page is known
// by its CRC field).
bool damaged_length(VorbisDecoder *d, const uint8_t *page, int32_t avail) {
    if (avail <= OGG_PAGE_HEADER_BYTES) return false;
    const uint32_t crc = ogg_le32(page + OGG_PAGE_CRC);
    size_t from = OGG_PAGE_HEADER_BYTES, judged = 0;
    if (crc == d->reader.arriving_crc && d->reader.arriving_searched > OGG_PAGE_HEADER_BYTES) {
        from = static_cast<size_t>(d->reader.arriving_searched);
        judged = static_cast<size_t>(d->reader.arriving_judged);
    }
    if (from > static_cast<size_t>(avail)) from = static_cast<size_t>(avail);
    size_t settled = 0;
    const size_t found = find_intact_page(page, from, static_cast<size_t>(avail), judged, nullptr, &settled);
    d->reader.arriving_crc = crc;
    d->reader.arriving_searched = static_cast<int32_t>(settled);
    d->reader.arriving_judged = avail;
    return found != OGG_NO_PAGE;
}

// Brings the reader to the next packet, which begins at data + *at: runs
// the resync while one is under way and judges the page due, if any. False
// when the call ends first, with *at the bytes consumed.
bool reach_packet(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *at) {
    for (;;) {
        if (d->resync.candidates != VD_RESYNC_OFF) {
            *at += resync_search(d, data + *at, size - *at);
            if (d->resync.candidates != VD_RESYNC_OFF) return false;
        }
        if (d->reader.next_lacing >= 0 && d->reader.next_lacing < d->reader.lacing_count) return true;
        const uint8_t *page = data + *at;
        const int32_t avail = size - *at;
        const bool after_seek = d->link.check_due == VD_LINK_CHECK_SEEK;
        size_t length = 0;
        const PageCheck check = check_page(page, static_cast<size_t>(avail), &length);
        // A page still arriving, unless an intact page already begins inside
        // it: then its length is damaged, and waiting could last to the end.
        if (check == PageCheck::incomplete && !damaged_length(d, page, avail)) {
            d->last_error = VD_ERR_NEED_MORE_INPUT;
            return false;
        }
        if (check != PageCheck::intact) {
            // Garbage where a page was due, or a page whose CRC fails: the
            // page the search finds decides whether anything was lost.
            begin_resync(d, true);
            continue;
        }
        // Only a whole page settles the link check, so that a retry still
        // knows why it was due.
        if (!link_gate(d, page, avail)) return false;
        switch (enter_page(d, page, after_seek)) {
            case PageEntry::decode:
                return true;
            case PageEntry::repeat:
                *at += static_cast<int32_t>(length);
                continue;
            case PageEntry::after_last:
                d->reader.in_pos = page;
                if (!read_page_header(d)) return false;
                d->positions.sample_pos = d->reader.granule_for_packet;
                d->positions.sample_pos_valid =
                    d->reader.granule_lacing != VD_NO_GRANULE_LACING ? VD_POS_FROM_GRANULE : VD_POS_UNKNOWN;
                d->reader.next_lacing = VD_PAGE_DUE;
                *at += static_cast<int32_t>(length);
                return false;
        }
    }
}

}  // namespace

ORV_ALIGN_STACK int32_t decode_frame(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *out_channels,
                                     float ***out_outputs, int32_t *out_samples) {
    if (size < 0) size = 0;
    d->reader.in_pos = data;
    d->reader.in_end = data + size;
    d->reader.gap_at = nullptr;
    d->last_error = 0;
    *out_samples = 0;
    // Bytes passed over before the packet: a resync's, up to the page it found.
    int32_t at = 0;
    if (!reach_packet(d, data, size, &at)) return at;
    d->reader.in_pos = data + at;
    size_t cut_at = 0;
    const Lookahead look = audio_packet_lookahead(d, &cut_at);
    if (look == Lookahead::need_more) {
        d->last_error = VD_ERR_NEED_MORE_INPUT;
        return at;
    }
    if (look == Lookahead::cut) {
        // The packet is lost with its missing continuation; decoding goes on
        // at the page (or the damage) where it should have continued.
        d->reader.in_pos += cut_at;
        d->reader.next_lacing = VD_PAGE_DUE;
        end_lap(d);
        return static_cast<int32_t>(d->reader.in_pos - data);
    }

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
    begin_resync(d, false);
    d->last_error = code;
    return at + 1;
}
