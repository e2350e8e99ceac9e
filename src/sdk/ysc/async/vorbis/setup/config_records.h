// Floor 1, residue, mapping and mode configuration: parsing and precomputation.
#ifndef ORV_SETUP_CONFIG_RECORDS_H
#define ORV_SETUP_CONFIG_RECORDS_H

#include "../record/decoder.h"

int parse_floor(VorbisDecoder *d, int index);
int parse_residue(VorbisDecoder *d, int index);
int parse_mapping(VorbisDecoder *d, int index);
int parse_mode(VorbisDecoder *d, int index);
void find_low_high_neighbors(int k, const uint16_t *X, int *low, int *high);

// Memory-probe forms: the same reads and checks as the parse functions, but
// nothing is allocated; the bytes the parse will take are added to *bytes.
// parse_mode allocates nothing, so the probe calls it as it is.
struct CodebookShape;
int probe_floor(VorbisDecoder *d, int index, int32_t *floor1_values);
int probe_residue(VorbisDecoder *d, int index, const CodebookShape *books, uint64_t *bytes);
int probe_mapping(VorbisDecoder *d, int index, uint64_t *bytes);

#endif
