// Ogg page headers, packet segments, packet bytes and LSB-first bits over the
// decoder's input window, and the whole-packet lookahead.
#include "ogg_reader.h"

#include <string.h>

namespace {

// Gives 0 when in_pos is at or past in_end, so the unsigned result cannot wrap.
inline size_t bytes_left(const VorbisDecoder *d) {
    return d->reader.in_pos < d->reader.in_end ? static_cast<size_t>(d->reader.in_end - d->reader.in_pos) : 0;
}

// Returns 0 so that callers can return it directly. Nothing in these readers clears at_end again.
inline int truncated(VorbisDecoder *d) {
    d->reader.at_end = 1;
    d->last_error = VD_ERR_TRUNCATED;
    return 0;
}

// A negative next_lacing marks a page as due. A zeroed reader also counts as used up, because 0 >=
// 0.
inline bool page_used_up(const VorbisDecoder *d) {
    return d->reader.next_lacing < 0 || d->reader.next_lacing >= d->reader.lacing_count;
}

// The next byte of the current packet, or -1 when the packet has none left.
// The in_end test only guards against a caller that skipped packet_is_whole.
inline int fetch_packet_byte(VorbisDecoder *d) {
    // segment_left is tested first because packet_complete is already set while the last segment's
    // bytes are still unread. A 255-byte packet has lacing 255, 0: the zero segment makes
    // next_segment return 0, which ends the packet.
    if (d->reader.segment_left == 0 && (d->reader.packet_complete || next_segment(d) == 0)) return -1;
    if (d->reader.in_pos >= d->reader.in_end) return -1;
    --d->reader.segment_left;
    return *d->reader.in_pos++;
}

// quiet: the audio path's variant, which fails silently when no page can begin.
int read_page_header_impl(VorbisDecoder *d, bool quiet) {
    static const uint8_t capture[4] = {'O', 'g', 'g', 'S'};
    if (quiet && (d->reader.at_end || d->reader.in_pos >= d->reader.in_end)) return 0;
    for (int i = 0; i < 4; ++i) {
        if (d->reader.in_pos >= d->reader.in_end) return truncated(d);
        if (*d->reader.in_pos++ != capture[i]) return fail(d, VD_ERR_NO_CAPTURE_PATTERN);
    }
    if (d->reader.in_pos >= d->reader.in_end) return truncated(d);
    if (d->reader.in_pos[0] != 0) {
        ++d->reader.in_pos;
        return fail(d, VD_ERR_BAD_STRUCTURE_VERSION);
    }
    // The remaining 22 fixed bytes are bounded as one piece.
    if (bytes_left(d) < 23) {
        d->reader.in_pos = d->reader.in_end;
        return truncated(d);
    }
    const uint8_t *h = d->reader.in_pos;
    d->reader.page_header_type = h[1];
    uint32_t granule_lo = 0, granule_hi = 0;
    for (int i = 0; i < 4; ++i) {
        granule_lo |= static_cast<uint32_t>(h[2 + i]) << (8 * i);
        granule_hi |= static_cast<uint32_t>(h[6 + i]) << (8 * i);
    }
    d->reader.page_sequence = ogg_le32(h + OGG_PAGE_SEQUENCE - 4);
    d->reader.lacing_count = h[22];
    d->reader.in_pos += 23;
    if (d->reader.at_end || bytes_left(d) < static_cast<size_t>(d->reader.lacing_count)) return truncated(d);
    memcpy(d->reader.lacing, d->reader.in_pos, static_cast<size_t>(d->reader.lacing_count));
    d->reader.in_pos += d->reader.lacing_count;
    d->reader.granule_lacing = VD_NO_GRANULE_LACING;
    if (granule_lo != 0xFFFFFFFFu || granule_hi != 0xFFFFFFFFu) {
        for (int i = d->reader.lacing_count - 1; i >= 0; --i) {
            if (d->reader.lacing[i] < 255) {
                d->reader.granule_lacing = i;
                d->reader.granule_for_packet = granule_lo;
                break;
            }
        }
    }
    d->reader.next_lacing = 0;
    return 1;
}

}  // namespace

