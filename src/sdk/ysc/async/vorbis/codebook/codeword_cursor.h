// Codewords read through the bit cursor: the common case of a book's slot
// lookup inlined into the loops that read them, every other case (refills
// through the reader, ends of packets, single-entry books) out of line.
#ifndef ORV_CODEBOOK_CODEWORD_CURSOR_H
#define ORV_CODEBOOK_CODEWORD_CURSOR_H

#include <stdint.h>

#include "../ogg/bit_cursor.h"
#include "../ogg/ogg_reader.h"
#include "../record/decoder.h"
#include "codebook.h"

// The slot words of codeword_leaf (codebook.h) and the lookup's nodes.
namespace codeword_slot {

inline bool is_leaf(int32_t s) { return s >= 0; }
inline int leaf_length(int32_t s) { return static_cast<int>(static_cast<uint32_t>(s) & 63u); }
inline int32_t leaf_entry(int32_t s) { return static_cast<int32_t>(static_cast<uint32_t>(s) >> 6); }
// acc >> leaf_length(leaf), for a first-level leaf (length 1 .. 24). On x86
// the shift by the leaf word itself: compilers otherwise mask the count
// first, which puts one more step between the slot load and the next
// codeword's lookup.
inline BitAccumulator shift_by_leaf(BitAccumulator acc, int32_t leaf) {
#if defined(__GNUC__) && defined(__x86_64__)
    __asm__("shrq %%cl, %0" : "+r"(acc) : "c"(leaf) : "cc");
    return acc;
#elif defined(__GNUC__) && defined(__i386__)
    __asm__("shrl %%cl, %0" : "+r"(acc) : "c"(leaf) : "cc");
    return acc;
#else
    return acc >> (static_cast<uint32_t>(leaf) & 63u);
#endif
}
inline bool is_node(int32_t s) { return s < 0 && s != CODEBOOK_SLOT_EMPTY; }

// The first level's bits and index mask: the book's own, the record's last
// two words before its slots, where books may have a wider level than 8
// bits, else 8 at compile time.
static_assert(VD_FIRST_LEVEL_BITS >= 8 && VD_FIRST_LEVEL_BITS <= 24, "first level of 8 .. 24 bits");
constexpr bool WIDE_LEVELS = VD_FIRST_LEVEL_BITS > 8;
inline int first_bits(const int32_t *slots) { return WIDE_LEVELS ? slots[-1] : 8; }
inline uint32_t first_mask(const int32_t *slots) { return WIDE_LEVELS ? static_cast<uint32_t>(slots[-2]) : 0xFFu; }

}  // namespace codeword_slot

// The cursor's rare cases, out of line so that each loop the cursor is
// inlined into stays small: the whole walk (every level, refills through the
// reader, ends of packets, single-entry books) from the reader's own state,
// plain or as CodewordCursor::entry (failures marked).
int32_t codeword_walk(VorbisDecoder *d, const int32_t *slots);
int32_t entry_walk(VorbisDecoder *d, const int32_t *slots);

// Codewords through the bit cursor, exactly as read_codeword reads them. The
// inlined part takes the common case, a codeword found with the bits at hand
// or fetched from the current segment; anything else, before a bit is taken,
// goes to the whole walk, which reads it as it would have from the start.
class CodewordCursor : public BitCursor {
public:
    ORV_HOT_INLINE explicit CodewordCursor(VorbisDecoder *d) : BitCursor(d) {}
    ORV_HOT_INLINE explicit CodewordCursor(CodewordCursor &lender) : BitCursor(lender) {}

    // read_codeword.
    ORV_HOT_INLINE int32_t codeword(const int32_t *slots) { return quick<false>(slots); }
    // read_codeword: the book's entry, leaf ranks mapped to entries.
    ORV_HOT_INLINE int32_t value(const CodebookRecord *book) {
        const int32_t leaf = codeword(codebook_slots(book));
        return (leaf >= 0 && book->leaf_entries) ? book->leaf_entries[leaf] : leaf;
    }
    // read_entry: a failed codeword with packet bytes left is a bad stream.
    ORV_HOT_INLINE int32_t entry(const int32_t *slots) { return quick<true>(slots); }

