// The codeword cursor's whole walk, for the cases its inlined part leaves:
// refills through the reader, codewords past the bits at hand, ends of
// packets, failed codewords, single-entry books.
#include "codeword_cursor.h"

using namespace codeword_slot;

// Walk again, taking the bits level by level so the refills keep up with the
// code's length.
int32_t CodewordCursor::read_codeword_slow(VorbisDecoder *d, const int32_t *slots) {
    int consumed = first_bits(slots);
    int32_t s = slots[d->reader.bit_acc & first_mask(slots)];
    d->reader.bit_acc >>= consumed;
    d->reader.bit_count -= consumed;
    while (is_node(s)) {
        if (d->reader.bit_count < 2) refill_bits(d);
        const int32_t next = slots[(s & 0x7FFFFFFF) + static_cast<int32_t>(d->reader.bit_acc & 3u)];
        int take = 2;
        if (is_leaf(next)) {
            take = leaf_length(next) - consumed;
            if (take < 1 || take > 2) return -1;
        }
        d->reader.bit_acc >>= take;
        d->reader.bit_count -= take;
        consumed += take;
        s = next;
    }
    if (!is_leaf(s) || d->reader.bit_count < 0) {
        d->reader.bit_count = 0;
        return -1;
    }
    return leaf_entry(s);
}

// A single-entry book gets only the all-zero codeword of length 1; Vorbis I
// asks decoders to take a 1 bit for it as well. Such a book has a length-1
// leaf beside an entirely empty half.
int32_t CodewordCursor::single_entry_leaf(const int32_t *slots, uint32_t acc) {
    const int32_t twin = slots[(acc & 0xFFu) ^ 1u];
    if (!is_leaf(twin) || leaf_length(twin) != 1) return CODEBOOK_SLOT_EMPTY;
    const uint32_t half = acc & 1u;
    for (uint32_t x = half; x < 256; x += 2)
        if (slots[x] != CODEBOOK_SLOT_EMPTY) return CODEBOOK_SLOT_EMPTY;
    return twin;
}

int32_t codeword_walk(VorbisDecoder *d, const int32_t *slots) {
    CodewordCursor bits(d);
    return bits.walk(slots);
}

int32_t entry_walk(VorbisDecoder *d, const int32_t *slots) {
    const int32_t e = codeword_walk(d, slots);
    if (e < 0 && packet_has_data(d)) d->last_error = VD_ERR_BAD_STREAM;
    return e;
}