// Little-endian, straight from the input without regard to segments. A short input gives 0, which
// only at_end tells apart from a stored zero, and leaves in_pos where it was.
uint32_t read_raw_u32(VorbisDecoder *d) {
    if (bytes_left(d) < 4) {
        truncated(d);
        return 0;
    }
    const uint8_t *p = d->reader.in_pos;
    d->reader.in_pos += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int read_raw_byte(VorbisDecoder *d) {
    if (bytes_left(d) < 1) {
        truncated(d);
        return -1;
    }
    return *d->reader.in_pos++;
}

// Copies all n bytes or none; a negative n counts as truncation.
int read_raw_bytes(VorbisDecoder *d, uint8_t *dst, int32_t n) {
    if (n < 0 || bytes_left(d) < static_cast<size_t>(n)) return truncated(d);
    memcpy(dst, d->reader.in_pos, static_cast<size_t>(n));
    d->reader.in_pos += n;
    return 1;
}

int read_page_header(VorbisDecoder *d) { return read_page_header_impl(d, false); }

namespace {

// With no segment bytes left and the packet not complete, the next read fetches a fresh segment.
// Dropping leftover bits makes the new packet start on a byte boundary.
void reset_packet(VorbisDecoder *d) {
    d->reader.packet_complete = 0;
    d->reader.bit_acc = 0;
    d->reader.bit_count = 0;
    d->reader.segment_left = 0;
}

// A page with no lacing values carries no packet start, so the packet begins
// on the page after it; every page read on the way obeys the same flag rule.
int begin_packet(VorbisDecoder *d, bool quiet) {
    if (page_used_up(d)) {
        do {
            if (!read_page_header_impl(d, quiet)) return 0;
            if (d->reader.page_header_type & OGG_PAGE_CONTINUED) {
                // No packet is open, so the next call starts cleanly.
                reset_packet(d);
                return fail(d, VD_ERR_BAD_CONTINUATION);
            }
        } while (d->reader.lacing_count == 0);
    }
    reset_packet(d);
    return 1;
}

}  // namespace

int start_packet(VorbisDecoder *d) { return begin_packet(d, false); }

int start_audio_packet(VorbisDecoder *d) { return begin_packet(d, true); }

int next_segment(VorbisDecoder *d) {
    if (d->reader.packet_complete) return 0;
    while (page_used_up(d)) {
        d->reader.packet_last_lacing = d->reader.lacing_count - 1;
        if (d->reader.gap_at && d->reader.gap_at == d->reader.in_pos) {
            d->reader.in_pos += d->reader.gap_len;
            d->reader.gap_at = nullptr;
        }
        if (!read_page_header(d)) {
            d->reader.packet_complete = 1;
            return 0;
        }
        if (!(d->reader.page_header_type & OGG_PAGE_CONTINUED)) return fail(d, VD_ERR_BAD_CONTINUATION);
    }
    const int i = d->reader.next_lacing;
    const uint8_t v = d->reader.lacing[i];
    d->reader.next_lacing = i + 1;
    if (v < 255) {
        d->reader.packet_complete = 1;
        d->reader.packet_last_lacing = i;
    }
    if (d->reader.next_lacing >= d->reader.lacing_count) d->reader.next_lacing = VD_PAGE_DUE;
    d->reader.segment_left = v;
    return v;
}

// Clears the bit state, so bits fetched ahead by refill_bits are lost: their bytes have already
// left the input. It also lifts the exhausted mark.
int read_packet_byte(VorbisDecoder *d) {
    const int b = fetch_packet_byte(d);
    d->reader.bit_acc = 0;
    d->reader.bit_count = 0;
    return b;
}

// Moves a segment at a time and leaves the bit state alone.
void skip_packet_rest(VorbisDecoder *d) {
    for (;;) {
        if (d->reader.segment_left == 0 && (d->reader.packet_complete || next_segment(d) == 0)) return;
        const size_t n = d->reader.segment_left;
        if (bytes_left(d) < n) {  // only when the packet was never confirmed whole
            d->reader.in_pos = d->reader.in_end;
            d->reader.segment_left = 0;
            d->reader.packet_complete = 1;
            return;
        }
        d->reader.in_pos += n;
        d->reader.segment_left = 0;
    }
}

// Expects the current segment to be used up, because its remaining count is dropped without moving
// in_pos. Sets at_end as soon as the input is used up, even if the packet ended exactly there.
void skip_packet_segments(VorbisDecoder *d) {
    int e;
    do {
        e = next_segment(d);
        d->reader.segment_left = 0;
        const size_t left = bytes_left(d);
        if (static_cast<size_t>(e) > left) {  // the segment runs past the input: stop here
            d->reader.in_pos = d->reader.in_end;
            d->reader.at_end = 1;
            return;
        }
        d->reader.in_pos += e;
        if (static_cast<size_t>(e) == left) d->reader.at_end = 1;
    } while (e != 0);
}

uint32_t read_bits_slow(VorbisDecoder *d, int n) {
    if (d->reader.bit_count < 0) return 0;
    // Taken whole, since shifting a 32-bit value by 32 is undefined.
    if (d->reader.bit_count >= n) {  // n = 32 with a full accumulator
        const uint32_t v = d->reader.bit_acc;
        d->reader.bit_acc = 0;
        d->reader.bit_count -= 32;
        return v;
    }
    // With up to 23 bits held, one more byte makes at most 31 and fits. A wider read could
    // overflow the accumulator, so 32 bits are read as 24 low and 8 high.
    if (n > 24) {
        const uint32_t lo = read_bits(d, 24);
        const uint32_t hi = read_bits(d, n - 24);
        return lo | hi << 24;
    }
    if (d->reader.bit_count == 0) d->reader.bit_acc = 0;
    while (d->reader.bit_count < n) {
        const int b = fetch_packet_byte(d);
        if (b < 0) {
            // The bits gathered so far are given up, and later bit reads return 0 until the bit
            // state is reset.
            d->reader.bit_count = VD_BITS_EXHAUSTED;
            return 0;
        }
        d->reader.bit_acc |= static_cast<uint32_t>(b) << d->reader.bit_count;
        d->reader.bit_count += 8;
    }
    // The first bits of the stream sit lowest: reading 3 from binary 10110 gives 110 and leaves
    // 10.
    const uint32_t v = d->reader.bit_acc & ((1u << n) - 1u);
    d->reader.bit_acc >>= n;
    d->reader.bit_count -= n;
    return v;
}

// Tops up to between 25 and 32 bits. Running out of packet is no error here: the bits held stay
// valid, and the count shows how many there are.
void refill_bits(VorbisDecoder *d) {
    if (d->reader.bit_count < 0) return;
    if (d->reader.bit_count == 0) d->reader.bit_acc = 0;
    while (d->reader.bit_count <= 24) {
        const int b = fetch_packet_byte(d);
        if (b < 0) return;
        d->reader.bit_acc |= static_cast<uint32_t>(b) << d->reader.bit_count;
        d->reader.bit_count += 8;
    }
}

int packet_is_whole(VorbisDecoder *d, int header_mode) {
    const uint8_t *base = d->reader.in_pos;
    const size_t avail = bytes_left(d);
    size_t p = 0;
    bool first = true;
    if (!page_used_up(d)) {
        int i = d->reader.next_lacing;
        for (; i < d->reader.lacing_count; ++i) {
            p += d->reader.lacing[i];
            if (d->reader.lacing[i] < 255) break;
        }
        if (header_mode && i < d->reader.lacing_count - 1) return fail(d, VD_ERR_BAD_STREAM);
        if (p > avail) return fail(d, VD_ERR_NEED_MORE_INPUT);
        if (i < d->reader.lacing_count) return 1;
        first = false;
    }
    for (;;) {
        if (avail < 27 || p > avail - 27) return fail(d, VD_ERR_NEED_MORE_INPUT);
        const uint8_t *h = base + p;
        if (memcmp(h, "OggS", 4) != 0 || h[4] != 0) return fail(d, VD_ERR_BAD_STREAM);
        const bool continued = (h[OGG_PAGE_HEADER_TYPE] & OGG_PAGE_CONTINUED) != 0;
        if (first ? (continued && d->synthesis.overlap_len != 0) : !continued) return fail(d, VD_ERR_BAD_STREAM);
        const int segs = h[26];
        size_t q = p + 27 + static_cast<size_t>(segs);
        // A segment table that ends exactly at the input's end still holds a
        // packet's final zero-length segment: at the end of a file, anything
        // stricter would never decode that last packet.
        if (q > avail) return fail(d, VD_ERR_NEED_MORE_INPUT);
        int j = 0;
        for (; j < segs; ++j) {
            q += h[27 + j];
            if (h[27 + j] < 255) break;
        }
        if (header_mode && j < segs - 1) return fail(d, VD_ERR_BAD_STREAM);
        if (q > avail) return fail(d, VD_ERR_NEED_MORE_INPUT);
        p = q;
        if (segs == 0 && first) continue;  // an empty page does not begin the packet
        first = false;
        if (j < segs) return 1;
    }
}

namespace {

// Walks a page's lacing values from index 0 as the rest of a packet: adds the
// packet's bytes on the page to *q; true when the packet ends on the page.
bool walk_continued(const uint8_t *page, size_t *q) {
    const int segs = page[OGG_PAGE_SEGMENTS];
    for (int j = 0; j < segs; ++j) {
        *q += page[OGG_PAGE_HEADER_BYTES + j];
        if (page[OGG_PAGE_HEADER_BYTES + j] < 255) return true;
    }
    return false;
}

inline bool continues(const uint8_t *page, uint32_t sequence) {
    return (page[OGG_PAGE_HEADER_TYPE] & OGG_PAGE_CONTINUED) && ogg_le32(page + OGG_PAGE_SEQUENCE) == sequence + 1;
}

}  // namespace

Lookahead audio_packet_lookahead(VorbisDecoder *d, size_t *cut_at) {
    d->reader.gap_at = nullptr;
    const uint8_t *base = d->reader.in_pos;
    const size_t avail = bytes_left(d);
    size_t p = 0;
    uint32_t sequence = d->reader.page_sequence;
    if (!page_used_up(d)) {
        int i = d->reader.next_lacing;
        for (; i < d->reader.lacing_count; ++i) {
            p += d->reader.lacing[i];
            if (d->reader.lacing[i] < 255) break;
        }
        if (p > avail) return Lookahead::need_more;
        if (i < d->reader.lacing_count) return Lookahead::whole;
    } else {
        // The page due was found intact; pages without segments begin no packet.
        for (;;) {
            size_t len = 0;
            if (p > 0) {
                const PageCheck c = check_page(base + p, avail - p, &len);
                if (c == PageCheck::incomplete) return Lookahead::need_more;
                if (c != PageCheck::intact || (base[p + OGG_PAGE_HEADER_TYPE] & OGG_PAGE_CONTINUED) ||
                    ogg_le32(base + p + OGG_PAGE_SEQUENCE) != sequence + 1) {
                    *cut_at = p;
                    return Lookahead::cut;
                }
            } else {
                len = ogg_page_length(base);
            }
            sequence = ogg_le32(base + p + OGG_PAGE_SEQUENCE);
            if (base[p + OGG_PAGE_SEGMENTS] != 0) {
                size_t q = p + OGG_PAGE_HEADER_BYTES + base[p + OGG_PAGE_SEGMENTS];
                const bool ends = walk_continued(base + p, &q);
                if (ends) return Lookahead::whole;
                p += len;
                break;
            }
            p += len;
        }
    }
    bool gap_used = false;
    for (;;) {
        size_t len = 0;
        PageCheck c = check_page(base + p, avail - p, &len);
        if (c == PageCheck::incomplete) return Lookahead::need_more;
        // A page already read, met again, is garbage here too.
        if (c == PageCheck::intact && d->link.audio_seen &&
            ogg_page_repeats(ogg_le32(base + p + OGG_PAGE_SEQUENCE), sequence))
            c = PageCheck::not_a_page;
        if (c == PageCheck::not_a_page && !gap_used) {
            // Garbage inside the packet: the continuation may lie past it. A
            // pattern whose page is still arriving does not stop the search,
            // and each retry goes on where the last one's answer could change.
            const uint32_t head = ogg_le32(base);  // the packet's first bytes (the lacing walk put p past them)
            const bool same = d->reader.gap_owner_sequence == d->reader.page_sequence &&
                              d->reader.gap_owner_lacing == d->reader.next_lacing && d->reader.gap_owner_head == head;
            size_t from = p + 1, judged = 0;
            if (same && static_cast<size_t>(d->reader.gap_searched) > from) {
                from = static_cast<size_t>(d->reader.gap_searched);
                judged = static_cast<size_t>(d->reader.gap_judged);
            }
            if (from > avail) from = avail;
            size_t settled = 0;
            const size_t q = find_intact_page(base, from, avail, judged, d->link.audio_seen ? &sequence : nullptr,
                                              &settled);
            d->reader.gap_owner_sequence = d->reader.page_sequence;
            d->reader.gap_owner_lacing = d->reader.next_lacing;
            d->reader.gap_owner_head = head;
            d->reader.gap_searched = static_cast<int32_t>(settled);
            d->reader.gap_judged = static_cast<int32_t>(avail);
            if (q == OGG_NO_PAGE) return Lookahead::need_more;
            len = ogg_page_length(base + q);
            if (!continues(base + q, sequence)) {
                *cut_at = p;
                return Lookahead::cut;
            }
            d->reader.gap_at = base + p;
            d->reader.gap_len = static_cast<int32_t>(q - p);
            gap_used = true;
            p = q;
        } else if (c != PageCheck::intact || !continues(base + p, sequence)) {
            *cut_at = p;
            return Lookahead::cut;
        }
        ++sequence;
        size_t q = p + OGG_PAGE_HEADER_BYTES + base[p + OGG_PAGE_SEGMENTS];
        if (walk_continued(base + p, &q)) return Lookahead::whole;
        p += len;
    }
}
