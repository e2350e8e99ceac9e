// The packet reader's bit state held in locals across a loop of reads, so a
// decode chain keeps it in registers, and its refill from the current segment.
#ifndef ORV_OGG_BIT_CURSOR_H
#define ORV_OGG_BIT_CURSOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "../record/decoder.h"
#include "ogg_reader.h"

// Loops of codeword reads want the cursor inlined into them, with its state in
// registers; the loops themselves stay out of line, so only their own values
// compete for those registers.
#if defined(__GNUC__)
#define ORV_HOT_INLINE inline __attribute__((always_inline))
#define ORV_OUT_OF_LINE __attribute__((noinline))
#define ORV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define ORV_HOT_INLINE inline
#define ORV_OUT_OF_LINE
#define ORV_UNLIKELY(x) (x)
#endif

// The cursor's accumulator: 64 bits on x86-64, where a refill then takes
// seven bytes and comes about half as often, 32 bits elsewhere. The bits read
// are the same either way.
#if defined(__x86_64__) || defined(_M_X64)
using BitAccumulator = uint64_t;
#else
using BitAccumulator = uint32_t;
#endif

// The cursor takes bytes of the current segment itself; anything beyond them
// goes through refill_bits with the state written back first. The destructor
// writes the state back; bits beyond the reader's 32 go back to the segment
// as the whole bytes they came from. A cursor may also be lent to a routine
// that reads on from it: the routine's own cursor takes the lender's state
// and hands it back at the end, so a run of routines shares one state and
// the reader is written once. While lent, nothing reads the reader itself.
// A reader built on it adds the reads.
class BitCursor {
public:
    ORV_HOT_INLINE explicit BitCursor(VorbisDecoder *d) : d_(d), lender_(nullptr) { load(); }
    ORV_HOT_INLINE explicit BitCursor(BitCursor &lender)
        : d_(lender.d_), lender_(&lender), acc_(lender.acc_), count_(lender.count_), pos_(lender.pos_),
          room_(lender.room_) {}
    ORV_HOT_INLINE ~BitCursor() {
        if (lender_) {
            lender_->acc_ = acc_;
            lender_->count_ = count_;
            lender_->pos_ = pos_;
            lender_->room_ = room_;
        } else {
            store();
        }
    }
    BitCursor(const BitCursor &) = delete;
    BitCursor &operator=(const BitCursor &) = delete;
    VorbisDecoder *decoder() const { return d_; }

    // Bytes of the current segment a refill needs ahead to take them itself.
    static constexpr int32_t REFILL_ROOM = static_cast<int32_t>(sizeof(BitAccumulator));

protected:
    ORV_HOT_INLINE void load() {
        acc_ = d_->reader.bit_acc;
        count_ = d_->reader.bit_count;
        pos_ = d_->reader.in_pos;
        const ptrdiff_t in_buffer = d_->reader.in_pos < d_->reader.in_end ? d_->reader.in_end - d_->reader.in_pos : 0;
        room_ = in_buffer < d_->reader.segment_left ? static_cast<int32_t>(in_buffer) : d_->reader.segment_left;
    }
    // The bytes taken since load() all came from the current segment, and
    // more than 32 bits held means the last whole bytes of them are unread.
    ORV_HOT_INLINE void store() const {
        int32_t count = count_;
        const uint8_t *pos = pos_;
        BitAccumulator acc = acc_;
        if constexpr (sizeof(BitAccumulator) > 4) {
            if (count > 32) {
                const int32_t back = (count - 25) >> 3;  // leaves 25 .. 32 bits
                count -= 8 * back;
                pos -= back;
                if (count < 32) acc &= (BitAccumulator{1} << (count & 63)) - 1u;
            }
        }
        d_->reader.bit_acc = static_cast<uint32_t>(acc);
        d_->reader.bit_count = count;
        d_->reader.segment_left = static_cast<uint8_t>(d_->reader.segment_left - (pos - d_->reader.in_pos));
        d_->reader.in_pos = pos;
    }
    // refill_bits: more than 24 bits held after it, unless the packet ends.
    // Bytes of the current segment go in with one load.
    ORV_HOT_INLINE void refill() {
        if (count_ < 0 || count_ > 24) return;
        if (room_ >= REFILL_ROOM) {
            const BitAccumulator acc = count_ == 0 ? 0u : acc_;
            if constexpr (sizeof(BitAccumulator) > 4) {
                const int32_t k = (63 - count_) >> 3;  // bytes the accumulator has room for
                acc_ = acc | (word_ahead() & ((BitAccumulator{1} << (8 * k & 63)) - 1u)) << count_;
                advance(k);
            } else {
                const int32_t k = (32 - count_) >> 3;  // bytes until more than 24 bits are held
                acc_ = acc | (word_ahead() & (0xFFFFFFFFu >> (32 - 8 * k))) << count_;
                advance(k);
            }
            return;
        }
        refill_through_reader();
    }

