// Codebook headers: parsing, codeword assignment into the slot lookup, vector
// precomputation, and the probe's byte count of the same walk.
#include "codebook.h"

#include <math.h>
#include <string.h>

#include "../record/host_memory.h"
#include "../ogg/ogg_reader.h"
#include "../ogg/bit_cursor.h"

uint32_t fixed_reciprocal(uint32_t a) {
    if (a == 0) return 0;
    return 0x200000u / a + ((a & (a - 1)) != 0 ? 1u : 0u);
}

float float32_unpack(uint32_t x) {
    const double mantissa = static_cast<double>(x & 0x1FFFFFu);
    const int exponent = static_cast<int>((x >> 21) & 0x3FFu);
    double v = ldexp(mantissa, exponent - 788);  // exact: 21-bit mantissa
    if (x & 0x80000000u) v = -v;
    if (v >= 0x1p128) return HUGE_VALF;  // beyond float range: IEEE overflow, without the UB cast
    if (v <= -0x1p128) return -HUGE_VALF;
    return static_cast<float>(v);
}

// r^dims saturated above `limit`.
static uint64_t power_capped(uint64_t r, int32_t dims, uint64_t limit) {
    uint64_t p = 1;
    for (int32_t i = 0; i < dims; ++i) {
        p *= r;
        if (p > limit) return limit + 1;
    }
    return p;
}

// Greatest r with r^dims <= entries. A floating estimate, then corrected
// with exact integer powers so that no C runtime's exp/log can change it.
int32_t lookup1_values(int32_t entries, int32_t dimensions) {
    if (entries <= 0 || dimensions <= 0) return 0;
    const uint64_t e = static_cast<uint64_t>(entries);
    double est = floor(exp(log(static_cast<double>(entries)) / dimensions));
    if (!(est >= 1.0)) est = 1.0;
    if (est > static_cast<double>(entries)) est = static_cast<double>(entries);
    uint64_t r = static_cast<uint64_t>(est);
    while (r > 1 && power_capped(r, dimensions, e) > e) --r;
    while (power_capped(r + 1, dimensions, e) <= e) ++r;
    return static_cast<int32_t>(r);
}

namespace {

// The first level's bits for a book with this header, given the code's mass
// past 8 bits. Nodes below the wider level are then those from depth 10 on
// of the 8-bit one, which is what CodewordAssigner counts.
static_assert(VD_FIRST_LEVEL_BITS == 10 || VD_FIRST_LEVEL_BITS == 8, "nodes for depths 8 and up, less those of depth 8");
inline int first_level_bits(const CodebookRecord &h, uint64_t long_mass) {
    return h.codebook_lookup_type != 0 && long_mass > VD_WIDE_LEVEL_MASS ? VD_FIRST_LEVEL_BITS : 8;
}

inline void host_free(void *p) {
    if (p) ZOR_mem_free_lock(p);
}

// Counts, for the Vorbis I codeword assignment, whether the lengths fit and
// the lookup nodes their codewords will need, without placing codewords. The
// free subtrees left by the assignment are always the binary digits of the
// free space: taking a codeword of length L from the deepest free subtree at
// depth z <= L leaves free the right siblings at depths z + 1 .. L, which is
// the space less 2^-L written out. So the deepest free depth is read off the
// space's digits and one subtraction updates it, with no branch on the data.
struct CodewordAssigner {
    uint64_t free_space = uint64_t{1} << 32;  // in depth-32 leaves: bit 32 - y is a free subtree at depth y
    // At most 12 a codeword, 2^24 codewords: 32 bits hold them.
    uint32_t nodes = 0;
    uint32_t shallow_nodes = 0;  // of those, the nodes for depth 8

    // A node serves depths d + 1 and d + 2 for even d >= 8 (or from the
    // first level's bits, when wider): one per distinct
    // depth-d prefix of a codeword longer than d. Prefixes shallower than z
    // lie above space already used, so theirs exist; those from depth z down
    // are new. m codewords in a row from one free subtree have 1 + (m - 1) /
    // 2^(L - d) distinct depth-d prefixes.
    void add_nodes(int z, int L, uint64_t last) {
        const int from = z < 8 ? 8 : z + (z & 1);
        if (from >= L) return;
        nodes += static_cast<uint32_t>((L - 1 - from) / 2 + 1);
        if (last != 0)
            for (int d = from; d < L; d += 2) nodes += static_cast<uint32_t>(last >> (L - d));
        if (from < VD_FIRST_LEVEL_BITS) shallow_nodes += static_cast<uint32_t>(1 + (last >> (L - from)));
    }

