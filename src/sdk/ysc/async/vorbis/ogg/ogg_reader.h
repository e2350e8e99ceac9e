// Push-mode Ogg page, packet and bit reader over [in_pos, in_end) of a decoder.
// Packet bytes are read without bounds tests once the lookahead
// (packet_is_whole() for headers, audio_packet_lookahead() for audio)
// confirmed the packet lies in the input; page headers and raw reads test
// against in_end.
#ifndef ORV_OGG_OGG_READER_H
#define ORV_OGG_OGG_READER_H

#include <stdint.h>

#include "../record/decoder.h"
#include "ogg_page.h"

// Raw reads for the identification header; bounded: past in_end they set at_end,
// record VD_ERR_TRUNCATED and return 0 / -1.
uint32_t read_raw_u32(VorbisDecoder *d);
int read_raw_byte(VorbisDecoder *d);  // 0..255 or -1
int read_raw_bytes(VorbisDecoder *d, uint8_t *dst, int32_t n);

int read_page_header(VorbisDecoder *d);
int start_packet(VorbisDecoder *d);
int start_audio_packet(VorbisDecoder *d);
int next_segment(VorbisDecoder *d);
int read_packet_byte(VorbisDecoder *d);
void skip_packet_rest(VorbisDecoder *d);
void skip_packet_segments(VorbisDecoder *d);
// Bits needed to write v: 0 for 0, else the position of its highest set bit.
constexpr int ilog(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// n in 0..32. The fast path serves reads the accumulator already holds; the
// slow path fetches packet bytes and latches bit_count = VD_BITS_EXHAUSTED at the packet's end.
uint32_t read_bits_slow(VorbisDecoder *d, int n);
inline uint32_t read_bits(VorbisDecoder *d, int n) {
    if (d->reader.bit_count >= n && n < 32) {
        const uint32_t v = d->reader.bit_acc & ((1u << n) - 1u);
        d->reader.bit_acc >>= n;
        d->reader.bit_count -= n;
        return v;
    }
    return read_bits_slow(d, n);
}
void refill_bits(VorbisDecoder *d);
int packet_is_whole(VorbisDecoder *d, int header_mode);

// The audio path's lookahead, with the page due (if any) already found
// intact: whether the packet at the reader lies wholly in the input, on
// intact pages that follow each other. Garbage between two of its pages is
// stepped over (once per packet) when the page after it continues the packet.
enum class Lookahead {
    whole,
    need_more,
    cut,  // the packet's continuation is missing: *cut_at is the offset from in_pos of
          // where the next page, or the bytes that should have been one, begin
};
Lookahead audio_packet_lookahead(VorbisDecoder *d, size_t *cut_at);

// What the packet's page says of its position: whether the page's granule
// position belongs to this packet (the last one to end on the page), that
// granule position's low 32 bits, and whether the page ends the stream.
inline bool packet_has_granule(const VorbisDecoder *d) {
    return d->reader.packet_last_lacing == d->reader.granule_lacing;
}
inline uint32_t packet_granule(const VorbisDecoder *d) { return d->reader.granule_for_packet; }
inline bool packet_on_last_page(const VorbisDecoder *d) { return (d->reader.page_header_type & OGG_PAGE_LAST) != 0; }
// A read ran past the packet's last byte.
inline bool bits_exhausted(const VorbisDecoder *d) { return d->reader.bit_count < 0; }
// The input ended inside a page header or packet.
inline bool reader_at_end(const VorbisDecoder *d) { return d->reader.at_end != 0; }

// True while the current packet still has unread bytes: the current segment has
// bytes left or its last segment has not been entered yet.
inline bool packet_has_data(const VorbisDecoder *d) {
    return d->reader.segment_left != 0 || !d->reader.packet_complete;
}

#endif
