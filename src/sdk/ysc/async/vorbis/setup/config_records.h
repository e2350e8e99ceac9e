// Floor 1, residue, mapping and mode configuration: parsing and precomputation.
#ifndef ORV_SETUP_CONFIG_RECORDS_H
#define ORV_SETUP_CONFIG_RECORDS_H

#include "../record/decoder.h"

struct CodebookShape;

// Each reads one record of the setup header into the one given. Sizing mode
// (sizing set, or tally given) reads and checks alike but builds nothing:
// the floor skips its sort and neighbour precomputation, the residue and the
// mapping add the bytes they would take from the arena to *tally.
int parse_floor(VorbisDecoder *d, int index, Floor1Config *f, bool sizing);
// books: the sizing walk's codebook shapes, or null to read the built codebooks.
int parse_residue(VorbisDecoder *d, int index, ResidueConfig *r, const CodebookShape *books, uint64_t *tally);
int parse_mapping(VorbisDecoder *d, MappingConfig *m, uint64_t *tally);
// Allocates nothing: both modes alike.
int parse_mode(VorbisDecoder *d, int index);

void find_low_high_neighbors(int k, const uint16_t *X, int *low, int *high);

#endif
