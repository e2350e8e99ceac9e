// The packet reader's bit state held in locals across a loop of reads, so a
// decode chain keeps it in registers, and its refill from the current segment.
#ifndef ORV_OGG_BIT_CURSOR_H
#define ORV_OGG_BIT_CURSOR_H

#include <stddef.h>
#include <stdint.h>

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

// The cursor refills exactly as refill_bits does; anything beyond the bytes of the
// current segment goes through refill_bits with the state written back first.
// The destructor writes the state back. A reader built on it adds the reads.
class BitCursor {
public:
    ORV_HOT_INLINE explicit BitCursor(VorbisDecoder *d) : d_(d) { load(); }
    ORV_HOT_INLINE ~BitCursor() { store(); }
    BitCursor(const BitCursor &) = delete;
    BitCursor &operator=(const BitCursor &) = delete;

protected:
    ORV_HOT_INLINE void load() {
        acc_ = d_->reader.bit_acc;
        count_ = d_->reader.bit_count;
        pos_ = d_->reader.in_pos;
        const ptrdiff_t in_buffer = d_->reader.in_pos < d_->reader.in_end ? d_->reader.in_end - d_->reader.in_pos : 0;
        room_ = in_buffer < d_->reader.segment_left ? static_cast<int32_t>(in_buffer) : d_->reader.segment_left;
    }
    // The bytes taken since load() all came from the current segment.
    ORV_HOT_INLINE void store() const {
        d_->reader.bit_acc = acc_;
        d_->reader.bit_count = count_;
        d_->reader.segment_left = static_cast<uint8_t>(d_->reader.segment_left - (pos_ - d_->reader.in_pos));
        d_->reader.in_pos = pos_;
    }
    // refill_bits. While four bytes of the current segment lie ahead, the ones
    // it would fetch go in with one load.
    ORV_HOT_INLINE void refill() {
        if (count_ < 0 || count_ > 24) return;
        if (room_ >= 4) {
            const int32_t k = (32 - count_) >> 3;  // bytes until more than 24 bits are held
            const uint32_t acc = count_ == 0 ? 0u : acc_;
            acc_ = acc | (word_ahead() & (0xFFFFFFFFu >> (32 - 8 * k))) << count_;
            advance(k);
            return;
        }
        refill_through_reader();
    }

    // refill for 0 <= count_ < 8, where the codeword reads call it: the same
    // bytes, three of them, or four into an empty accumulator.
    ORV_HOT_INLINE void refill_low() {
        if (room_ >= 4) {
            // Without a branch: whether the accumulator is empty varies codeword by codeword.
            const uint32_t empty = count_ == 0 ? 1u : 0u;
            acc_ = (acc_ & (empty - 1u)) | (word_ahead() & (0x00FFFFFFu | (0u - empty) << 24)) << count_;
            advance(3 + static_cast<int32_t>(empty));
            return;
        }
        refill_through_reader();
    }

    VorbisDecoder *d_;

private:
    // The four bytes at pos_, first in the low bits; room_ >= 4.
    ORV_HOT_INLINE uint32_t word_ahead() const {
        return static_cast<uint32_t>(pos_[0]) | static_cast<uint32_t>(pos_[1]) << 8 |
               static_cast<uint32_t>(pos_[2]) << 16 | static_cast<uint32_t>(pos_[3]) << 24;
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
    uint32_t acc_;
    int32_t count_;
    const uint8_t *pos_;
    int32_t room_;  // bytes of the current segment at pos_ within the buffer
};

#endif
