// Codeword decoding through a book's slot lookup, and the four vector routines
// that add code vectors to residue output, with the end-of-data rule.
#include "codebook_decode.h"

#include <string.h>

#include "../transport/ogg_reader.h"

namespace {

constexpr uint32_t LEAF_ENTRY_MASK = 0x03FFFFFFu;

inline bool is_leaf(int32_t s) { return s >= 0; }
// A leaf's 5 length bits hold 1 .. 31; the value 0 stands for 32.
inline int leaf_length(int32_t s) {
    const int L = static_cast<int>(static_cast<uint32_t>(s) >> 26);
    return L ? L : 32;
}
inline bool is_node(int32_t s) { return s < 0 && s != CODEBOOK_SLOT_EMPTY; }

// Codewords longer than the bits the quick walk could see: walk again, taking
// the bits level by level so the refills keep up with the code's length.
int32_t read_codeword_slow(VorbisDecoder *d, const int32_t *slots) {
    int32_t s = slots[d->bit_acc & 0xFFu];
    d->bit_acc >>= 8;
    d->bit_count -= 8;
    int consumed = 8;
    while (is_node(s)) {
        if (d->bit_count < 2) refill_bits(d);
        const int32_t next = slots[(s & 0x7FFFFFFF) + static_cast<int32_t>(d->bit_acc & 3u)];
        int take = 2;
        if (is_leaf(next)) {
            take = leaf_length(next) - consumed;
            if (take < 1 || take > 2) return -1;
        }
        d->bit_acc >>= take;
        d->bit_count -= take;
        consumed += take;
        s = next;
    }
    if (!is_leaf(s) || d->bit_count < 0) {
        d->bit_count = 0;
        return -1;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(s) & LEAF_ENTRY_MASK);
}

inline int32_t read_entry(VorbisDecoder *d, const CodebookRecord *book) {
    const int32_t e = read_codeword(d, book);
    if (e < 0 && packet_has_data(d)) d->last_error = VD_ERR_BAD_STREAM;
    return e;
}

inline bool vector_book_usable(VorbisDecoder *d, const CodebookRecord *book) {
    if (book->codebook_lookup_type == 0 || book->codebook_dimensions <= 0 || !book->vector_values) {
        d->last_error = VD_ERR_BAD_STREAM;
        return false;
    }
    return true;
}

inline const float *vector_of(const CodebookRecord *book, int32_t entry) {
    return book->vector_values + static_cast<uint32_t>(entry) * static_cast<uint32_t>(book->codebook_dimensions);
}

// The packet reader's state, for reading a stretch of codewords twice. Page
// headers met on the way rewrite the lacing table, so it is kept too.
struct ReaderState {
    const uint8_t *in_pos;
    int32_t at_end;
    int32_t last_error;
    int32_t lacing_count;
    uint8_t lacing[255];
    uint8_t page_header_type;
    uint8_t segment_left;
    int32_t next_lacing;
    int32_t packet_complete;
    int32_t packet_last_lacing;
    uint32_t bit_acc;
    int32_t bit_count;
    int32_t granule_lacing;
    uint32_t granule_for_packet;
};

ReaderState save_reader(const VorbisDecoder *d) {
    ReaderState s;
    s.in_pos = d->in_pos;
    s.at_end = d->at_end;
    s.last_error = d->last_error;
    s.lacing_count = d->lacing_count;
    memcpy(s.lacing, d->lacing, sizeof s.lacing);
    s.page_header_type = d->page_header_type;
    s.segment_left = d->segment_left;
    s.next_lacing = d->next_lacing;
    s.packet_complete = d->packet_complete;
    s.packet_last_lacing = d->packet_last_lacing;
    s.bit_acc = d->bit_acc;
    s.bit_count = d->bit_count;
    s.granule_lacing = d->granule_lacing;
    s.granule_for_packet = d->granule_for_packet;
    return s;
}

void restore_reader(VorbisDecoder *d, const ReaderState &s) {
    d->in_pos = s.in_pos;
    d->at_end = s.at_end;
    d->last_error = s.last_error;
    d->lacing_count = s.lacing_count;
    memcpy(d->lacing, s.lacing, sizeof s.lacing);
    d->page_header_type = s.page_header_type;
    d->segment_left = s.segment_left;
    d->next_lacing = s.next_lacing;
    d->packet_complete = s.packet_complete;
    d->packet_last_lacing = s.packet_last_lacing;
    d->bit_acc = s.bit_acc;
    d->bit_count = s.bit_count;
    d->granule_lacing = s.granule_lacing;
    d->granule_for_packet = s.granule_for_packet;
}

}  // namespace

