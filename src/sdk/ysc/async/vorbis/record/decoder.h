// The engine's per-stream state record, its one-block arena, the engine error
// codes, and the decoder lifecycle (open, restart, close).
#ifndef ORV_RECORD_DECODER_H
#define ORV_RECORD_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "../dsp/float_model.h"
#include "error_codes.h"
#include "records.h"

// Allocation granule. Four bytes on 32-bit targets; on 64-bit targets the
// arena also hands out pointer arrays, so the granule is the pointer size to
// keep every piece naturally aligned.
constexpr uint32_t VD_ARENA_GRANULE = sizeof(void *) > 4 ? static_cast<uint32_t>(sizeof(void *)) : 4u;
constexpr uint32_t arena_round(uint32_t n) { return (n + (VD_ARENA_GRANULE - 1)) & ~(VD_ARENA_GRANULE - 1); }

// positions.sample_pos_valid: how far the sample position can be trusted.
enum SamplePosKnown : int32_t {
    VD_POS_UNKNOWN = 0,       // after open, a seek or a resync that found no granule position
    VD_POS_FROM_GRANULE = 1,  // taken from a page's granule position
    VD_POS_FROM_START = 2,    // still counted from the stream's start: no granule position seen yet
};

// resync.candidates while no page search is running (else 0 .. VD_RESYNC_SLOTS).
constexpr int32_t VD_RESYNC_OFF = -1;
constexpr int32_t VD_RESYNC_SLOTS = 4;
// reader.next_lacing when the next segment begins a new page.
constexpr int32_t VD_PAGE_DUE = -1;
// reader.granule_lacing when no packet of the page ends with its granule
// position (none stated, or no packet ends on the page); it matches no
// lacing index and not packet_last_lacing's -1 either.
constexpr int32_t VD_NO_GRANULE_LACING = -2;
// reader.bit_count once a read ran past the packet's last byte: every later
// read gives zeros and the packet counts as cut off.
constexpr int32_t VD_BITS_EXHAUSTED = -1;

struct ResyncSlot {
    uint32_t expected_crc;
    int32_t bytes_left;
    uint32_t crc_so_far;
    int32_t resume_offset;
    int32_t page_start;  // where the candidate page begins in the current call's input
};

// The push-mode Ogg reader and the packet bit reader over the caller's bytes.
struct PacketReader {
    const uint8_t *in_pos;  // next unread byte of the current call's input
    const uint8_t *in_end;
    int32_t at_end;        // the input ran out inside a page header or packet
    int32_t lacing_count;  // segments of the current page
    uint8_t lacing[255];
    uint8_t page_header_type;     // header type flags of the current page (OGG_PAGE_*)
    uint8_t segment_left;         // bytes of the current segment not yet read
    int32_t next_lacing;          // index of the next segment, or VD_PAGE_DUE
    int32_t packet_complete;      // the current packet's last segment has been reached
    int32_t packet_last_lacing;   // lacing index of the segment that ended the packet
    uint32_t bit_acc;             // unread bits, lowest first
    int32_t bit_count;            // bits held in bit_acc, or VD_BITS_EXHAUSTED
    int32_t granule_lacing;       // lacing index of the packet the page's granule position belongs to,
                                  // or VD_NO_GRANULE_LACING
    uint32_t granule_for_packet;  // low 32 bits of that granule position
    uint32_t page_sequence;       // sequence number of the current page
    // Garbage between two pages of the packet being decoded: skipped when the
    // reader reaches gap_at. Set by the lookahead, valid within one call.
    const uint8_t *gap_at;
    int32_t gap_len;
    // The page due while it is still arriving: its CRC field, and how far its
    // bytes have been searched for an intact page inside it (where the next
    // search starts, and the end of the pages already judged).
    uint32_t arriving_crc;
    int32_t arriving_searched;
    int32_t arriving_judged;
    // The same for the garbage inside a packet: whose (the page sequence
    // number and lacing index it starts at, its first bytes) and how far from
    // the packet's start.
    uint32_t gap_owner_sequence;
    int32_t gap_owner_lacing;
    uint32_t gap_owner_head;
    int32_t gap_searched;
    int32_t gap_judged;
};

