// The identification, comment and setup header parse.
#ifndef ORV_SETUP_SETUP_PARSE_H
#define ORV_SETUP_SETUP_PARSE_H

#include "../record/decoder.h"

int parse_setup_headers(VorbisDecoder *d);

// Shared by the parse and the memory probe so that both read alike: the
// identification header (into the decoder's stream fields), the comment
// header, and the setup packet up to and including its "vorbis" signature,
// after confirming the packet lies wholly in the input and ends its page.
int read_leading_headers(VorbisDecoder *d);

// Floats of the synthesis scratch, which follows the last channel's work
// buffer: half a long block for the transform, and with the upper half of
// that buffer and its padding (half a long block and 32 floats) the type 2
// residue vector of every channel's half where that is at most 8192 floats
// (wider ones are decoded straight into the channels).
inline int32_t synthesis_scratch_floats(int32_t channels, int32_t blocksize_1) {
    const int32_t half = blocksize_1 / 2;
    const int32_t wide = (channels * half <= 8192 ? channels * half : 8192) - half - 32;
    return wide > half ? wide : half;
}

// Bytes of the per-channel buffer block for the largest floor1_values F,
// the synthesis scratch included.
inline uint32_t channel_block_bytes(int32_t channels, int32_t blocksize_1, int32_t F) {
    const uint32_t per = ((static_cast<uint32_t>(2 * F + 6 * blocksize_1) + 15u) & ~15u) + 384u;
    const uint32_t scratch = 4u * static_cast<uint32_t>(synthesis_scratch_floats(channels, blocksize_1));
    return static_cast<uint32_t>(channels) * per + scratch + 15u;
}

#endif
