// Codebook parsing, codeword assignment and the slot lookup, vector precomputation.
#ifndef ORV_CODEBOOK_CODEBOOK_H
#define ORV_CODEBOOK_CODEBOOK_H

#include <stdint.h>

#include "../ogg/bit_cursor.h"
#include "../record/decoder.h"

uint32_t fixed_reciprocal(uint32_t a);
float float32_unpack(uint32_t x);
int32_t lookup1_values(int32_t entries, int32_t dimensions);

// scratch: the host-mode build area (a record with room for
// VD_CODEBOOK_SCRATCH_SLOTS slots), null in arena mode.
constexpr uint32_t VD_CODEBOOK_SCRATCH_SLOTS = 32768;
CodebookRecord *parse_codebook(VorbisDecoder *d, CodebookRecord *scratch);
// Builds into `book`, which must have room for `slot_capacity` slots. With
// leaf_ranks the leaves hold each entry's rank among the used entries. The
// first level takes first_bits bits, 8 .. 24.
int build_codeword_lookup(CodebookRecord *book, const uint8_t *lengths, int32_t entries, uint32_t slot_capacity,
                          bool leaf_ranks = false, int first_bits = 8);

// The first level the parse builds for a book with vectors whose codewords
// over 8 bits are common (VD_WIDE_LEVEL_MASS): such residue books are read
// in long runs, where a codeword past the first level costs a walk with
// mispredicts. Other books (classes, floors) keep 8 bits. 10 measured faster than 11 and 12, whose larger
// tables cost more in cache than their fewer walks save. With the 32-bit
// accumulator every codeword is read singly, where a book's own width and
// mask take registers (x86-32 has seven) for more than the walks save: 8.
constexpr int VD_FIRST_LEVEL_BITS = sizeof(BitAccumulator) > 4 ? 10 : 8;
// Only where the code's own mass past 8 bits (the sum of 2^-L over lengths
// L > 8, known from the lengths, so the probe makes the same choice) is over
// this many 2^-32: a wide level costs about 3 KB of block per book and saves
// one node step per codeword past 8 bits. Measured on encoder-made books
// (masses 0.004 .. 0.74): 1/64 keeps the decode loop and drops the tables of
// the few books below it; 1/16 and 1/8 lost 3 to 11 % of the loop on q-1,
// ffmpeg and 6-channel streams, the walks also making open slower.
constexpr uint64_t VD_WIDE_LEVEL_MASS = uint64_t{1} << 26;

// What the memory probe keeps of one codebook.
struct CodebookShape {
    int32_t entries;
    int32_t dimensions;
};
// Reads one codebook exactly as parse_codebook does but builds nothing; adds
// the bytes parse_codebook will take from the arena to *bytes.
int probe_codebook(VorbisDecoder *d, uint64_t *bytes, CodebookShape *shape);

// Codeword lengths above this are rejected: the longest the header can give
// an unordered book.
constexpr int VD_MAX_CODEWORD_LENGTH = 32;

// A lookup slot holding a leaf: bit 31 clear, the entry (or rank) above the
// length, the length (1 .. 32) in the low 6 bits. There a shift by the slot
// word itself consumes the codeword (x86 shifts of the 64-bit accumulator
// take the count's low 6 bits; of a 32-bit one the low 5, enough for the
// first level's lengths of at most VD_FIRST_LEVEL_BITS), so the decode
// chain needs no extraction between the load and the shift.
constexpr int32_t codeword_leaf(int length, int32_t entry) {
    return static_cast<int32_t>(static_cast<uint32_t>(entry) << 6 | static_cast<uint32_t>(length));
}

#endif