// What the three header packets set up; read-only while audio is decoded.
struct StreamSetup {
    uint32_t audio_sample_rate;
    int32_t bitrate_nominal;
    int32_t audio_channels;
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
    int32_t setup_pending;  // the header packets are still to be parsed
    // Transform tables per block size (0 short, 1 long), all in xform_block.
    void *xform_block[2];
    float *twiddle_a[2];
    float *twiddle_b[2];
    float *twiddle_c[2];
    float *window_slope[2];
    uint16_t *bitrev_table[2];
};

// Per-channel buffers of the audio packet, the transform and the overlap-add.
struct SynthesisState {
    void *channel_block;  // holds every buffer below
    float *channel_work[VD_MAX_CHANNELS];
    float *channel_out[VD_MAX_CHANNELS];  // the last frame's samples, handed to the caller
    float *overlap_buf[VD_MAX_CHANNELS];
    int32_t overlap_len;  // samples held in overlap_buf for the next block; 0 = no continuity
    int16_t *floor_y[VD_MAX_CHANNELS];
    // Working space of one step, kept across none: the transform's
    // butterflies; with the upper half of the last channel's work buffer,
    // which it follows, the residue's contiguous type 2 vector.
    float *scratch;
    int32_t scratch_floats;
};

// Where the decoded frames lie in the stream.
struct SamplePositions {
    uint32_t sample_pos;          // position of the next frame's first sample
    int32_t sample_pos_valid;     // a SamplePosKnown value
    uint8_t first_frame_pending;  // the next audio packet is the first after open or a seek
    // Samples held over from the previous block, to lead the next frame (they
    // were cut from that frame's end); 0 when none are.
    int32_t held_over;
};

// The page resync search: pages found, each waiting for its CRC to confirm it.
struct ResyncState {
    int32_t candidates;  // slots in use, or VD_RESYNC_OFF
    ResyncSlot slots[VD_RESYNC_SLOTS];
    int32_t scan_resume;  // while slots are open: where the scan goes on in the next call's input
    int32_t judged_to;    // while slots are open: pages ending here or before were judged already
};

// Which logical stream of a chained file the setup belongs to.
struct LinkState {
    uint32_t serial;     // serial number of the link whose setup is in use
    int32_t check_due;   // the next page must be this link's or begin a new link
    int32_t audio_seen;  // an audio packet was decoded since the setup was parsed
};

struct VorbisDecoder {
    uint8_t *arena_base;  // null = host allocator mode
    uint32_t arena_size;
    uint32_t arena_used;
    int32_t heap_bytes;  // taken from the host allocator (host allocator mode)
    int32_t last_error;  // 0, a VD_ERR_* code or a link boundary of the last step
    PacketReader reader;
    StreamSetup setup;
    SynthesisState synthesis;
    SamplePositions positions;
    ResyncState resync;
    LinkState link;
};

// Returns n bytes (rounded up to the granule) from the block, or from the host
// allocator when the decoder has no block. Null when neither can supply them.
void *arena_alloc(VorbisDecoder *d, uint32_t n);

// Opens a decoder over the header bytes [input, input + input_len), which must
// stay in place until the setup parse has run. block may be null.
VorbisDecoder *decoder_open(const uint8_t *input, int32_t input_len, void *block, uint32_t block_size);

// Returns what the engine took from the host allocator (nothing in block mode).
void decoder_close(VorbisDecoder *d);

// Drops decoding continuity and starts the page resync search.
void restart_decoding(VorbisDecoder *d);

// Records an engine error code; returns 0 so that a failing step can end
// with `return fail(d, code)`.
inline int fail(VorbisDecoder *d, int code) {
    d->last_error = code;
    return 0;
}

bool is_vorbis_signature(const uint8_t *six);

#endif