int32_t read_codeword(VorbisDecoder *d, const CodebookRecord *book) {
    if (d->bit_count < 0) return -1;
    if (d->bit_count < 8) refill_bits(d);
    const int32_t *slots = codebook_slots(book);
    int32_t s = slots[d->bit_acc & 0xFFu];
    if (is_node(s)) {
        if (d->bit_count <= 24) refill_bits(d);
        uint32_t rest = d->bit_acc >> 8;
        do {
            s = slots[(s & 0x7FFFFFFF) + static_cast<int32_t>(rest & 3u)];
            rest >>= 2;
        } while (is_node(s));
    } else if (s == CODEBOOK_SLOT_EMPTY) {
        // A single-entry book gets only the all-zero codeword of length 1;
        // Vorbis I asks decoders to take a 1 bit for it as well.
        // Such a book has a length-1 leaf beside an entirely empty half.
        const int32_t twin = slots[(d->bit_acc & 0xFFu) ^ 1u];
        if (!is_leaf(twin) || (static_cast<uint32_t>(twin) >> 26) != 1u) return -1;
        const uint32_t half = (d->bit_acc & 1u);
        for (uint32_t x = half; x < 256; x += 2)
            if (slots[x] != CODEBOOK_SLOT_EMPTY) return -1;
        s = twin;
    }
    if (!is_leaf(s)) return -1;
    const int L = leaf_length(s);
    if (L > d->bit_count) {
        // The walk saw zeros beyond the valid bits. At the packet's true end
        // the code is cut off; mid-packet a long code only outran the refill.
        if (packet_has_data(d)) return read_codeword_slow(d, slots);
        d->bit_count = 0;
        d->bit_acc = 0;
        return -1;
    }
    d->bit_acc = L < 32 ? d->bit_acc >> L : 0;
    d->bit_count -= L;
    return static_cast<int32_t>(static_cast<uint32_t>(s) & LEAF_ENTRY_MASK);
}

int add_vector_strided(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t step) {
    if (!vector_book_usable(d, book)) return 0;
    const int32_t e = read_entry(d, book);
    if (e < 0) return 0;
    const float *v = vector_of(book, e);
    const int32_t dim = book->codebook_dimensions;
    for (int32_t k = 0; k < dim; ++k) out[k * step] += v[k];
    return 1;
}

int decode_partition_vectors(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t offset, int32_t n,
                             int32_t form) {
    if (!vector_book_usable(d, book)) return 0;
    const int32_t dim = book->codebook_dimensions;
    if (form == 0) {
        const uint64_t un = static_cast<uint32_t>(n);
        // The reciprocal is exact only inside this range; outside it divide.
        const int32_t step = (un * static_cast<uint32_t>(dim) <= (1u << 21) &&
                              un * book->dimensions_reciprocal < (uint64_t{1} << 32))
                                 ? static_cast<int32_t>((static_cast<uint32_t>(n) * book->dimensions_reciprocal) >> 21)
                                 : n / dim;
        // A partition whose codewords run out adds nothing at all, as in the
        // reference decoder: read every codeword before adding any vector.
        float *base = out + offset;
        int32_t entries[64];
        if (step <= 64) {
            for (int32_t i = 0; i < step; ++i)
                if ((entries[i] = read_entry(d, book)) < 0) return 0;
            for (int32_t i = 0; i < step; ++i) {
                const float *v = vector_of(book, entries[i]);
                for (int32_t k = 0; k < dim; ++k) base[i + k * step] += v[k];
            }
            return 1;
        }
        // Longer partitions: a dry run over the codewords, then the real one.
        const ReaderState saved = save_reader(d);
        for (int32_t i = 0; i < step; ++i)
            if (read_entry(d, book) < 0) return 0;
        restore_reader(d, saved);
        for (int32_t i = 0; i < step; ++i)
            if (!add_vector_strided(d, book, base + i, step)) return 0;
        return 1;
    }
    float *base = out + offset;
    for (int32_t p = 0; p < n; p += dim) {
        const int32_t e = read_entry(d, book);
        if (e < 0) return 0;
        const float *v = vector_of(book, e);
        const int32_t count = n - p < dim ? n - p : dim;
        for (int32_t k = 0; k < count; ++k) base[p + k] += v[k];
    }
    return 1;
}

int add_vectors_interleaved(VorbisDecoder *d, const CodebookRecord *book, float *const *outs, int32_t channels,
                            int32_t *channel, int32_t *position, int32_t end, int32_t total) {
    if (!vector_book_usable(d, book)) return 0;
    const int32_t dim = book->codebook_dimensions;
    int32_t c = *channel;
    int32_t p = *position;
    if (p >= end) return 1;
    while (total > 0) {
        const int32_t e = read_entry(d, book);
        if (e < 0) return 0;
        const float *v = vector_of(book, e);
        for (int32_t k = 0; k < dim; ++k) {
            if (outs[c]) outs[c][p] += v[k];
            if (++c == channels) {
                c = 0;
                if (++p >= end) {
                    *channel = c;
                    *position = p;
                    return 1;
                }
            }
        }
        total -= dim;
    }
    *channel = c;
    *position = p;
    return 1;
}

int add_vectors_contiguous(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t start, int32_t end,
                           int32_t total) {
    if (!vector_book_usable(d, book)) return 0;
    const int32_t dim = book->codebook_dimensions;
    int32_t p = start;
    if (p >= end) return 1;
    while (total > 0) {
        const int32_t e = read_entry(d, book);
        if (e < 0) return 0;
        const float *v = vector_of(book, e);
        for (int32_t k = 0; k < dim; ++k) {
            out[p] += v[k];
            if (++p >= end) return 1;
        }
        total -= dim;
    }
    return 1;
}