    // Assigns `count` codewords of length L in a row, exactly as `count`
    // one-by-one assignments would, but per free subtree rather than per
    // codeword: a header of a few bytes can ask for 2^24 of them. Returns
    // false when the lengths over-specify the code.
    bool assign_run(int L, uint64_t count) {
        const int shift = 32 - L;
        while (count > 0) {
            const uint64_t fits = free_space >> shift;
            if (fits == 0) return false;
            const int z = L - __builtin_ctzll(fits);
            const uint64_t room = uint64_t{1} << (L - z);
            const uint64_t m = count < room ? count : room;
            add_nodes(z, L, m - 1);
            free_space -= m << shift;
            count -= m;
        }
        return true;
    }
    // The slots of a lookup whose first level takes first_bits bits: 8, or
    // VD_FIRST_LEVEL_BITS, leaving the nodes for depths from there.
    uint64_t slot_count(int first_bits) const {
        return (uint64_t{1} << first_bits) + 4 * uint64_t{first_bits > 8 ? nodes - shallow_nodes : nodes};
    }
};

// read_bits and refill_bits over the bit cursor, for the per-entry fields of
// the codeword lengths: the accumulator stays in registers across entries.
class LengthBits : public BitCursor {
public:
    explicit LengthBits(VorbisDecoder *d) : BitCursor(d) {}
    bool exhausted() const { return count_ < 0; }
    // refill_bits while fewer than n bits are held.
    void top_up(int n) {
        if (count_ < n) refill();
    }
    // read_bits(d, n), 1 <= n <= 24.
    uint32_t take(int n) {
        if (count_ >= n) {
            const uint32_t v = static_cast<uint32_t>(acc_) & ((1u << n) - 1u);
            acc_ >>= n;
            count_ -= n;
            return v;
        }
        store();
        const uint32_t v = read_bits(d_, n);
        load();
        return v;
    }
    // The run of 0 bits the accumulator holds at its low end, at most `most`
    // of them, taken; 0 when the next bit is 1 or none is held.
    int zero_run(int32_t most) {
        if (count_ <= 0 || (acc_ & 1u) != 0) return 0;
        constexpr int width = 8 * static_cast<int>(sizeof(BitAccumulator));
        const BitAccumulator held = count_ < width ? acc_ & ((BitAccumulator{1} << count_) - 1u) : acc_;
        int zeros = held ? __builtin_ctzll(held) : count_;
        if (zeros > most) zeros = most;
        acc_ = zeros < width ? acc_ >> zeros : 0u;
        count_ -= zeros;
        return zeros;
    }
};

// Reads the codeword lengths of a book into `lengths` (when given), counts the
// entries given a codeword into *used, sums the code's mass past 8 bits
// into *long_mass (2^(32 - L) for each length L > 8) and, with an assigner,
// counts the nodes. 0 with last_error set on a rejected header.
// Without one the lengths are checked by the lookup build that follows.
int read_codeword_lengths(VorbisDecoder *d, int32_t entries, uint8_t *lengths, CodewordAssigner *assigner,
                          uint32_t *used, uint64_t *long_mass) {
    *used = 0;
    *long_mass = 0;
    const bool ordered = read_bits(d, 1) != 0;
    const bool sparse = ordered ? false : read_bits(d, 1) != 0;
    if (ordered) {
        int current_length = static_cast<int>(read_bits(d, 5)) + 1;
        int32_t current_entry = 0;
        while (current_entry < entries) {
            // Entries remain, so this and every later run would need longer codewords.
            if (current_length > VD_MAX_CODEWORD_LENGTH) {
                fail(d, VD_ERR_BAD_SETUP);
                return 0;
            }
            const int32_t number =
                static_cast<int32_t>(read_bits(d, ilog(static_cast<uint32_t>(entries - current_entry))));
            if (number > entries - current_entry) {
                fail(d, VD_ERR_BAD_SETUP);
                return 0;
            }
            *used += static_cast<uint32_t>(number);
            if (current_length > 8) *long_mass += static_cast<uint64_t>(number) << (32 - current_length);
            if (assigner && !assigner->assign_run(current_length, static_cast<uint64_t>(number))) {
                fail(d, VD_ERR_BAD_SETUP);
                return 0;
            }
            if (lengths && number > 0)
                memset(lengths + current_entry, current_length, static_cast<size_t>(number));
            ++current_length;
            current_entry += number;
        }
        return 1;
    }
    LengthBits bits(d);
    for (int32_t e = 0; e < entries; ++e) {
        // Past the packet's end every field reads 0: a sparse book's remaining
        // entries are all unused (settled at once, not one read per entry);
        // a dense one's are length 1 and over-specify within two entries.
        if (bits.exhausted()) {
            if (sparse) {
                if (lengths) memset(lengths + e, 255, static_cast<size_t>(entries - e));
                break;
            }
            // Three more codewords of length 1 cannot fit beside any others.
            if (entries - e >= 3) {
                fail(d, VD_ERR_BAD_SETUP);
                return 0;
            }
        }
        // An entry takes at most 6 bits: topping the accumulator up here
        // keeps both reads off the reader's slow path.
        bits.top_up(6);
        // A run of unused entries is a run of 0 flag bits: taken together, as
        // many as the accumulator holds (large sparse books are mostly that).
        if (sparse) {
            const int zeros = bits.zero_run(entries - e);
            if (zeros > 0) {
                if (lengths) memset(lengths + e, 255, static_cast<size_t>(zeros));
                e += zeros - 1;
                continue;
            }
            if (bits.take(1) == 0) {
                if (lengths) lengths[e] = 255;
                continue;
            }
        }
        const uint32_t field = bits.take(5);
        *long_mass += uint64_t{field > 7} << (31 - field);
        const int L = static_cast<int>(field) + 1;
        if (L > VD_MAX_CODEWORD_LENGTH || (assigner && !assigner->assign_run(L, 1))) {
            fail(d, VD_ERR_BAD_SETUP);
            return 0;
        }
        ++*used;
        if (lengths) lengths[e] = static_cast<uint8_t>(L);
    }
    return 1;
}

inline float unpack_value(uint16_t m, float delta, float minimum) {
    const float product = static_cast<float>(m) * delta;
    return product + minimum;
}

constexpr size_t ODOMETER_DIMS = 16;  // books wider than this divide for every value

// Lookup type 1: value k of entry e is mult[(e / lv^k) mod lv]. The digits of
// the previous entry are carried forward (entries come in increasing order)
// rather than divided out again, a division chain per vector being most of
// the setup time of large books; a step of lv or more starts over by division.
void lookup1_vector_values(const CodebookRecord *h, const uint16_t *mult, float *vv, size_t vectors) {
    const size_t dims = static_cast<size_t>(h->codebook_dimensions);
    const uint32_t lv = static_cast<uint32_t>(h->codebook_lookup_values);
    const float delta = h->codebook_delta_value, minimum = h->codebook_minimum_value;
    uint32_t digit[ODOMETER_DIMS];
    bool carried = false;
    uint32_t at = 0;
    for (size_t r = 0; r < vectors && lv > 0; ++r) {
        const uint32_t e = h->leaf_entries ? static_cast<uint32_t>(h->leaf_entries[r]) : static_cast<uint32_t>(r);
        float *out = vv + r * dims;
        if (carried && e > at && e - at < lv) {
            digit[0] += e - at;
            if (digit[0] >= lv) {
                digit[0] -= lv;
                // The top digit wraps: it is taken mod lv as well.
                for (size_t k = 1; k < dims; ++k) {
                    if (++digit[k] < lv) break;
                    digit[k] = 0;
                }
            }
            for (size_t k = 0; k < dims; ++k) out[k] = unpack_value(mult[digit[k]], delta, minimum);
        } else {
            uint32_t rest = e;
            for (size_t k = 0; k < dims; ++k) {
                const uint32_t next = rest / lv;
                const uint32_t m = rest - next * lv;
                if (k < ODOMETER_DIMS) digit[k] = m;
                out[k] = unpack_value(mult[m], delta, minimum);
                rest = next;
            }
            carried = dims <= ODOMETER_DIMS;
        }
        at = e;
    }
}

// `vectors` stored vectors; for lookup type 1, vector r is that of entry
// leaf_entries[r] (entry r when there is no such table).
void build_vector_values(CodebookRecord *h, const uint16_t *mult, float *vv, size_t vectors) {
    const size_t dims = static_cast<size_t>(h->codebook_dimensions);
    if (h->codebook_lookup_type == 1) {
        lookup1_vector_values(h, mult, vv, vectors);
        h->codebook_lookup_type = 2;
    } else {
        const size_t n = static_cast<size_t>(h->codebook_lookup_values);
        for (size_t i = 0; i < n; ++i)
            vv[i] = unpack_value(mult[i], h->codebook_delta_value, h->codebook_minimum_value);
    }
    if (h->codebook_sequence_p) {
        for (size_t e = 0; e < vectors; ++e)
            for (size_t k = 1; k < dims; ++k) vv[e * dims + k] += vv[e * dims + k - 1];
        h->codebook_sequence_p = 0;
    }
}

// An empty array needs no memory (and the host allocator may refuse 0 bytes).
template <typename T>
bool take(VorbisDecoder *d, uint32_t bytes, T **p) {
    *p = nullptr;
    if (bytes == 0) return true;
    *p = static_cast<T *>(arena_alloc(d, bytes));
    if (*p) return true;
    d->last_error = VD_ERR_OUT_OF_MEMORY;
    return false;
}

inline bool too_big(uint64_t bytes) { return bytes > VD_MAX_BYTES_NEEDED; }

// What a book's walk takes on the way; host mode frees what is left of it at the end.
struct WalkBuffers {
    uint8_t *lengths = nullptr;
    uint16_t *mult = nullptr;
    float *vv = nullptr;
    int32_t *ranks = nullptr;
};

// The sync pattern, the dimensions and the entry count.
int read_book_header(VorbisDecoder *d, CodebookRecord *h, CodebookShape *shape) {
    static const uint8_t sync[3] = {0x42, 0x43, 0x56};
    for (int i = 0; i < 3; ++i) {
        if (read_bits(d, 8) != sync[i]) return fail(d, VD_ERR_BAD_SETUP);
    }
    memset(static_cast<void *>(h), 0, sizeof *h);
    h->codebook_dimensions = static_cast<int32_t>(read_bits(d, 16));
    h->dimensions_reciprocal = fixed_reciprocal(static_cast<uint32_t>(h->codebook_dimensions));
    h->codebook_entries = static_cast<int32_t>(read_bits(d, 24));
    if (shape) {
        shape->entries = h->codebook_entries;
        shape->dimensions = h->codebook_dimensions;
    }
    return 1;
}

// The multiplicands of a lookup: past the packet's end the rest read as 0 and
// need not be walked. mult may be null (probe mode) to skip them.
void read_multiplicands(VorbisDecoder *d, const CodebookRecord &h, uint16_t *mult) {
    const uint32_t lv = static_cast<uint32_t>(h.codebook_lookup_values);
    uint32_t i = 0;
    for (; i < lv && d->reader.bit_count >= 0; ++i) {
        if (d->reader.bit_count < h.codebook_value_bits) refill_bits(d);
        const uint32_t v = read_bits(d, h.codebook_value_bits);
        if (mult) mult[i] = static_cast<uint16_t>(v);
    }
    if (mult && i < lv) memset(mult + i, 0, 2u * (lv - i));
}

// The lookup type and its fields up to the value table; sets *ranked for a
// lookup type 1 book that keeps only the vectors of its used entries.
int read_lookup_header(VorbisDecoder *d, CodebookRecord *h, uint32_t used, bool *ranked) {
    *ranked = false;
    h->codebook_lookup_type = static_cast<uint8_t>(read_bits(d, 4));
    if (h->codebook_lookup_type > 2) return fail(d, VD_ERR_BAD_SETUP);
    if (h->codebook_lookup_type == 0) return 1;
    const uint32_t entries = static_cast<uint32_t>(h->codebook_entries);
    h->codebook_minimum_value = float32_unpack(read_bits(d, 32));
    h->codebook_delta_value = float32_unpack(read_bits(d, 32));
    h->codebook_value_bits = static_cast<uint8_t>(read_bits(d, 4) + 1);
    h->codebook_sequence_p = static_cast<uint8_t>(read_bits(d, 1));
    *ranked = h->codebook_lookup_type == 1 && used < entries;
    const uint64_t vectors = *ranked ? used : entries;
    const uint64_t vector_bytes = 4ull * vectors * static_cast<uint64_t>(h->codebook_dimensions);
    if (too_big(vector_bytes)) return fail(d, VD_ERR_BAD_SETUP);
    h->codebook_lookup_values = h->codebook_lookup_type == 1
                                    ? lookup1_values(h->codebook_entries, h->codebook_dimensions)
                                    : static_cast<int32_t>(vector_bytes / 4);  // type 2 keeps every vector
    return 1;
}

// With a lookup, its value table and the vectors built from it (counted in
// probe mode).
int read_lookup_values(VorbisDecoder *d, CodebookRecord *h, uint32_t used, bool ranked, uint64_t *tally,
                       WalkBuffers *b) {
    if (h->codebook_lookup_type == 0) return 1;
    const uint32_t entries = static_cast<uint32_t>(h->codebook_entries);
    const uint32_t vectors = ranked ? used : entries;
    const uint32_t vector_bytes = 4u * vectors * static_cast<uint32_t>(h->codebook_dimensions);
    const uint32_t rank_bytes = ranked ? 4u * vectors : 0u;
    const uint32_t lv = static_cast<uint32_t>(h->codebook_lookup_values);
    if (tally) {
        *tally += arena_round(2 * lv) + arena_round(rank_bytes) + arena_round(vector_bytes);
        read_multiplicands(d, *h, nullptr);
        return 1;
    }
    if (!take(d, 2 * lv, &b->mult)) return 0;
    read_multiplicands(d, *h, b->mult);
    if (ranked) {
        if (!take(d, rank_bytes, &b->ranks)) return 0;
        int32_t r = 0;
        for (uint32_t e = 0; e < entries; ++e)
            if (b->lengths[e] != 255) b->ranks[r++] = static_cast<int32_t>(e);
        h->leaf_entries = b->ranks;
    }
    if (!take(d, vector_bytes, &b->vv)) return 0;
    build_vector_values(h, b->mult, b->vv, vectors);
    h->vector_values = b->vv;
    return 1;
}

// The lookup built where the record will go, without replaying the codeword
// assignment first to size it: at the arena's top (whose room the probe
// fixed), or in host mode in the scratch area, then copied to a record of the
// size found. When that does not fit or the lengths are rejected, the
// assignment is replayed to size the record exactly and to tell a bad header
// from a lack of memory.
CodebookRecord *build_book(VorbisDecoder *d, const CodebookRecord &h, const uint8_t *lengths, bool ranked,
                           int first_bits, CodebookRecord *scratch) {
    const int32_t entries = h.codebook_entries;
    if (d->arena_base) {
        const uint32_t room = d->arena_size - d->arena_used;
        if (room >= codebook_record_bytes(256)) {
            CodebookRecord *top = reinterpret_cast<CodebookRecord *>(d->arena_base + d->arena_used);
            const uint32_t capacity = (room - static_cast<uint32_t>(sizeof(CodebookRecord))) / 4;
            if (build_codeword_lookup(top, lengths, entries, capacity, ranked, first_bits)) {
                const uint32_t bytes = codebook_record_bytes(top->slot_count);
                if (too_big(bytes)) return fail(d, VD_ERR_BAD_SETUP), nullptr;
                arena_alloc(d, bytes);  // fits: the build stayed within the room
                return top;
            }
        }
    } else if (scratch && build_codeword_lookup(scratch, lengths, entries, VD_CODEBOOK_SCRATCH_SLOTS, ranked, first_bits)) {
        const uint32_t bytes = codebook_record_bytes(scratch->slot_count);
        if (too_big(bytes)) return fail(d, VD_ERR_BAD_SETUP), nullptr;
        CodebookRecord *rec = static_cast<CodebookRecord *>(arena_alloc(d, bytes));
        if (!rec) return fail(d, VD_ERR_OUT_OF_MEMORY), nullptr;
        memcpy(static_cast<void *>(rec), scratch, bytes);
        return rec;
    }
    CodewordAssigner assigner;
    for (int32_t e = 0; e < entries; ++e)
        if (lengths[e] != 255 && !assigner.assign_run(lengths[e], 1)) return fail(d, VD_ERR_BAD_SETUP), nullptr;
    const uint64_t record_bytes = sizeof(CodebookRecord) + 4 * assigner.slot_count(first_bits);
    if (too_big(record_bytes)) return fail(d, VD_ERR_BAD_SETUP), nullptr;
    const uint32_t slots = static_cast<uint32_t>(assigner.slot_count(first_bits));
    CodebookRecord *rec = static_cast<CodebookRecord *>(arena_alloc(d, static_cast<uint32_t>(record_bytes)));
    if (!rec) return fail(d, VD_ERR_OUT_OF_MEMORY), nullptr;
    if (!build_codeword_lookup(rec, lengths, entries, slots, ranked, first_bits) || rec->slot_count != slots) {
        // Unreachable: the count above replayed the same assignment.
        if (!d->arena_base) host_free(rec);
        return fail(d, VD_ERR_BAD_SETUP), nullptr;
    }
    return rec;
}

// The one walk behind parse_codebook and probe_codebook. Probe mode (tally
// given) reads every field and adds up sizes, replaying the codeword
// assignment for the lookup's size; build mode allocates and fills.
int codebook_walk(VorbisDecoder *d, CodebookRecord *scratch, uint64_t *tally, CodebookShape *shape,
                  CodebookRecord **out) {
    CodebookRecord h;
    if (!read_book_header(d, &h, shape)) return 0;
    const bool host_mode = tally == nullptr && d->arena_base == nullptr;
    const uint32_t entries = static_cast<uint32_t>(h.codebook_entries);
    WalkBuffers b;
    CodewordAssigner assigner;
    uint32_t used = 0;
    uint64_t long_mass = 0;
    bool ranked = false;
    if (tally) {
        *tally += arena_round(entries);
    } else {
        if (!take(d, entries, &b.lengths)) return 0;
    }
    int ok = read_codeword_lengths(d, h.codebook_entries, b.lengths, tally ? &assigner : nullptr, &used, &long_mass) &&
             read_lookup_header(d, &h, used, &ranked);
    const int first_bits = first_level_bits(h, long_mass);
    if (ok && tally) {
        const uint64_t record_bytes = sizeof(CodebookRecord) + 4 * assigner.slot_count(first_bits);
        if (too_big(record_bytes)) {
            ok = fail(d, VD_ERR_BAD_SETUP);
        } else {
            *tally += arena_round(static_cast<uint32_t>(record_bytes));
            ok = read_lookup_values(d, &h, used, ranked, tally, &b);
        }
    } else if (ok) {
        CodebookRecord *rec = build_book(d, h, b.lengths, ranked, first_bits, scratch);
        ok = rec != nullptr && read_lookup_values(d, &h, used, ranked, nullptr, &b);
        if (ok) {
            h.slot_count = rec->slot_count;
            h.first_mask = rec->first_mask;
            h.first_bits = rec->first_bits;
            *rec = h;
            *out = rec;
            b.vv = nullptr;  // owned by the record now
            b.ranks = nullptr;
        } else if (rec && host_mode) {
            host_free(rec);
        }
    }
    if (host_mode) {
        host_free(b.lengths);
        host_free(b.mult);
        host_free(b.vv);
        host_free(b.ranks);
    }
    return ok;
}

}  // namespace

