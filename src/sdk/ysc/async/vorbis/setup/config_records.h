// Floor 1, residue, mapping and mode configuration: parsing and precomputation.
#ifndef ORV_SETUP_CONFIG_RECORDS_H
#define ORV_SETUP_CONFIG_RECORDS_H

#include "../record/decoder.h"

struct CodebookShape;

// Each reads one record of the setup header into the one given. Sizing mode
// (tally given) reads and checks alike but builds nothing: each adds the
// bytes it would take from the arena to *tally (the floor skips its sort and
// neighbour precomputation).
int parse_floor(VorbisDecoder *d, int index, Floor1Config *f, uint64_t *tally);
// books: the sizing walk's codebook shapes, or null to read the built codebooks.
int parse_residue(VorbisDecoder *d, int index, ResidueConfig *r, const CodebookShape *books, uint64_t *tally);
int parse_mapping(VorbisDecoder *d, MappingConfig *m, uint64_t *tally);
// Allocates nothing: both modes alike.
int parse_mode(VorbisDecoder *d, int index);

void find_low_high_neighbors(int k, const uint16_t *X, int *low, int *high);

// ceil(dx 2^32 / adx) for 0 <= dx < adx < 2^16, which the neighbour search
// guarantees: (ady * ratio) >> 32 is then floor(ady dx / adx) for every
// ady < 2^16, since the rounding up adds less than ady / 2^32 <= 1 / adx.
// 0 where the high neighbour is not to the right (no slope to follow).
inline uint32_t post_ratio(int32_t dx, int32_t adx) {
    if (adx <= 0) return 0;
    return static_cast<uint32_t>(((static_cast<uint64_t>(dx) << 32) + static_cast<uint32_t>(adx) - 1) /
                                 static_cast<uint32_t>(adx));
}

#endif
