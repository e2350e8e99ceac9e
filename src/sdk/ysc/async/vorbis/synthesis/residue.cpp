// Residue decode for Vorbis I formats 0, 1 and 2: the classification passes,
// partition bookkeeping, the choice of vector routine per type, and the
// type 2 paths: straight into two channels, through the decoder's scratch as
// one contiguous vector, or interleaved into the channels.
#include "residue.h"

#include <string.h>

#include "../dsp/residue_kernels.h"
#include "../codebook/codebook_decode.h"
#include "../codebook/codeword_cursor.h"

namespace {

// Class numbers of the partitions in use, one byte per partition and decoded
// channel. Ordinary streams fit the stack part; the worst case (16 channels,
// 8192 blocks, partitions of one value: 65536 bytes) goes to the upper halves
// of the channel work buffers, which nothing uses until the transform.
constexpr int32_t STACK_CLASS_BYTES = 4096;

struct ClassStore {
    uint8_t *segment[VD_MAX_CHANNELS];
    int shift;      // log2 of the bytes per segment
    uint32_t mask;  // bytes per segment - 1

    uint8_t &at(uint32_t i) { return segment[i >> shift][i & mask]; }
};

int log2_of(uint32_t v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Sets up the store for `bytes` entries: the stack buffer when it is big
// enough, else the upper halves [half, 2 half) of every channel work buffer
// (audio_channels x 4 half bytes, always at least the need).
bool prepare_store(VorbisDecoder *d, ClassStore &store, uint8_t *stack, uint32_t bytes, int half) {
    if (bytes <= static_cast<uint32_t>(STACK_CLASS_BYTES)) {
        store.segment[0] = stack;
        store.shift = log2_of(STACK_CLASS_BYTES);
        store.mask = STACK_CLASS_BYTES - 1;
        return true;
    }
    const uint32_t seg = 4u * static_cast<uint32_t>(half);  // a power of two
    if (seg * static_cast<uint32_t>(d->setup.audio_channels) < bytes) return false;
    for (int c = 0; c < d->setup.audio_channels; ++c)
        store.segment[c] = reinterpret_cast<uint8_t *>(d->synthesis.channel_work[c] + half);
    store.shift = log2_of(seg);
    store.mask = seg - 1;
    return true;
}

// classifications ^ cpc, capped: class words at or above it carry no valid
// partition classes.
uint32_t class_word_limit(uint32_t classifications, int32_t cpc) {
    uint64_t v = 1;
    for (int32_t i = 0; i < cpc && v <= 0xFFFFFFFFu; ++i) v *= classifications;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

enum class Route { partition0, partition1, contiguous, stereo, interleaved };

// One residue decode worked out before any read: which sequences are
// decoded, by which route, over which partitions.
struct ResiduePlan {
    const ResidueConfig *res;
    const CodebookRecord *classbook;
    int32_t cpc;  // partitions per class word
    uint32_t classifications;
    int passes;  // passes that have a book in some class
    uint32_t word_limit;
    int seq_channel[VD_MAX_CHANNELS];
    int nseq;
    Route route;
    int32_t vsize;
    int32_t limit_begin;
    int32_t psize;
    int32_t parts;
};

// The contiguous type 2 vector: from the upper half of the last channel's
// work buffer through the scratch that follows it.
float *wide_vector(VorbisDecoder *d, int half) { return d->synthesis.channel_work[d->setup.audio_channels - 1] + half; }
int32_t wide_vector_floats(const VorbisDecoder *d, int half) {
    return static_cast<int32_t>(d->synthesis.scratch + d->synthesis.scratch_floats -
                                (d->synthesis.channel_work[d->setup.audio_channels - 1] + half));
}

// False when the residue reads nothing and leaves its vectors untouched.
bool plan_residue(VorbisDecoder *d, int ch, int half, int residue_number, const uint8_t *skip_flags,
                  ResiduePlan *p) {
    const ResidueConfig &res = d->setup.residues[residue_number];
    const int type = d->setup.residue_type[residue_number];
    p->res = &res;
    p->classbook = d->setup.codebook_table[res.residue_classbook];
    p->cpc = p->classbook->codebook_dimensions;
    p->classifications = res.residue_classifications;
    if (p->cpc <= 0 || p->classifications == 0) return false;
    // A residue no class gives a book in any pass reads nothing at all, not
    // even the classifications (libvorbis; such residues only zero the vector).
    // Passes after the last one any class has a book for read nothing either.
    // A pass has no book when its entry is -1 in every class: the entries
    // AND-ed over the classes (eight lanes, no branch) stay negative there.
    int16_t none[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (uint32_t c = 0; c < p->classifications; ++c)
        for (int pass = 0; pass < 8; ++pass) none[pass] = static_cast<int16_t>(none[pass] & res.residue_books[c][pass]);
    uint32_t used = 0;  // bit k: some class has a book in pass k
    for (int pass = 0; pass < 8; ++pass) used |= static_cast<uint32_t>(none[pass] >= 0) << pass;
    p->passes = 0;
    while (used >> p->passes) ++p->passes;
    p->word_limit = class_word_limit(p->classifications, p->cpc);

    // The decoded sequences: one per channel that is decoded (not skipped)
    // for types 0 and 1, a single interleaved one for type 2.
    p->nseq = 0;
    p->vsize = half;
    // Type 2 is decoded into one contiguous vector when it fits the scratch,
    // and split afterwards, rather than switching channel on every value.
    if (type == 2 && ch > 1) {
        int live = 0;
        for (int j = 0; j < ch; ++j) live += skip_flags[j] ? 0 : 1;
        if (live == 0) return false;
        p->vsize = ch * half;
        p->nseq = 1;
        p->seq_channel[0] = 0;
        p->route = p->vsize <= wide_vector_floats(d, half) ? Route::contiguous : Route::interleaved;
    } else {
        for (int j = 0; j < ch; ++j)
            if (!skip_flags[j]) p->seq_channel[p->nseq++] = j;
        if (p->nseq == 0) return false;
        p->route = (type == 0) ? Route::partition0 : Route::partition1;
    }
    p->limit_begin = res.residue_begin < p->vsize ? res.residue_begin : p->vsize;
    const int32_t limit_end = res.residue_end < p->vsize ? res.residue_end : p->vsize;
    p->psize = res.residue_partition_size;
    p->parts = (limit_end > p->limit_begin && p->psize > 0) ? (limit_end - p->limit_begin) / p->psize : 0;
    return true;
}

// Each class's book in one pass, null where the class has none; for the
// stereo route also each book's routine.
template <Route R>
void books_of_pass(const VorbisDecoder *d, const ResiduePlan &p, int pass, const CodebookRecord **books,
                   StereoVectors *stereo) {
    for (uint32_t c = 0; c < p.classifications; ++c) {
        const int b = p.res->residue_books[c][pass];
        books[c] = b >= 0 ? d->setup.codebook_table[b] : nullptr;
        if (R == Route::stereo && books[c]) stereo[c] = stereo_vectors_for(books[c]);
    }
}

// The routes whose every read goes through one cursor lent to each partition.
constexpr bool lends_cursor(Route r) { return r == Route::partition1 || r == Route::contiguous || r == Route::stereo; }

// One partition of one sequence in route R, of class cls; false to stop decoding.
template <Route R>
inline bool decode_partition(VorbisDecoder *d, CodewordCursor *bits, const ResiduePlan &p, float *const *outs,
                             float *local, const CodebookRecord *const *books, const StereoVectors *stereo,
                             uint32_t cls, int s, int32_t start) {
    const CodebookRecord *book = books[cls];
    if constexpr (R == Route::contiguous) return add_vectors_contiguous(*bits, book, local, start, p.vsize, p.psize);
    if constexpr (R == Route::stereo) return stereo[cls](*bits, book, outs[0], outs[1], start, p.vsize, p.psize);
    if constexpr (R == Route::partition1)
        return add_vectors_contiguous(*bits, book, outs[p.seq_channel[s]] + start, 0, p.psize, p.psize);
    return decode_partition_vectors(d, book, outs[p.seq_channel[s]], start, p.psize, R == Route::partition0 ? 0 : 1);
}

// A class word: through the lent cursor, or a cursor of its own.
template <Route R>
inline int32_t class_word(VorbisDecoder *d, CodewordCursor *bits, const CodebookRecord *classbook) {
    if constexpr (lends_cursor(R)) return read_codeword(*bits, classbook);
    return read_codeword(d, classbook);
}

// Type 2 over two channels adds straight into them, with no interleaved
// vector to clear and split, when every partition starts on a frame: an even
// start, even partitions. (Books of odd dimension take their values one by
// one into the two channels.)
bool stereo_fits(const ResiduePlan &p, float *const *outs, int ch) {
    if (ch != 2 || !outs[0] || !outs[1] || (p.limit_begin & 1) || (p.psize & 1)) return false;
    return p.parts <= STACK_CLASS_BYTES;
}

// The common case: the classes in one stack array, each partition's start
// known, no interleaved position to carry between partitions. Same order of
// reads as decode_through_store. Only the first pass reads class words
// between its partitions; the later ones run straight through. The route is
// fixed at compile time: the contiguous and stereo ones have a single
// sequence. bits is the cursor lent to every read where the route lends one
// (null otherwise).
template <Route R>
void stack_passes(VorbisDecoder *d, CodewordCursor *bits, const ResiduePlan &p, float *const *outs, float *local,
                  uint8_t *stack_classes) {
    const ResidueConfig &res = *p.res;
    const int32_t parts = p.parts, cpc = p.cpc, psize = p.psize;
    const int nseq = (R == Route::contiguous || R == Route::stereo) ? 1 : p.nseq;
    const uint32_t classifications = p.classifications;
    const CodebookRecord *books[64];
    StereoVectors stereo[64];
    books_of_pass<R>(d, p, 0, books, stereo);
    for (int32_t pc = 0; pc < parts;) {
        for (int s = 0; s < nseq; ++s) {
            const int32_t q = class_word<R>(d, bits, p.classbook);
            if (q < 0 || static_cast<uint32_t>(q) >= p.word_limit) return;
            const uint8_t *row = res.partition_class_table[q];
            uint8_t *to = stack_classes + s * parts + pc;
            for (int32_t i = 0; i < cpc && pc + i < parts; ++i) to[i] = row[i];
        }
        const int32_t group_end = parts - pc < cpc ? parts : pc + cpc;
        for (; pc < group_end; ++pc) {
            for (int s = 0; s < nseq; ++s) {
                const uint32_t cls = stack_classes[s * parts + pc];
                if (cls < classifications && books[cls] &&
                    !decode_partition<R>(d, bits, p, outs, local, books, stereo, cls, s, p.limit_begin + pc * psize))
                    return;
            }
        }
    }
    for (int pass = 1; pass < p.passes; ++pass) {
        books_of_pass<R>(d, p, pass, books, stereo);
        int32_t start = p.limit_begin;
        for (int32_t pc = 0; pc < parts; ++pc, start += psize) {
            for (int s = 0; s < nseq; ++s) {
                const uint32_t cls = stack_classes[s * parts + pc];
                if (cls < classifications && books[cls] &&
                    !decode_partition<R>(d, bits, p, outs, local, books, stereo, cls, s, start))
                    return;
            }
        }
    }
}

template <Route R>
void decode_through_stack(VorbisDecoder *d, const ResiduePlan &p, float *const *outs, float *local,
                          uint8_t *stack_classes) {
    if constexpr (lends_cursor(R)) {
        CodewordCursor bits(d);
        stack_passes<R>(d, &bits, p, outs, local, stack_classes);
    } else {
        stack_passes<R>(d, nullptr, p, outs, local, stack_classes);
    }
}

// Every route, the interleaved one included, with the classes in a store
// that may span the channel work buffers.
void decode_through_store(VorbisDecoder *d, const ResiduePlan &p, float *const *outs, int ch, int half,
                          float *local, ClassStore &classes) {
    const ResidueConfig &res = *p.res;
    const int32_t parts = p.parts, cpc = p.cpc, psize = p.psize, nseq = p.nseq;
    const Route route = p.route;
    for (int pass = 0; pass < p.passes; ++pass) {
        int32_t pc = 0;
        while (pc < parts) {
            if (pass == 0) {
                for (int s = 0; s < nseq; ++s) {
                    const int32_t q = read_codeword(d, p.classbook);
                    if (q < 0 || static_cast<uint32_t>(q) >= p.word_limit) return;
                    const uint8_t *row = res.partition_class_table[q];
                    const uint32_t base = static_cast<uint32_t>(s) * static_cast<uint32_t>(parts);
                    for (int32_t i = 0; i < cpc && pc + i < parts; ++i)
                        classes.at(base + static_cast<uint32_t>(pc + i)) = row[i];
                }
            }
            // Type 2 over several channels: the interleaved cursor of the group.
            int32_t cur_c = 0, cur_p = 0;
            if (route == Route::interleaved) {
                const int32_t z = p.limit_begin + pc * psize;
                cur_c = z % ch;
                cur_p = z / ch;
            }
            for (int32_t i = 0; i < cpc && pc < parts; ++i, ++pc) {
                const int32_t start = p.limit_begin + pc * psize;
                for (int s = 0; s < nseq; ++s) {
                    const uint32_t cls =
                        classes.at(static_cast<uint32_t>(s) * static_cast<uint32_t>(parts) + static_cast<uint32_t>(pc));
                    const int book_no = cls < p.classifications ? res.residue_books[cls][pass] : -1;
                    if (book_no < 0) {
                        if (route == Route::interleaved) {
                            const int32_t z = start + psize;
                            cur_c = z % ch;
                            cur_p = z / ch;
                        }
                        continue;
                    }
                    const CodebookRecord *book = d->setup.codebook_table[book_no];
                    int ok;
                    switch (route) {
                    case Route::partition0:
                        ok = decode_partition_vectors(d, book, outs[p.seq_channel[s]], start, psize, 0);
                        break;
                    case Route::partition1:
                        ok = decode_partition_vectors(d, book, outs[p.seq_channel[s]], start, psize, 1);
                        break;
                    case Route::contiguous:
                        ok = add_vectors_contiguous(d, book, local, start, p.vsize, psize);
                        break;
                    default:
                        ok = add_vectors_interleaved(d, book, outs, ch, &cur_c, &cur_p, half, psize);
                        break;
                    }
                    if (!ok) return;
                }
            }
        }
    }
}

}  // namespace

void unpack_residue(VorbisDecoder *d, float *const *outs, int ch, int half, int residue_number,
                    const uint8_t *skip_flags) {
    if (ch <= 0) return;
    ResiduePlan plan;
    if (!plan_residue(d, ch, half, residue_number, skip_flags, &plan)) return;
    // The contiguous vector lies where a class store too large for the stack goes.
    if (plan.route == Route::contiguous && plan.parts > STACK_CLASS_BYTES) plan.route = Route::interleaved;
    float *local = wide_vector(d, half);
    // Two channels of type 2 go straight into their vectors; a channel that is
    // not wanted still has its values read, into the scratch (half a long
    // block), which no later step of the packet reads before the transform.
    float *two[2];
    if (ch == 2 && (plan.route == Route::contiguous || plan.route == Route::interleaved)) {
        float *dump = d->synthesis.scratch;
        two[0] = outs[0] ? outs[0] : dump;
        two[1] = outs[1] ? outs[1] : dump;
        if (stereo_fits(plan, two, ch)) {
            plan.route = Route::stereo;
            if (two[0] == dump || two[1] == dump) memset(dump, 0, sizeof(float) * static_cast<size_t>(half));
            outs = two;
        }
    }
    // The contiguous vector is cleared and split only as far as its
    // partitions (and a vector running past the last one) can reach, in
    // whole frames of four; the channels get zeros beyond.
    int32_t frames = half;
    if (plan.route == Route::contiguous) {
        int64_t reach = int64_t{plan.limit_begin} + int64_t{plan.parts} * plan.psize + plan.res->vector_overrun;
        if (reach > plan.vsize) reach = plan.vsize;
        const int32_t f = (static_cast<int32_t>((reach + ch - 1) / ch) + 3) & ~3;
        if (f < half) frames = f;
        memset(local, 0, sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(ch));
    } else {
        for (int j = 0; j < ch; ++j)
            if (!skip_flags[j] && outs[j]) memset(outs[j], 0, sizeof(float) * static_cast<size_t>(half));
    }
    if (plan.parts > 0 && plan.passes > 0) {
        uint8_t stack_classes[STACK_CLASS_BYTES];
        const uint32_t class_bytes = static_cast<uint32_t>(plan.parts) * static_cast<uint32_t>(plan.nseq);
        ClassStore classes;
        if (plan.route != Route::interleaved && class_bytes <= static_cast<uint32_t>(STACK_CLASS_BYTES)) {
            switch (plan.route) {
            case Route::contiguous: decode_through_stack<Route::contiguous>(d, plan, outs, local, stack_classes); break;
            case Route::stereo: decode_through_stack<Route::stereo>(d, plan, outs, local, stack_classes); break;
            case Route::partition0: decode_through_stack<Route::partition0>(d, plan, outs, local, stack_classes); break;
            default: decode_through_stack<Route::partition1>(d, plan, outs, local, stack_classes); break;
            }
        } else if (prepare_store(d, classes, stack_classes, class_bytes, half))
            decode_through_store(d, plan, outs, ch, half, local, classes);
    }
    if (plan.route == Route::contiguous) {
        deinterleave(local, outs, ch, frames);
        for (int j = 0; j < ch; ++j)
            if (outs[j]) memset(outs[j] + frames, 0, sizeof(float) * static_cast<size_t>(half - frames));
    }
}