int build_codeword_lookup(CodebookRecord *book, const uint8_t *lengths, int32_t entries, uint32_t slot_capacity,
                          bool leaf_ranks, int first_bits) {
    const int W = first_bits;
    const uint32_t first = 1u << W;
    if (slot_capacity < first) return 0;
    int32_t *slots = codebook_slots(book);
    book->slot_count = first;
    book->first_mask = first - 1u;
    book->first_bits = W;
    for (uint32_t i = 0; i < first; ++i) slots[i] = CODEBOOK_SLOT_EMPTY;
    // Follows the slot at `idx`, appending an empty node there if it has none.
    auto descend = [&](uint32_t idx, uint32_t *cur) -> bool {
        if (slots[idx] == CODEBOOK_SLOT_EMPTY) {
            if (book->slot_count > slot_capacity || slot_capacity - book->slot_count < 4) return false;
            const uint32_t node = book->slot_count;
            book->slot_count += 4;
            for (int i = 0; i < 4; ++i) slots[node + static_cast<uint32_t>(i)] = CODEBOOK_SLOT_EMPTY;
            slots[idx] = static_cast<int32_t>(0x80000000u + node);
        }
        *cur = static_cast<uint32_t>(slots[idx]) & 0x7FFFFFFFu;
        return true;
    };
    // The free subtrees are the free space's digits, as in CodewordAssigner;
    // free_at[y] is the one at depth y while its digit is set, its bits in
    // reading order (first bit in bit 0), as the lookup takes them. Deeper
    // than W, a free subtree also keeps the lookup node it hangs from (the one
    // for its prefix of depth W + 2j, which exists: its parent lies on a
    // codeword already entered), so a codeword is entered from there, not the
    // root.
    uint64_t free_space = uint64_t{1} << 32;
    uint32_t free_at[VD_MAX_CODEWORD_LENGTH + 1];
    uint32_t free_node[VD_MAX_CODEWORD_LENGTH + 1];
    uint32_t path[VD_MAX_CODEWORD_LENGTH / 2];  // node j at depth W + 2j on the codeword entered
    free_at[0] = 0;
    int32_t rank = 0;
    for (int32_t e = 0; e < entries; ++e) {
        const int L = lengths[e];
        if (L == 255) continue;
        if (L < 1 || L > VD_MAX_CODEWORD_LENGTH) return 0;
        const uint64_t fits = free_space >> (32 - L);
        if (fits == 0) return 0;
        const int z = L - __builtin_ctzll(fits);
        // The leftmost leaf of the depth-z subtree; the right siblings on its
        // path are what stays free of it.
        const uint32_t code = free_at[z];
        free_space -= uint64_t{1} << (32 - L);
        for (int y = z + 1; y <= L; ++y) free_at[y] = code | (1u << (y - 1));
        const int32_t w = codeword_leaf(L, leaf_ranks ? rank : e);
        ++rank;
        if (L <= W) {
            for (uint32_t x = code; x < first; x += 1u << L) slots[x] = w;
            continue;
        }
        int j;  // `cur` is node j, for the codeword's first W + 2j bits
        uint32_t cur;
        if (z > W) {
            j = (z - 1 - W) >> 1;
            cur = free_node[z];
        } else {
            j = 0;
            if (!descend(code & book->first_mask, &cur)) return 0;
        }
        path[j] = cur;
        int depth = W + 2 * j;
        while (L - depth > 2) {
            if (!descend(cur + ((code >> depth) & 3u), &cur)) return 0;
            depth += 2;
            path[++j] = cur;
        }
        const int remaining = L - depth;
        for (uint32_t t = (code >> depth) & ((1u << remaining) - 1u); t < 4; t += 1u << remaining) slots[cur + t] = w;
        for (int y = z <= W ? W + 1 : z + 1; y <= L; ++y) free_node[y] = path[(y - 1 - W) >> 1];
    }
    return 1;
}

CodebookRecord *parse_codebook(VorbisDecoder *d, CodebookRecord *scratch) {
    CodebookRecord *rec = nullptr;
    return codebook_walk(d, scratch, nullptr, nullptr, &rec) ? rec : nullptr;
}

int probe_codebook(VorbisDecoder *d, uint64_t *bytes, CodebookShape *shape) {
    CodebookRecord *unused = nullptr;
    return codebook_walk(d, nullptr, bytes, shape, &unused);
}
