// Codeword and vector decoding from audio packets.
#ifndef ORV_CODEBOOK_CODEBOOK_DECODE_H
#define ORV_CODEBOOK_CODEBOOK_DECODE_H

#include <stdint.h>

#include "../record/decoder.h"
#include "codeword_cursor.h"

int32_t read_codeword(VorbisDecoder *d, const CodebookRecord *book);
// The same, reading on from a cursor the caller lends (see BitCursor).
int32_t read_codeword(CodewordCursor &bits, const CodebookRecord *book);
int add_vector_strided(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t step);
int decode_partition_vectors(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t offset, int32_t n,
                             int32_t form);
int add_vectors_interleaved(VorbisDecoder *d, const CodebookRecord *book, float *const *outs, int32_t channels,
                            int32_t *channel, int32_t *position, int32_t end, int32_t total);
int add_vectors_contiguous(VorbisDecoder *d, const CodebookRecord *book, float *out, int32_t start, int32_t end,
                           int32_t total);
// The same, reading on from a cursor the caller lends (see BitCursor).
int add_vectors_contiguous(CodewordCursor &bits, const CodebookRecord *book, float *out, int32_t start, int32_t end,
                           int32_t total);
// add_vectors_contiguous over the interleaved vector of two channels a and b,
// added straight into them (start and end even), as the routine for one
// book: chosen once, called for each of its partitions.
using StereoVectors = int (*)(CodewordCursor &bits, const CodebookRecord *book, float *a, float *b, int32_t start,
                              int32_t end, int32_t total);
StereoVectors stereo_vectors_for(const CodebookRecord *book);

#endif
