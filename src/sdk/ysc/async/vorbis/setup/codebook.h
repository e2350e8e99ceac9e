// Codebook parsing, codeword assignment and the slot lookup, vector precomputation.
#ifndef ORV_SETUP_CODEBOOK_H
#define ORV_SETUP_CODEBOOK_H

#include <stdint.h>

#include "../transport/decoder.h"

uint32_t fixed_reciprocal(uint32_t a);
float float32_unpack(uint32_t x);
int32_t lookup1_values(int32_t entries, int32_t dimensions);

// scratch: the host-mode build area (a record with room for
// VD_CODEBOOK_SCRATCH_SLOTS slots), null in arena mode.
constexpr uint32_t VD_CODEBOOK_SCRATCH_SLOTS = 32768;
CodebookRecord *parse_codebook(VorbisDecoder *d, CodebookRecord *scratch);
// Builds into `book`, which must have room for `slot_capacity` slots.
int build_codeword_lookup(CodebookRecord *book, const uint8_t *lengths, int32_t entries, uint32_t slot_capacity);

#endif
