// Codeword decoding through a book's slot lookup, and the four vector routines
// that add code vectors to residue output, with the end-of-data rule.
#include "codebook_decode.h"

#include <stddef.h>
#include <string.h>

#include "../dsp/residue_kernels.h"
#include "../ogg/ogg_reader.h"
#include "codeword_cursor.h"

namespace {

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
    PacketReader reader;
    int32_t last_error;
};

ReaderState save_reader(const VorbisDecoder *d) { return ReaderState{d->reader, d->last_error}; }

void restore_reader(VorbisDecoder *d, const ReaderState &s) {
    d->reader = s.reader;
    d->last_error = s.last_error;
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

inline int32_t read_entry(VorbisDecoder *d, const CodebookRecord *book) {
    int32_t e;
    return read_entries(d, codebook_slots(book), &e, 1) == 1 ? e : -1;
}

// n / dimensions for 0 <= n, by the book's reciprocal where that is exact
// (inside this range), else by division.
inline int32_t per_dimension(const CodebookRecord *book, int32_t n) {
    const uint64_t un = static_cast<uint32_t>(n);
    const uint32_t dim = static_cast<uint32_t>(book->codebook_dimensions);
    if (un * dim <= (1u << 21) && un * book->dimensions_reciprocal < (uint64_t{1} << 32))
        return static_cast<int32_t>((un * book->dimensions_reciprocal) >> 21);
    return static_cast<int32_t>(un / dim);
}

// run_vectors past its whole vectors, a test per value against `end`: into
// a alone (b null), or the two interleaved channels a and b.
ORV_OUT_OF_LINE int tail_vectors(CodewordCursor &lender, const CodebookRecord *book, float *a, float *b, int32_t p,
                                 int32_t end, int32_t total) {
    const int32_t dim = book->codebook_dimensions;
    CodewordCursor bits(lender);
    while (total > 0) {
        const int32_t e = bits.entry(codebook_slots(book));
        if (e < 0) return 0;
        const float *v = vector_of(book, e);
        for (int32_t k = 0; k < dim; ++k) {
            if (!b)
                a[p] += v[k];
            else if (p & 1)
                b[p >> 1] += v[k];
            else
                a[p >> 1] += v[k];
            if (++p >= end) return 1;
        }
        total -= dim;
    }
    return 1;
}

// Where run_vectors puts its values: one contiguous vector, or the two
// channels of an interleaved one (position p at frame p / 2 of channel p % 2;
// p and the dimension even, so whole vectors cover whole frames). seek(p)
// sets the place of the next whole vector; add_whole adds one there, its
// dimension fixed at compile time (DIM > 0) or else switched on per vector,
// the common ones unrolled (the same book serves a whole stretch, so the
// switch predicts); tail adds the rest, cut short at the end.
struct ContiguousOut {
    float *out;
    float *at;
    void seek(int32_t p) { at = out + p; }
    template <int DIM>
    ORV_HOT_INLINE void add_whole(const float *v, int32_t dim) {
        if (DIM > 0) {
            add_vector<DIM>(at, v, DIM);
            at += DIM;
            return;
        }
        switch (dim) {
        case 1: add_vector<1>(at, v, 1); break;
        case 2: add_vector<2>(at, v, 2); break;
        case 4: add_vector<4>(at, v, 4); break;
        case 5: add_vector<5>(at, v, 5); break;
        case 8: add_vector<8>(at, v, 8); break;
        default: add_vector<0>(at, v, dim); break;
        }
        at += dim;
    }
    int tail(CodewordCursor &bits, const CodebookRecord *book, int32_t p, int32_t end, int32_t total) const {
        return tail_vectors(bits, book, out, nullptr, p, end, total);
    }
};

struct StereoOut {
    float *a, *b;
    float *at_a, *at_b;
    void seek(int32_t p) { at_a = a + (p >> 1), at_b = b + (p >> 1); }
    template <int DIM>
    ORV_HOT_INLINE void add_whole(const float *v, int32_t dim) {
        if (DIM > 0) {
            add_vector_split<DIM>(at_a, at_b, v, DIM);
            at_a += DIM >> 1;
            at_b += DIM >> 1;
            return;
        }
        switch (dim) {
        case 2: add_vector_split<2>(at_a, at_b, v, 2); break;
        case 4: add_vector_split<4>(at_a, at_b, v, 4); break;
        case 8: add_vector_split<8>(at_a, at_b, v, 8); break;
        default: add_vector_split<0>(at_a, at_b, v, dim); break;
        }
        at_a += dim >> 1;
        at_b += dim >> 1;
    }
    int tail(CodewordCursor &bits, const CodebookRecord *book, int32_t p, int32_t end, int32_t total) const {
        return tail_vectors(bits, book, a, b, p, end, total);
    }
};

// The whole vectors of run_vectors one codeword at a time, then its tail.
template <int DIM, typename Out>
ORV_HOT_INLINE int single_vectors(CodewordCursor &lender, const CodebookRecord *book, Out out, int32_t p, int32_t end,
                                  int32_t total, int32_t whole) {
    const int32_t dim = DIM > 0 ? DIM : book->codebook_dimensions;
    {
        // Its own cursor, which nothing else sees: its state stays in registers.
        CodewordCursor bits(lender);
        const int32_t *slots = codebook_slots(book);
        const float *vv = book->vector_values;
        out.seek(p);
        for (int32_t i = 0; i < whole; ++i) {
            const int32_t e = bits.entry(slots);
            if (e < 0) return 0;
            out.template add_whole<DIM>(vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim), dim);
        }
    }
    p += whole * dim;
    total -= whole * dim;
    if (p >= end || total <= 0) return 1;
    return out.tail(lender, book, p, end, total);
}

