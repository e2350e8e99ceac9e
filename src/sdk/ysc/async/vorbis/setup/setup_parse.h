// The identification, comment and setup header parse, and its sizing mode:
// the same walk, counting what the parse would take from the arena.
#ifndef ORV_SETUP_SETUP_PARSE_H
#define ORV_SETUP_SETUP_PARSE_H

#include "../record/decoder.h"

int parse_setup_headers(VorbisDecoder *d);

// The walk of parse_setup_headers with nothing built: adds to *bytes what the
// parse will take from the arena. 0 on a header the parse would refuse, or
// when the total passes VD_MAX_BYTES_NEEDED (VD_ERR_BAD_SETUP).
int size_setup_headers(VorbisDecoder *d, uint64_t *bytes);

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

// The per-channel buffers, carved from one block: every channel's work
// vector, the synthesis scratch, every channel's overlap tail, then every
// channel's floor Y list, each 16-byte aligned with 128 bytes of slack after
// it (the scratch borrows the last work vector's).
struct ChannelBlockLayout {
    uint32_t work_stride, overlap_stride, floor_stride;  // bytes per channel
    int32_t scratch_floats;
    uint32_t bytes;                                      // the block, with room to align its start
};

// The layout for blocksize_1 and the largest floor1_values F.
inline ChannelBlockLayout channel_block_layout(int32_t channels, int32_t blocksize_1, int32_t F) {
    ChannelBlockLayout l;
    const uint32_t n1 = static_cast<uint32_t>(blocksize_1);
    l.work_stride = n1 * 4u + 128u;
    l.overlap_stride = n1 * 2u + 128u;
    l.floor_stride = ((static_cast<uint32_t>(F) * 2u + 15u) & ~15u) + 128u;
    l.scratch_floats = synthesis_scratch_floats(channels, blocksize_1);
    l.bytes = static_cast<uint32_t>(channels) * (l.work_stride + l.overlap_stride + l.floor_stride) +
              4u * static_cast<uint32_t>(l.scratch_floats) + 15u;
    return l;
}

#endif
