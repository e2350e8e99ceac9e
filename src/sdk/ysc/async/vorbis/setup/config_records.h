// Floor 1, residue, mapping and mode configuration: parsing and precomputation.
#ifndef ORV_SETUP_CONFIG_RECORDS_H
#define ORV_SETUP_CONFIG_RECORDS_H

#include "../transport/decoder.h"

int parse_floor(VorbisDecoder *d, int index);
int parse_residue(VorbisDecoder *d, int index);
int parse_mapping(VorbisDecoder *d, int index);
int parse_mode(VorbisDecoder *d, int index);
void find_low_high_neighbors(int k, const uint16_t *X, int *low, int *high);

#endif