    // Up to n entries as entry() reads them, each handed to take(e), while the
    // current segment holds a refill's bytes; returns how many. It stops short
    // (nothing taken of it) at a codeword the whole walk must read, for
    // entry() to read. On the 64-bit accumulator only: the refill after every
    // codeword leaves 56 or more bits, so a codeword never waits for bits, and
    // the next one's first-level index is the shifted accumulator's low bits
    // (at most 24: a codeword takes at most 32 of the 56), which the refill's
    // bits (all at 24 and above) leave alone: the refill
    // is off the chain from one lookup to the next, and there is no branch on
    // the bit count. Bits above count_ are then the stream's next bits, not
    // zeros, which the other reads allow (they OR in the same bits).
    // NEAR_END: the same over a segment's last bytes, where the buffer holds
    // a refill's bytes beyond them: the refills take the segment's bytes
    // only, and a codeword longer than the bits left is not taken. The index
    // still needs no refilled bits: a refill that stops short of 56 bits
    // empties the segment, and none come after it.
    template <bool NEAR_END = false, typename Take>
    ORV_HOT_INLINE int32_t entries_ahead(const int32_t *slots, int32_t n, Take &&take) {
        if constexpr (sizeof(BitAccumulator) > 4) {
            const uint32_t mask = codeword_slot::first_mask(slots);
            if (n <= 0 || count_ < 0) return 0;
            if (NEAR_END ? d_->reader.in_end - (pos_ + room_) < REFILL_ROOM : room_ < REFILL_ROOM) return 0;
            BitAccumulator acc = count_ == 0 ? 0u : acc_;
            int32_t count = count_;
            const uint8_t *pos = pos_;
            int32_t room = room_;
            auto fill = [&] {
                BitAccumulator w;
                memcpy(&w, pos, sizeof w);
                int32_t k = (63 - count) >> 3;
                if (NEAR_END) {
                    if (room < REFILL_ROOM) w &= (BitAccumulator{1} << (8 * room)) - 1u;
                    if (k > room) k = room;
                }
                acc |= w << count;
                count = NEAR_END ? count + 8 * k : count | 56;
                pos += k;
                room -= k;
            };
            fill();
            uint32_t index = static_cast<uint32_t>(acc) & mask;
            int32_t i = 0;
            while (i < n) {
                int32_t s = slots[index];
                if (ORV_UNLIKELY(s < 0)) {
                    if (s == CODEBOOK_SLOT_EMPTY) break;
                    uint32_t rest = static_cast<uint32_t>(acc >> codeword_slot::first_bits(slots));
                    do {
                        s = slots[(s & 0x7FFFFFFF) + static_cast<int32_t>(rest & 3u)];
                        rest >>= 2;
                    } while (codeword_slot::is_node(s));
                    if (!codeword_slot::is_leaf(s) || codeword_slot::leaf_length(s) > 32) break;
                }
                if (NEAR_END && codeword_slot::leaf_length(s) > count) break;
                acc = codeword_slot::shift_by_leaf(acc, s);
                count -= codeword_slot::leaf_length(s);
                index = static_cast<uint32_t>(acc) & mask;
                take(codeword_slot::leaf_entry(s));
                ++i;
                if (!NEAR_END && room < REFILL_ROOM) break;
                fill();
            }
            acc_ = acc;
            count_ = count;
            pos_ = pos;
            room_ = room;
            return i;
        } else {
            (void)slots, (void)n, (void)take;
            return 0;
        }
    }

