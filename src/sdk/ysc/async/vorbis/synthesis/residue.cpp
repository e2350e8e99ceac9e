// Residue decode for Vorbis I formats 0, 1 and 2: the classification passes,
// partition bookkeeping, the choice of vector routine per type, and the
// two-channel type 2 fast path through one interleaved stack array.
#include "residue.h"

#include <string.h>

#include "../dsp/residue_kernels.h"
#include "../setup/codebook_decode.h"

namespace {

// Class numbers of the partitions in use, one byte per partition and decoded
// channel. Ordinary streams fit the stack part; the worst case (16 channels,
// 8192 blocks, partitions of one value: 65536 bytes) goes to the upper halves
// of the channel work buffers, which nothing uses until the transform.
constexpr int32_t STACK_CLASS_BYTES = 4096;
// The contiguous type 2 vector: up to eight channels of 1024, two of 4096.
constexpr int32_t LOCAL_FLOATS = 8192;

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
    if (seg * static_cast<uint32_t>(d->audio_channels) < bytes) return false;
    for (int c = 0; c < d->audio_channels; ++c)
        store.segment[c] = reinterpret_cast<uint8_t *>(d->channel_work[c] + half);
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

enum class Route { partition0, partition1, contiguous, interleaved };

}  // namespace

void unpack_residue(VorbisDecoder *d, float *const *outs, int ch, int half, int residue_number,
                    const uint8_t *skip_flags) {
    if (ch <= 0) return;
    const ResidueConfig &res = d->residues[residue_number];
    const int type = d->residue_type[residue_number];
    const CodebookRecord *classbook = d->codebook_table[res.residue_classbook];
    const int32_t cpc = classbook->codebook_dimensions;
    const uint32_t classifications = res.residue_classifications;
    if (cpc <= 0 || classifications == 0) return;
    // A residue no class gives a book in any pass reads nothing at all, not
    // even the classifications (libvorbis; such residues only zero the vector).
    // Passes after the last one any class has a book for read nothing either.
    int passes = 0;
    for (uint32_t c = 0; c < classifications; ++c)
        for (int p = passes; p < 8; ++p)
            if (res.residue_books[c][p] >= 0) passes = p + 1;
    const bool any_book = passes > 0;
    const uint32_t word_limit = class_word_limit(classifications, cpc);

    // The decoded sequences: one per undecoded-free channel for types 0 and 1,
    // a single interleaved one for type 2.
    int seq_channel[VD_MAX_CHANNELS];
    int nseq = 0;
    Route route;
    int32_t vsize = half;
    // Type 2 is decoded into one contiguous vector here when it fits, and
    // split afterwards, rather than switching channel on every value.
    alignas(16) float local[LOCAL_FLOATS];
    if (type == 2 && ch > 1) {
        int live = 0;
        for (int j = 0; j < ch; ++j) live += skip_flags[j] ? 0 : 1;
        if (live == 0) return;
        vsize = ch * half;
        nseq = 1;
        seq_channel[0] = 0;
        route = vsize <= LOCAL_FLOATS ? Route::contiguous : Route::interleaved;
    } else {
        for (int j = 0; j < ch; ++j)
            if (!skip_flags[j]) seq_channel[nseq++] = j;
        if (nseq == 0) return;
        route = (type == 0) ? Route::partition0 : Route::partition1;
    }

    if (route == Route::contiguous) {
        memset(local, 0, sizeof(float) * static_cast<size_t>(vsize));
    } else {
        for (int j = 0; j < ch; ++j)
            if (!skip_flags[j] && outs[j]) memset(outs[j], 0, sizeof(float) * static_cast<size_t>(half));
    }

    const int32_t limit_begin = res.residue_begin < vsize ? res.residue_begin : vsize;
    const int32_t limit_end = res.residue_end < vsize ? res.residue_end : vsize;
    const int32_t psize = res.residue_partition_size;
    const int32_t parts = (limit_end > limit_begin && psize > 0) ? (limit_end - limit_begin) / psize : 0;

    uint8_t stack_classes[STACK_CLASS_BYTES];
    const uint32_t class_bytes = static_cast<uint32_t>(parts) * static_cast<uint32_t>(nseq);
    if (parts > 0 && any_book && route != Route::interleaved && class_bytes <= static_cast<uint32_t>(STACK_CLASS_BYTES)) {
        // The common case: the classes in one stack array, each partition's
        // start known, no cursor to carry between partitions. Same order of
        // reads as the general loop below.
        for (int pass = 0; pass < passes; ++pass) {
            for (int32_t pc = 0; pc < parts;) {
                if (pass == 0) {
                    for (int s = 0; s < nseq; ++s) {
                        const int32_t q = read_codeword(d, classbook);
                        if (q < 0 || static_cast<uint32_t>(q) >= word_limit) goto done;
                        const uint8_t *row = res.partition_class_table[q];
                        uint8_t *to = stack_classes + s * parts + pc;
                        for (int32_t i = 0; i < cpc && pc + i < parts; ++i) to[i] = row[i];
                    }
                }
                const int32_t group_end = parts - pc < cpc ? parts : pc + cpc;
                for (; pc < group_end; ++pc) {
                    const int32_t start = limit_begin + pc * psize;
                    for (int s = 0; s < nseq; ++s) {
                        const uint32_t cls = stack_classes[s * parts + pc];
                        const int book_no = cls < classifications ? res.residue_books[cls][pass] : -1;
                        if (book_no < 0) continue;
                        const CodebookRecord *book = d->codebook_table[book_no];
                        const int ok = route == Route::contiguous
                                           ? add_vectors_contiguous(d, book, local, start, vsize, psize)
                                           : decode_partition_vectors(d, book, outs[seq_channel[s]], start, psize,
                                                                      route == Route::partition0 ? 0 : 1);
                        if (!ok) goto done;
                    }
                }
            }
        }
        goto done;
    }
    ClassStore classes;
    if (parts > 0 && any_book && prepare_store(d, classes, stack_classes, class_bytes, half)) {
        for (int pass = 0; pass < passes; ++pass) {
            int32_t pc = 0;
            while (pc < parts) {
                if (pass == 0) {
                    for (int s = 0; s < nseq; ++s) {
                        const int32_t q = read_codeword(d, classbook);
                        if (q < 0 || static_cast<uint32_t>(q) >= word_limit) goto done;
                        const uint8_t *row = res.partition_class_table[q];
                        const uint32_t base = static_cast<uint32_t>(s) * static_cast<uint32_t>(parts);
                        for (int32_t i = 0; i < cpc && pc + i < parts; ++i)
                            classes.at(base + static_cast<uint32_t>(pc + i)) = row[i];
                    }
                }
                // Type 2 over several channels: the interleaved cursor of the group.
                int32_t cur_c = 0, cur_p = 0;
                if (route == Route::interleaved) {
                    const int32_t z = limit_begin + pc * psize;
                    cur_c = z % ch;
                    cur_p = z / ch;
                }
                for (int32_t i = 0; i < cpc && pc < parts; ++i, ++pc) {
                    const int32_t start = limit_begin + pc * psize;
                    for (int s = 0; s < nseq; ++s) {
                        const uint32_t cls =
                            classes.at(static_cast<uint32_t>(s) * static_cast<uint32_t>(parts) + static_cast<uint32_t>(pc));
                        const int book_no = cls < classifications ? res.residue_books[cls][pass] : -1;
                        if (book_no < 0) {
                            if (route == Route::interleaved) {
                                const int32_t z = start + psize;
                                cur_c = z % ch;
                                cur_p = z / ch;
                            }
                            continue;
                        }
                        const CodebookRecord *book = d->codebook_table[book_no];
                        int ok;
                        switch (route) {
                        case Route::partition0:
                            ok = decode_partition_vectors(d, book, outs[seq_channel[s]], start, psize, 0);
                            break;
                        case Route::partition1:
                            ok = decode_partition_vectors(d, book, outs[seq_channel[s]], start, psize, 1);
                            break;
                        case Route::contiguous:
                            ok = add_vectors_contiguous(d, book, local, start, vsize, psize);
                            break;
                        default:
                            ok = add_vectors_interleaved(d, book, outs, ch, &cur_c, &cur_p, half, psize);
                            break;
                        }
                        if (!ok) goto done;
                    }
                }
            }
        }
    }
done:
    if (route == Route::contiguous) deinterleave(local, outs, ch, half);
}
