// Codewords read through the bit cursor: the first level of a book's slot
// lookup inlined into the loops that read them, deeper levels and the ends of
// packets as read_codeword takes them.
#ifndef ORV_CODEBOOK_CODEWORD_CURSOR_H
#define ORV_CODEBOOK_CODEWORD_CURSOR_H

#include <stdint.h>

#include "../ogg/bit_cursor.h"
#include "../ogg/ogg_reader.h"
#include "../record/decoder.h"

// The slot words of codeword_leaf (codebook.h) and the lookup's nodes.
namespace codeword_slot {

inline bool is_leaf(int32_t s) { return s >= 0; }
// The value 0 in a leaf's length bits stands for 32.
inline int leaf_length(int32_t s) {
    const int L = static_cast<int>(static_cast<uint32_t>(s) & 31u);
    return L ? L : 32;
}
inline int32_t leaf_entry(int32_t s) { return static_cast<int32_t>(static_cast<uint32_t>(s) >> 5); }
// acc >> (leaf & 31), for a leaf's length of 1 .. 31. On x86 the shift by the
// leaf word itself: compilers otherwise mask the count first, which puts one
// more step between the slot load and the next codeword's lookup.
inline uint32_t shift_by_leaf(uint32_t acc, int32_t leaf) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("shrl %%cl, %0" : "+r"(acc) : "c"(leaf) : "cc");
    return acc;
#else
    return acc >> (static_cast<uint32_t>(leaf) & 31u);
#endif
}
inline bool is_node(int32_t s) { return s < 0 && s != CODEBOOK_SLOT_EMPTY; }

}  // namespace codeword_slot

// Codewords longer than the bits the quick walk could see, from the reader's
// own state.
int32_t read_codeword_slow(VorbisDecoder *d, const int32_t *slots);

// Codewords through the bit cursor, exactly as read_codeword reads them.
class CodewordCursor : public BitCursor {
public:
    ORV_HOT_INLINE explicit CodewordCursor(VorbisDecoder *d) : BitCursor(d) {}

    // read_codeword.
    ORV_HOT_INLINE int32_t codeword(const int32_t *slots) {
        if (count_ < 8) {
            if (ORV_UNLIKELY(count_ < 0)) return -1;
            refill_low();
        }
        const int32_t s = slots[acc_ & 0xFFu];
        // Most codewords resolve in the first level: that path falls through.
        // Its leaves are at most 8 bits long, so their length field is never
        // the 0 that stands for 32.
        if (ORV_UNLIKELY(s < 0)) return beyond_first_level(slots, s);
        const int L = static_cast<int>(static_cast<uint32_t>(s) & 31u);
        if (ORV_UNLIKELY(L > count_)) return beyond_bits(slots);
        acc_ = codeword_slot::shift_by_leaf(acc_, s);
        count_ -= L;
        return codeword_slot::leaf_entry(s);
    }
    // read_codeword: the book's entry, leaf ranks mapped to entries.
    ORV_HOT_INLINE int32_t value(const CodebookRecord *book) {
        const int32_t leaf = codeword(codebook_slots(book));
        return (leaf >= 0 && book->leaf_entries) ? book->leaf_entries[leaf] : leaf;
    }
    // read_entry: a failed codeword with packet bytes left is a bad stream.
    ORV_HOT_INLINE int32_t entry(const int32_t *slots) {
        const int32_t e = codeword(slots);
        if (e < 0) {
            store();
            if (packet_has_data(d_)) d_->last_error = VD_ERR_BAD_STREAM;
        }
        return e;
    }

private:
    ORV_HOT_INLINE int32_t take_leaf(const int32_t *slots, int32_t s, int L) {
        if (ORV_UNLIKELY(L > count_)) return beyond_bits(slots);
        acc_ = L < 32 ? acc_ >> L : 0;
        count_ -= L;
        return codeword_slot::leaf_entry(s);
    }
    // A first-level slot that is a node reference (walked two bits a level)
    // or empty; -1 for no codeword.
    ORV_HOT_INLINE int32_t beyond_first_level(const int32_t *slots, int32_t s) {
        s = deeper_leaf(slots, s);
        if (!codeword_slot::is_leaf(s)) return -1;
        return take_leaf(slots, s, codeword_slot::leaf_length(s));
    }
    // The leaf reached below a first-level node or empty slot, or a non-leaf
    // for no codeword.
    ORV_HOT_INLINE int32_t deeper_leaf(const int32_t *slots, int32_t s) {
        if (s != CODEBOOK_SLOT_EMPTY) {
            if (count_ <= 24) refill();
            uint32_t rest = acc_ >> 8;
            do {
                s = slots[(s & 0x7FFFFFFF) + static_cast<int32_t>(rest & 3u)];
                rest >>= 2;
            } while (codeword_slot::is_node(s));
            return s;
        }
        // A single-entry book gets only the all-zero codeword of length 1;
        // Vorbis I asks decoders to take a 1 bit for it as well.
        // Such a book has a length-1 leaf beside an entirely empty half.
        const int32_t twin = slots[(acc_ & 0xFFu) ^ 1u];
        if (!codeword_slot::is_leaf(twin) || codeword_slot::leaf_length(twin) != 1) return CODEBOOK_SLOT_EMPTY;
        const uint32_t half = (acc_ & 1u);
        for (uint32_t x = half; x < 256; x += 2)
            if (slots[x] != CODEBOOK_SLOT_EMPTY) return CODEBOOK_SLOT_EMPTY;
        return twin;
    }
    // The walk saw zeros beyond the valid bits. At the packet's true end the
    // code is cut off; mid-packet a long code only outran the refill.
    ORV_HOT_INLINE int32_t beyond_bits(const int32_t *slots) {
        store();
        int32_t r = -1;
        if (packet_has_data(d_)) {
            r = read_codeword_slow(d_, slots);
        } else {
            d_->reader.bit_count = 0;
            d_->reader.bit_acc = 0;
        }
        load();
        return r;
    }
};

#endif