// What the runs of run_vectors leave (from a segment's end or a codeword
// for the whole walk on): single reads until a run can go on (the reads
// past a segment's end find the next one), then the tail. One copy for each
// output, not one per dimension.
template <typename Out>
ORV_OUT_OF_LINE int rest_vectors(CodewordCursor &lender, const CodebookRecord *book, Out out, int32_t p,
                                 int32_t end, int32_t total, int32_t whole) {
    const int32_t dim = book->codebook_dimensions;
    {
        CodewordCursor bits(lender);
        const int32_t *slots = codebook_slots(book);
        const float *vv = book->vector_values;
        auto add = [&](int32_t e) {
            out.template add_whole<0>(vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim), dim);
        };
        out.seek(p);
        for (int32_t i = 0; i < whole;) {
            const int32_t e = bits.entry(slots);
            if (e < 0) return 0;
            add(e);
            ++i;
            int32_t run = bits.entries_ahead(slots, whole - i, add);
            if (run == 0) run = bits.template entries_ahead<true>(slots, whole - i, add);
            i += run;
        }
    }
    p += whole * dim;
    total -= whole * dim;
    if (p >= end || total <= 0) return 1;
    return out.tail(lender, book, p, end, total);
}

// `total` values from p < end on, the last vector cut short at `end`: the
// vectors that end before it need no test per value. One cursor serves them
// all; vectors before a failed codeword stay added.
template <int DIM, typename Out>
ORV_HOT_INLINE int run_vectors(CodewordCursor &lender, const CodebookRecord *book, Out out, int32_t p, int32_t end,
                               int32_t total) {
    const int32_t dim = DIM > 0 ? DIM : book->codebook_dimensions;
    int32_t whole = 0;
    if (total > 0) {
        // A dimension known here divides by a constant: shifts or a multiply.
        const int32_t room = DIM > 0 ? static_cast<int32_t>(static_cast<uint32_t>(end - p) / DIM)
                                     : per_dimension(book, end - p);
        whole = DIM > 0 ? static_cast<int32_t>(static_cast<uint32_t>(total + DIM - 1) / DIM)
                        : per_dimension(book, total + dim - 1);
        if (whole > room) whole = room;
    }
    if constexpr (sizeof(BitAccumulator) > 4) {
        int32_t i;
        {
            CodewordCursor bits(lender);
            const float *vv = book->vector_values;
            out.seek(p);
            i = bits.entries_ahead(codebook_slots(book), whole, [&](int32_t e) {
                out.template add_whole<DIM>(vv + static_cast<uint32_t>(e) * static_cast<uint32_t>(dim), dim);
            });
        }
        p += i * dim;
        total -= i * dim;
        if (p >= end || total <= 0) return 1;
        return rest_vectors(lender, book, out, p, end, total, whole - i);
    } else {
        return single_vectors<DIM>(lender, book, out, p, end, total, whole);
    }
}

