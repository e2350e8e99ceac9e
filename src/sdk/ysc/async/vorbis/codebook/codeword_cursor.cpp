// The codeword cursor's slow path: codewords the quick walk could not finish
// within the bits it held.
#include "codeword_cursor.h"

using namespace codeword_slot;

// Codewords longer than the bits the quick walk could see: walk again, taking
// the bits level by level so the refills keep up with the code's length.
int32_t read_codeword_slow(VorbisDecoder *d, const int32_t *slots) {
    int32_t s = slots[d->reader.bit_acc & 0xFFu];
    d->reader.bit_acc >>= 8;
    d->reader.bit_count -= 8;
    int consumed = 8;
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