    // refill for 0 <= count_ < 8, where the codeword reads call it: seven
    // bytes into the 64-bit accumulator; into the 32-bit one three, or four
    // into an empty accumulator.
    ORV_HOT_INLINE void refill_low() {
        if (room_ >= REFILL_ROOM) {
            // Without a branch: whether the accumulator is empty varies codeword by codeword.
            const BitAccumulator empty = count_ == 0 ? 1u : 0u;
            if constexpr (sizeof(BitAccumulator) > 4) {
                acc_ = (acc_ & (empty - 1u)) | (word_ahead() & 0x00FFFFFFFFFFFFFFu) << count_;
                advance(7);
            } else {
                acc_ = (acc_ & (empty - 1u)) | (word_ahead() & (0x00FFFFFFu | (0u - empty) << 24)) << count_;
                advance(3 + static_cast<int32_t>(empty));
            }
            return;
        }
        refill_through_reader();
    }

    // refill for 0 <= count_ < 16 with REFILL_ROOM bytes ahead in the
    // segment, for first levels wider than 8 bits (64-bit accumulator only):
    // whole bytes up to 56 or more bits. The word goes in unmasked: its bits
    // above the count are the stream's next, as the runs leave them.
    ORV_HOT_INLINE void refill_wide() {
        if constexpr (sizeof(BitAccumulator) > 4) {
            // Without a branch: whether the accumulator is empty varies codeword by codeword.
            const BitAccumulator keep = count_ == 0 ? 0u : ~BitAccumulator{0};
            acc_ = (acc_ & keep) | word_ahead() << count_;
            advance((63 - count_) >> 3);
        } else {
            refill_low();
        }
    }

    VorbisDecoder *d_;
    BitCursor *lender_;

private:
    // The REFILL_ROOM bytes at pos_, first in the low bits. The 64-bit
    // accumulator is x86-64's, little-endian: one load.
    ORV_HOT_INLINE BitAccumulator word_ahead() const {
        if constexpr (sizeof(BitAccumulator) > 4) {
            BitAccumulator w;
            memcpy(&w, pos_, sizeof w);
            return w;
        } else {
            return static_cast<uint32_t>(pos_[0]) | static_cast<uint32_t>(pos_[1]) << 8 |
                   static_cast<uint32_t>(pos_[2]) << 16 | static_cast<uint32_t>(pos_[3]) << 24;
        }
    }
    ORV_HOT_INLINE void advance(int32_t k) {
        count_ += 8 * k;
        pos_ += k;
        room_ -= k;
    }
    ORV_HOT_INLINE void refill_through_reader() {
        store();
        refill_bits(d_);
        load();
    }

protected:
    BitAccumulator acc_;
    int32_t count_;
    const uint8_t *pos_;
    int32_t room_;  // bytes of the current segment at pos_ within the buffer
};

#endif