// The out-of-line loops. Dimensions 2 and 4 have copies of their own, 5
// for contiguous vectors (multichannel type 2) and 8 for stereo ones (the
// low-rate books): the only ones that measured faster than the switch in
// the decode loop.

// stereo_vectors_for's routine for a book with vectors.
template <int DIM>
ORV_OUT_OF_LINE int stereo_vectors(CodewordCursor &bits, const CodebookRecord *book, float *a, float *b,
                                   int32_t start, int32_t end, int32_t total) {
    if (start >= end) return 1;
    return run_vectors<DIM>(bits, book, StereoOut{a, b, nullptr, nullptr}, start, end, total);
}

template <int DIM>
ORV_OUT_OF_LINE int contiguous_vectors(CodewordCursor &bits, const CodebookRecord *book, float *out,
                                       int32_t start, int32_t end, int32_t total) {
    return run_vectors<DIM>(bits, book, ContiguousOut{out, nullptr}, start, end, total);
}

inline int contiguous_vectors_any(CodewordCursor &bits, const CodebookRecord *book, float *out, int32_t start,
                                  int32_t end, int32_t total) {
    switch (book->codebook_dimensions) {
    case 2: return contiguous_vectors<2>(bits, book, out, start, end, total);
    case 4: return contiguous_vectors<4>(bits, book, out, start, end, total);
    case 5: return contiguous_vectors<5>(bits, book, out, start, end, total);
    default: return contiguous_vectors<0>(bits, book, out, start, end, total);
    }
}

// stereo_vectors_for's routine for a book of odd dimension, whose vectors
// start in either channel.
int stereo_vectors_odd(CodewordCursor &bits, const CodebookRecord *book, float *a, float *b, int32_t start,
                       int32_t end, int32_t total) {
    if (start >= end) return 1;
    return tail_vectors(bits, book, a, b, start, end, total);
}

// stereo_vectors_for's routine for a book without vectors: the stream is bad.
int stereo_vectors_unusable(CodewordCursor &bits, const CodebookRecord *book, float *, float *, int32_t, int32_t,
                            int32_t) {
    return vector_book_usable(bits.decoder(), book) ? 1 : 0;
}

}  // namespace

int32_t read_codeword(VorbisDecoder *d, const CodebookRecord *book) {
    CodewordCursor bits(d);
    return read_codeword(bits, book);
}

int32_t read_codeword(CodewordCursor &lender, const CodebookRecord *book) {
    CodewordCursor bits(lender);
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
        const int32_t step = n > 0 ? per_dimension(book, n) : n / dim;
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
    // Whole vectors, then a last one cut short by the partition's end.
    return add_vectors_contiguous(d, book, base, 0, n, n);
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
    CodewordCursor bits(d);
    return add_vectors_contiguous(bits, book, out, start, end, total);
}

int add_vectors_contiguous(CodewordCursor &bits, const CodebookRecord *book, float *out, int32_t start, int32_t end,
                           int32_t total) {
    if (!vector_book_usable(bits.decoder(), book)) return 0;
    if (start >= end) return 1;
    return contiguous_vectors_any(bits, book, out, start, end, total);
}

StereoVectors stereo_vectors_for(const CodebookRecord *book) {
    if (!has_vectors(book)) return stereo_vectors_unusable;
    if (book->codebook_dimensions & 1) return stereo_vectors_odd;
    switch (book->codebook_dimensions) {
    case 2: return stereo_vectors<2>;
    case 4: return stereo_vectors<4>;
    case 8: return stereo_vectors<8>;
    default: return stereo_vectors<0>;
    }
}
