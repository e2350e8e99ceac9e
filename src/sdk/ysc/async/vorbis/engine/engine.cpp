// The engine's interface over the decoder record, the setup parse and the
// frame decode.
#include "engine.h"

#include "../ogg/link_boundary.h"
#include "../record/decoder.h"
#include "../record/host_memory.h"
#include "../setup/setup_parse.h"
#include "frame_decode.h"

// The headers stay unparsed until engine_setup; engine_open_link does both in one call.
VorbisDecoder *engine_open(const uint8_t *input, int32_t input_len, void *block, uint32_t block_size) {
    return decoder_open(input, input_len, block, block_size);
}

// Once setup is no longer pending, a repeat call returns true without parsing again.
bool engine_setup(VorbisDecoder *d) { return !d->setup.setup_pending || parse_setup_headers(d); }

bool engine_open_link(VorbisDecoder **d, const uint8_t *input, int32_t input_len, void *block, uint32_t block_size,
                      int32_t *consumed) {
    // The old decoder goes first, since block may be the very memory its record lives in.
    engine_close(*d);
    *d = decoder_open(input, input_len, block, block_size);
    // On failure *consumed is left unwritten, and a non-null *d still has to be closed by the
    // caller.
    if (!*d || !parse_setup_headers(*d)) return false;
    *consumed = static_cast<int32_t>((*d)->reader.in_pos - input);
    return true;
}

void engine_close(VorbisDecoder *d) {
    if (!d) return;
    // Without a block the record is a host block of its own; in a block it is
    // the caller's, with the block.
    const bool own_record = d->arena_base == nullptr;
    decoder_close(d);
    if (own_record) ZOR_mem_free_lock(d);
}

int32_t engine_decode(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *out_channels, float ***out_outputs,
                      int32_t *out_samples, EngineStepNotes *notes) {
    int32_t restarts = 0;
    int32_t lacing_before = d->reader.next_lacing;
    int32_t used = decode_frame(d, data, size, out_channels, out_outputs, out_samples);
    // Only a step that consumed nothing can be retried on the same bytes. A packet that fails to
    // decode returns at least 1 from decode_frame, which has already begun a resync, so it is not
    // retried here.
    if (used == 0 && *out_samples <= 0 && d->last_error == VD_ERR_BAD_STREAM) {
        restart_decoding(d);
        restarts = 1;
        // Taken again so that a change restart_decoding makes to next_lacing does not count as
        // progress.
        lacing_before = d->reader.next_lacing;
        used = decode_frame(d, data, size, out_channels, out_outputs, out_samples);
    }
    if (notes) {
        notes->restarts = restarts;
        // An empty packet consumes no bytes but moves next_lacing.
        notes->progressed = used != 0 || d->reader.next_lacing != lacing_before;
    }
    return used;
}

void engine_seek_reset(VorbisDecoder *d) {
    // Lets enter_page take the sample position from the page it lands on, unless that is the
    // stream's first.
    d->positions.first_frame_pending = 1;
    // With the search off, reach_packet first tests the landing byte itself as a page, and
    // searches only if that fails.
    d->resync.candidates = VD_RESYNC_OFF;
    d->synthesis.overlap_len = 0;
    d->reader.next_lacing = VD_PAGE_DUE;
    d->positions.sample_pos_valid = VD_POS_UNKNOWN;
    expect_link_page(d);
}

void engine_skip_to_next_page(VorbisDecoder *d) { restart_decoding(d); }

int32_t engine_last_error(const VorbisDecoder *d) { return d->last_error; }
bool engine_setup_pending(const VorbisDecoder *d) { return d->setup.setup_pending != 0; }
bool engine_resyncing(const VorbisDecoder *d) { return d->resync.candidates != VD_RESYNC_OFF; }
int32_t engine_nominal_bitrate(const VorbisDecoder *d) { return d->setup.bitrate_nominal; }
int32_t engine_channels(const VorbisDecoder *d) { return d->setup.audio_channels; }
uint32_t engine_sample_rate(const VorbisDecoder *d) { return d->setup.audio_sample_rate; }
int32_t engine_max_frame(const VorbisDecoder *d) { return d->setup.blocksize_1; }
