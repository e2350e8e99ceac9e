// Codeword decoding through a book's slot lookup, and the four vector routines
// that add code vectors to residue output, with the end-of-data rule.
#include "codebook_decode.h"

#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "../dsp/residue_kernels.h"
#include "../ogg/ogg_reader.h"
#include "codeword_cursor.h"

namespace {

inline int32_t read_entry(VorbisDecoder *d, const CodebookRecord *book) {
    CodewordCursor bits(d);
    return bits.entry(codebook_slots(book));
}

inline bool has_vectors(const CodebookRecord *book) {
    return book->codebook_lookup_type != 0 && book->codebook_dimensions > 0 && book->vector_values;
}

inline bool vector_book_usable(VorbisDecoder *d, const CodebookRecord *book) {
    if (!has_vectors(book)) {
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
    s.in_pos = d->reader.in_pos;
    s.at_end = d->reader.at_end;
    s.last_error = d->last_error;
    s.lacing_count = d->reader.lacing_count;
    memcpy(s.lacing, d->reader.lacing, sizeof s.lacing);
    s.page_header_type = d->reader.page_header_type;
    s.segment_left = d->reader.segment_left;
    s.next_lacing = d->reader.next_lacing;
    s.packet_complete = d->reader.packet_complete;
    s.packet_last_lacing = d->reader.packet_last_lacing;
    s.bit_acc = d->reader.bit_acc;
    s.bit_count = d->reader.bit_count;
    s.granule_lacing = d->reader.granule_lacing;
    s.granule_for_packet = d->reader.granule_for_packet;
    return s;
}

void restore_reader(VorbisDecoder *d, const ReaderState &s) {
    d->reader.in_pos = s.in_pos;
    d->reader.at_end = s.at_end;
    d->last_error = s.last_error;
    d->reader.lacing_count = s.lacing_count;
    memcpy(d->reader.lacing, s.lacing, sizeof s.lacing);
    d->reader.page_header_type = s.page_header_type;
    d->reader.segment_left = s.segment_left;
    d->reader.next_lacing = s.next_lacing;
    d->reader.packet_complete = s.packet_complete;
    d->reader.packet_last_lacing = s.packet_last_lacing;
    d->reader.bit_acc = s.bit_acc;
    d->reader.bit_count = s.bit_count;
    d->reader.granule_lacing = s.granule_lacing;
    d->reader.granule_for_packet = s.granule_for_packet;
}

constexpr int32_t ENTRY_RUN = 64;  // codewords read ahead of their vectors

// Up to n entries into e[]; returns how many were read before one failed.
ORV_OUT_OF_LINE int32_t read_entries(VorbisDecoder *d, const int32_t *slots, int32_t *e, int32_t n) {
    CodewordCursor bits(d);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = bits.entry(slots);
        if (v < 0) return i;
        e[i] = v;
    }
    return n;
}

// The vector loops, with the dimension fixed at compile time where the switch
// below has a case for it (DIM > 0; 0 takes it from the book), so the
// per-partition divisions are by constants. One cursor serves the whole
// partition. Vectors before a failed codeword stay added.

// decode_partition_vectors, any form but 0: whole vectors, then a last one cut
// short by the partition's end.
template <int DIM>
ORV_OUT_OF_LINE int partition_vectors(VorbisDecoder *d, const CodebookRecord *book, float *base, int32_t n) {
    const int32_t dim = DIM > 0 ? DIM : book->codebook_dimensions;
    const int32_t *slots = codebook_slots(book);
    const float *vv = book->vector_values;
    CodewordCursor bits(d);
    const int32_t whole = n > 0 ? n / dim : 0;
    float *out = base;
    for (int32_t i = 0; i < whole; ++i, out += dim) {
        const int32_t e = bits.entry(slots);
        if (e < 0) return 0;
        add_vector<DIM>(out, vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim), dim);
    }
    for (int32_t p = whole * dim; p < n; p += dim) {
        const int32_t e = bits.entry(slots);
        if (e < 0) return 0;
        const float *v = vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim);
        const int32_t count = n - p < dim ? n - p : dim;
        for (int32_t k = 0; k < count; ++k) base[p + k] += v[k];
    }
    return 1;
}

// Where run_vectors puts its values: one contiguous vector, or the two
// channels of an interleaved one (position p at frame p / 2 of channel p % 2;
// p and the dimension even, so whole vectors cover whole frames). seek(p)
// sets the place of the next whole vector; add_whole adds one there.
struct ContiguousOut {
    float *out;
    float *at;
    void seek(int32_t p) { at = out + p; }
    template <int DIM>
    ORV_HOT_INLINE void add_whole(const float *v, int32_t dim) {
        add_vector<DIM>(at, v, dim);
        at += dim;
    }
    void add_one(int32_t p, float x) { out[p] += x; }
};

struct StereoOut {
    float *a, *b;
    float *at_a, *at_b;
    void seek(int32_t p) { at_a = a + (p >> 1), at_b = b + (p >> 1); }
    template <int DIM>
    ORV_HOT_INLINE void add_whole(const float *v, int32_t dim) {
        add_vector_split<DIM>(at_a, at_b, v, dim);
        at_a += dim >> 1;
        at_b += dim >> 1;
    }
    void add_one(int32_t p, float x) {
        const int32_t i = p >> 1;
        if (p & 1)
            b[i] += x;
        else
            a[i] += x;
    }
};