    // The whole walk behind codeword_walk.
    ORV_HOT_INLINE int32_t walk(const int32_t *slots) {
        if (count_ < codeword_slot::first_bits(slots)) {
            if (count_ < 0) return -1;
            if constexpr (codeword_slot::WIDE_LEVELS) {
                refill();
            } else {
                refill_low();
            }
        }
        const int32_t s = slots[acc_ & codeword_slot::first_mask(slots)];
        if (s < 0) return beyond_first_level(slots, s);
        const int L = codeword_slot::leaf_length(s);
        if (L > count_) return beyond_bits(slots);
        acc_ = codeword_slot::shift_by_leaf(acc_, s);
        count_ -= L;
        return codeword_slot::leaf_entry(s);
    }

private:
    template <bool ENTRY>
    ORV_HOT_INLINE int32_t quick(const int32_t *slots) {
        int32_t s;
        int L;
        if (count_ < codeword_slot::first_bits(slots)) {
            if (ORV_UNLIKELY(count_ < 0 || room_ < REFILL_ROOM)) goto whole;
            if constexpr (codeword_slot::WIDE_LEVELS) {
                refill_wide();
            } else {
                refill_low();
            }
        }
        // The first level's bits are held now.
        s = slots[acc_ & codeword_slot::first_mask(slots)];
        // Most codewords resolve in the first level: that path falls through.
        // Its leaves are no longer than its bits, so they are all held.
        if (ORV_UNLIKELY(s < 0)) {
            if (s == CODEBOOK_SLOT_EMPTY) goto whole;
            if (count_ <= 24) {
                if (room_ < REFILL_ROOM) goto whole;
                refill();
            }
            s = node_leaf(slots, s);
            if (!codeword_slot::is_leaf(s)) goto whole;
            L = codeword_slot::leaf_length(s);
            if (L > count_) goto whole;
            acc_ = consumed(L);
        } else {
            L = codeword_slot::leaf_length(s);
            acc_ = codeword_slot::shift_by_leaf(acc_, s);
        }
        count_ -= L;
        return codeword_slot::leaf_entry(s);
    whole:
        store();
        s = ENTRY ? entry_walk(d_, slots) : codeword_walk(d_, slots);
        load();
        return s;
    }
    // Below a first-level node, two bits a level: the leaf, or an empty slot.
    ORV_HOT_INLINE int32_t node_leaf(const int32_t *slots, int32_t s) const {
        uint32_t rest = static_cast<uint32_t>(acc_ >> codeword_slot::first_bits(slots));
        do {
            s = slots[(s & 0x7FFFFFFF) + static_cast<int32_t>(rest & 3u)];
            rest >>= 2;
        } while (codeword_slot::is_node(s));
        return s;
    }
    // acc_ less its first L bits, 1 <= L <= 32, L <= count_.
    ORV_HOT_INLINE BitAccumulator consumed(int L) const {
        if constexpr (sizeof(BitAccumulator) > 4) {
            return acc_ >> (L & 63);
        } else {
            return L < 32 ? acc_ >> (L & 31) : 0;
        }
    }
    ORV_HOT_INLINE int32_t take_leaf(const int32_t *slots, int32_t s, int L) {
        if (L > count_) return beyond_bits(slots);
        acc_ = consumed(L);
        count_ -= L;
        return codeword_slot::leaf_entry(s);
    }
    // A first-level slot that is a node reference or empty; -1 for no codeword.
    ORV_HOT_INLINE int32_t beyond_first_level(const int32_t *slots, int32_t s) {
        if (s != CODEBOOK_SLOT_EMPTY) {
            if (count_ <= 24) refill();
            s = node_leaf(slots, s);
        } else {
            s = single_entry_leaf(slots, static_cast<uint32_t>(acc_));
        }
        if (!codeword_slot::is_leaf(s)) return -1;
        return take_leaf(slots, s, codeword_slot::leaf_length(s));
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
    // Codewords longer than the bits the quick walk could see, from the
    // reader's own state.
    static int32_t read_codeword_slow(VorbisDecoder *d, const int32_t *slots);
    // The leaf for an empty first-level slot at acc's low byte: a
    // single-entry book's, or a non-leaf for none. (Such a book's longest
    // codeword is 1 bit: its first level is 8 bits.)
    static int32_t single_entry_leaf(const int32_t *slots, uint32_t acc);
};

#endif
