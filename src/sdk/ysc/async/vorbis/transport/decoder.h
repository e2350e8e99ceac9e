// The engine's per-stream state record, its one-block arena, the engine error
// codes, and the decoder lifecycle (open, restart, close).
#ifndef ORV_TRANSPORT_DECODER_H
#define ORV_TRANSPORT_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "../dsp/float_model.h"
#include "../setup/records.h"

enum {
    VD_ERR_NEED_MORE_INPUT = 1,
    VD_ERR_OUT_OF_MEMORY = 3,
    VD_ERR_UNSUPPORTED = 4,
    VD_ERR_TOO_MANY_CHANNELS = 5,
    VD_ERR_TRUNCATED = 10,
    VD_ERR_BAD_SETUP = 20,
    VD_ERR_BAD_STREAM = 21,
    VD_ERR_NO_CAPTURE_PATTERN = 30,
    VD_ERR_BAD_STRUCTURE_VERSION = 31,
    VD_ERR_BAD_CONTINUATION = 32,
    VD_ERR_BAD_FIRST_PAGE = 34,
    VD_ERR_BAD_PACKET_TYPE = 35,
};

constexpr int VD_MAX_CHANNELS = 16;

// Upper bound on a stream's memory block: a header asking for more is refused
// (by the probe and by the setup parse alike), so a tiny hostile file cannot
// make the host allocate gigabytes.
constexpr uint32_t VD_MAX_BYTES_NEEDED = 64u << 20;

// sample_pos_valid: 0 unknown, 1 known from a page's granule position, and
// this value while it is still counted from the stream's start (no granule
// position seen yet).
constexpr int32_t VD_POS_FROM_START = 2;

// Allocation granule. Four bytes on 32-bit targets; on 64-bit targets the
// arena also hands out pointer arrays, so the granule is the pointer size to
// keep every piece naturally aligned.
constexpr uint32_t VD_ARENA_GRANULE = sizeof(void *) > 4 ? static_cast<uint32_t>(sizeof(void *)) : 4u;
constexpr uint32_t arena_round(uint32_t n) { return (n + (VD_ARENA_GRANULE - 1)) & ~(VD_ARENA_GRANULE - 1); }

struct ResyncSlot {
    uint32_t expected_crc;
    int32_t bytes_left;
    uint32_t crc_so_far;
    int32_t resume_offset;
    uint32_t page_sample_pos;
};

struct VorbisDecoder {
    uint32_t audio_sample_rate;
    int32_t bitrate_nominal;
    int32_t audio_channels;
    const uint8_t *in_pos;
    const uint8_t *in_end;
    uint8_t *arena_base;  // null = host allocator mode
    uint32_t arena_size;
    uint32_t arena_used;
    int32_t heap_bytes;
    int32_t at_end;
    int32_t last_error;
    int32_t blocksize_0;
    int32_t blocksize_1;
    int32_t num_codebooks;
    CodebookRecord **codebook_table;
    int32_t num_floors;
    uint16_t floor_type[64];
    Floor1Config *floors;
    int32_t num_residues;
    uint16_t residue_type[64];
    ResidueConfig *residues;
    int32_t num_mappings;
    MappingConfig *mappings;
    int32_t num_modes;
    ModeConfig modes[64];
    void *channel_block;
    float *channel_work[VD_MAX_CHANNELS];
    float *channel_out[VD_MAX_CHANNELS];
    float *overlap_buf[VD_MAX_CHANNELS];
    int32_t overlap_len;
    int16_t *floor_y[VD_MAX_CHANNELS];
    uint32_t sample_pos;
    int32_t sample_pos_valid;
    void *xform_block[2];
    float *twiddle_a[2];
    float *twiddle_b[2];
    float *twiddle_c[2];
    float *window_slope[2];
    uint16_t *bitrev_table[2];
    int32_t lacing_count;
    uint8_t lacing[255];
    uint8_t page_header_type;
    uint8_t segment_left;
    uint8_t first_frame_pending;
    int32_t next_lacing;
    int32_t packet_complete;
    int32_t packet_last_lacing;
    uint32_t bit_acc;
    int32_t bit_count;
    int32_t granule_lacing;
    uint32_t granule_for_packet;
    int32_t discard_pending;
    int32_t resync_candidates;
    ResyncSlot resync_slots[4];
    int32_t setup_pending;
};

// Returns n bytes (rounded up to the granule) from the block, or from the host
// allocator when the decoder has no block. Null when neither can supply them.
void *arena_alloc(VorbisDecoder *d, uint32_t n);

// Opens a decoder over the header bytes [input, input + input_len), which must
// stay in place until the setup parse has run. block may be null.
VorbisDecoder *decoder_open(const uint8_t *input, int32_t input_len, void *block, uint32_t block_size);

// Returns what the engine took from the host allocator (nothing in block mode).
void decoder_close(VorbisDecoder *d);

// Drops decoding continuity and starts the page resync search. Always 1.
int restart_decoding(VorbisDecoder *d);

// Records an engine error code; returns 0 so that a failing step can end
// with `return fail(d, code)`.
inline int fail(VorbisDecoder *d, int code) {
    d->last_error = code;
    return 0;
}

bool is_vorbis_signature(const uint8_t *six);

#endif