// add_vectors_contiguous from p < end on: vectors that end before `end` need
// no test per value.
template <int DIM, typename Out>
ORV_HOT_INLINE int run_vectors(VorbisDecoder *d, const CodebookRecord *book, Out out, int32_t p, int32_t end,
                               int32_t total) {
    const int32_t dim = DIM > 0 ? DIM : book->codebook_dimensions;
    const int32_t *slots = codebook_slots(book);
    const float *vv = book->vector_values;
    CodewordCursor bits(d);
    const int32_t room = (end - p) / dim;
    int32_t whole = (total + dim - 1) / dim;
    if (whole > room) whole = room;
    out.seek(p);
    for (int32_t i = 0; i < whole; ++i) {
        const int32_t e = bits.entry(slots);
        if (e < 0) return 0;
        out.template add_whole<DIM>(vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim), dim);
    }
    p += whole * dim;
    total -= whole * dim;
    if (p >= end) return 1;
    while (total > 0) {
        const int32_t e = bits.entry(slots);
        if (e < 0) return 0;
        const float *v = vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim);
        for (int32_t k = 0; k < dim; ++k) {
            out.add_one(p, v[k]);
            if (++p >= end) return 1;
        }
        total -= dim;
    }
    return 1;
}

// The out-of-line loops, one per dimension and output.
template <int DIM>
ORV_OUT_OF_LINE int contiguous_vectors(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t start,
                                       int32_t end, int32_t total) {
    return run_vectors<DIM>(d, book, ContiguousOut{out, nullptr}, start, end, total);
}

// stereo_vectors_for's routine for a book with vectors.
template <int DIM>
ORV_OUT_OF_LINE int stereo_vectors(VorbisDecoder *d, const CodebookRecord *book, float *a, float *b, int32_t start,
                                   int32_t end, int32_t total) {
    if (start >= end) return 1;
    return run_vectors<DIM>(d, book, StereoOut{a, b, nullptr, nullptr}, start, end, total);
}

// stereo_vectors_for's routine for a book without vectors: the stream is bad.
int stereo_vectors_unusable(VorbisDecoder *d, const CodebookRecord *book, float *, float *, int32_t, int32_t,
                            int32_t) {
    return vector_book_usable(d, book) ? 1 : 0;
}

// f(std::integral_constant<int, D>) for the dimensions with their own loops.
template <typename F>
inline int by_dimension(int32_t dim, F f) {
    switch (dim) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 8: return f(std::integral_constant<int, 8>{});
    default: return f(std::integral_constant<int, 0>{});
    }
}

}  // namespace

int32_t read_codeword(VorbisDecoder *d, const CodebookRecord *book) {
    CodewordCursor bits(d);
    return bits.value(book);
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
    const int32_t *slots = codebook_slots(book);
    float *base = out + offset;
    if (form == 0) {
        const uint64_t un = static_cast<uint32_t>(n);
        // The reciprocal is exact only inside this range; outside it divide.
        const int32_t step = (un * static_cast<uint32_t>(dim) <= (1u << 21) &&
                              un * book->dimensions_reciprocal < (uint64_t{1} << 32))
                                 ? static_cast<int32_t>((static_cast<uint32_t>(n) * book->dimensions_reciprocal) >> 21)
                                 : n / dim;
        // A partition whose codewords run out adds nothing at all, as in the
        // reference decoder: read every codeword before adding any vector.
        if (step <= 64) {
            int32_t entries[64];
            if (read_entries(d, slots, entries, step) < step) return 0;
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
    return by_dimension(dim, [&](auto D) { return partition_vectors<decltype(D)::value>(d, book, base, n); });
}

int add_vectors_interleaved(VorbisDecoder *d, const CodebookRecord *book, float *const *outs, int32_t channels,
                            int32_t *channel, int32_t *position, int32_t end, int32_t total) {
    if (!vector_book_usable(d, book)) return 0;
    const int32_t dim = book->codebook_dimensions;
    const int32_t *slots = codebook_slots(book);
    int32_t c = *channel;
    int32_t p = *position;
    if (p >= end) return 1;
    // Vectors that end before `end` need no test per value; they are read in
    // runs and added in the channel order.
    const int32_t room = ((end - p) * channels - c) / dim;
    int32_t whole = (total + dim - 1) / dim;
    if (whole > room) whole = room;
    if (whole > 0) {
        int32_t e[ENTRY_RUN];
        total -= whole * dim;
        while (whole > 0) {
            const int32_t want = whole < ENTRY_RUN ? whole : ENTRY_RUN;
            const int32_t got = read_entries(d, slots, e, want);
            for (int32_t i = 0; i < got; ++i) {
                const float *v = vector_of(book, e[i]);
                for (int32_t k = 0; k < dim; ++k) {
                    if (outs[c]) outs[c][p] += v[k];
                    if (++c == channels) {
                        c = 0;
                        ++p;
                    }
                }
            }
            if (got < want) return 0;
            whole -= want;
        }
        if (p >= end) {
            *channel = c;
            *position = p;
            return 1;
        }
    }
    CodewordCursor bits(d);
    while (total > 0) {
        const int32_t e = bits.entry(slots);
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
    if (start >= end) return 1;
    return by_dimension(book->codebook_dimensions, [&](auto D) {
        return contiguous_vectors<decltype(D)::value>(d, book, out, start, end, total);
    });
}

StereoVectors stereo_vectors_for(const CodebookRecord *book) {
    if (!has_vectors(book)) return stereo_vectors_unusable;
    switch (book->codebook_dimensions) {
    case 2: return stereo_vectors<2>;
    case 4: return stereo_vectors<4>;
    case 6: return stereo_vectors<6>;
    case 8: return stereo_vectors<8>;
    default: return stereo_vectors<0>;
    }
}
