// Stream glue: the input buffer, the first fetch, probe and decoder open; the
// decode step with deferred setup parse, seek reset, link takeover, refills,
// compaction and the drop of a packet too large for the buffer.
#include "minivor.h"

#include <string.h>

#include "chain_link.h"
#include "decoder_block.h"
#include "host_imports.h"
#include "pcm_convert.h"
#include "orvelogg/alloc_tags.h"
#include "orvelogg/error_texts.h"
#include "stream_records.h"
#include "vorbis/engine/engine.h"

namespace {

// The host's count is outside data: never trust more than was asked for.
int32_t fetch(CodecStream *s, void *dest, int32_t bytes, int32_t offset) {
    const int32_t got = s->fetch_callback(s->user_value, dest, bytes, offset);
    if (got < 0) return 0;
    return got > bytes ? bytes : got;
}

// Hosts may seek anywhere and keep delivering; the position saturates rather
// than wrapping.
int32_t advance_position(int32_t position, int32_t got) {
    return position > INT32_MAX - got ? INT32_MAX : position + got;
}

// The deferred setup parse and a pending seek reset, ahead of the first step
// of a decode. False when the stream reads as ended.
bool prepare_decoding(CodecStream *s) {
    StreamGlue *g = s->glue;
    if (g->setup_due) {
        g->setup_due = 0;
        if (!engine_setup(g->decoder)) g->setup_failed = 1;
    }
    g->frame_pending_bytes = 0;
    g->frame_done_bytes = 0;
    // A half-built decoder is never run: the stream simply reads as ended.
    if (g->setup_failed || g->link_ended) return false;
    if (g->reset_due) {
        g->reset_due = 0;
        engine_seek_reset(g->decoder);
    }
    return true;
}

struct DecodeStep {
    int32_t consumed;
    // An empty packet is consumed without a byte: the packet position
    // moving on is progress too, or a whole-file buffer would end early.
    bool progressed;
    int32_t status;  // the engine's code after the step
};

// One engine step over the unconsumed input; the consumed bytes are read.
DecodeStep decode_step(CodecStream *s) {
    StreamGlue *g = s->glue;
    const int32_t avail = g->input_fill - g->input_read;
    g->frame_samples = 0;
    EngineStepNotes notes;
    int32_t consumed = engine_decode(g->decoder, s->input_buffer + g->input_read, avail, &g->frame_channels,
                                     &g->frame_outputs, &g->frame_samples, &notes);
    if (consumed < 0) consumed = 0;
    if (consumed > avail) consumed = avail;
    g->input_read += consumed;
    return DecodeStep{consumed, notes.progressed, engine_last_error(g->decoder)};
}

enum class LinkStep {
    NONE,    // no boundary, or a new link whose headers are not all in yet
    OPENED,  // the new link is set up: decode on
    ENDED,   // the stream reads as ended until a seek
};

// A link boundary the step stopped at.
LinkStep follow_link(CodecStream *s, int32_t status) {
    if (status == VD_NEW_LINK) {
        const LinkOpen opened = open_next_link(s);
        if (opened == LINK_OPENED) return LinkStep::OPENED;
        if (opened == LINK_NEEDS_INPUT) return LinkStep::NONE;
    } else if (status != VD_OTHER_LINK) {
        return LinkStep::NONE;
    }
    s->glue->link_ended = 1;
    return LinkStep::ENDED;
}

// Once less than a refill's room is left, everything consumed goes at once,
// so only the unread tail moves, and that once per buffer's worth of input
// rather than per refill.
void compact_input(CodecStream *s) {
    StreamGlue *g = s->glue;
    if (g->input_fill + STREAM_REFILL_BYTES <= g->input_capacity) return;
    const int32_t shift = g->input_read;
    if (shift > 0) {
        memmove(s->input_buffer, s->input_buffer + shift, static_cast<size_t>(g->input_fill - shift));
        g->input_fill -= shift;
        g->input_read -= shift;
    }
}

// Room for the next refill in a full buffer that the step could not use:
// what cannot ever fit is given up. False when the stream ends here.
bool make_room(CodecStream *s, const DecodeStep &step, int32_t *room) {
    StreamGlue *g = s->glue;
    *room = g->input_capacity - g->input_fill;
    if (*room != 0 || step.consumed != 0) return true;
    if (step.status == VD_NEW_LINK) {
        // A new link whose headers outgrow the whole buffer cannot be set up.
        g->link_ended = 1;
        return false;
    }
    // A packet larger than the whole buffer can never be decoded: drop it and
    // let the page resync pick up at the next confirmed page.
    engine_skip_to_next_page(g->decoder);
    g->input_fill = 0;
    g->input_read = 0;
    *room = g->input_capacity;
    return true;
}

// Up to one refill's worth from the host; returns the bytes delivered.
int32_t refill_input(CodecStream *s, int32_t room) {
    StreamGlue *g = s->glue;
    const int32_t want = room < STREAM_REFILL_BYTES ? room : STREAM_REFILL_BYTES;
    const int32_t got = fetch(s, s->input_buffer + g->input_fill, want, s->pending_offset);
    s->file_position = advance_position(s->file_position, got);
    s->pending_offset = -1;
    g->input_fill += got;
    return got;
}

}  // namespace

const char *open_decoder(CodecStream *s) {
    StreamGlue *g = s->glue;
    g->input_capacity = STREAM_INPUT_CAPACITY;
    s->input_buffer = static_cast<uint8_t *>(
        ZOR_mem_alloc_lock_info(static_cast<uint32_t>(STREAM_INPUT_CAPACITY), ORV_TAG_GLUE, ORV_LINE_INPUT_BUFFER));
    if (!s->input_buffer) return ORV_MSG_OPEN_OUT_OF_MEMORY;
    int32_t n = s->total_bytes > STREAM_FIRST_FETCH_MAX ? STREAM_FIRST_FETCH_MAX : s->total_bytes - 1;
    if (n < 0) n = 0;
    const int32_t got = fetch(s, s->input_buffer, n, 0);
    if (got == 0) return ORV_MSG_OPEN_TRUNCATED;
    DecoderInfo info;
    memset(&info, 0, sizeof info);
    const int probed = probe_stream(&info, s->input_buffer, got);
    s->sample_rate = static_cast<int32_t>(info.audio_sample_rate);
    s->channels = info.audio_channels;
    s->input_bit_rate = info.bitrate_nominal;
    if (probed && info.audio_channels >= 1 && info.audio_channels <= VD_MAX_CHANNELS && info.bytes_needed > 0) {
        g->decoder_block = alloc_decoder_block(info.bytes_needed);
        if (!g->decoder_block) return ORV_MSG_OPEN_OUT_OF_MEMORY;
        g->decoder_block_bytes = info.bytes_needed;
        g->decoder = engine_open(s->input_buffer, got, engine_block(g->decoder_block), info.bytes_needed);
        g->setup_due = 1;
    }
    if (!g->decoder) return ORV_MSG_OPEN_DECODER;
    // Streams that state no (or a meaningless negative) nominal rate report a
    // fixed upper estimate rather than nonsense.
    if (s->input_bit_rate <= 0) s->input_bit_rate = STREAM_FALLBACK_BIT_RATE;
    g->input_fill = got;
    g->input_read = 0;
    s->file_position = got;
    s->pending_offset = -1;
    return nullptr;
}

void decode_next_frame(CodecStream *s) {
    if (!prepare_decoding(s)) return;
    StreamGlue *g = s->glue;
    for (;;) {
        const DecodeStep step = decode_step(s);
        const LinkStep link = follow_link(s, step.status);
        if (link == LinkStep::OPENED) continue;
        if (link == LinkStep::ENDED) return;
        if (g->frame_samples > 0 && g->frame_outputs) {
            g->frame_pending_bytes = g->frame_samples * s->sample_frame_bytes;
            return;
        }
        if (step.progressed && step.consumed == 0) continue;
        compact_input(s);
        int32_t room;
        if (!make_room(s, step, &room)) return;
        const int32_t got = refill_input(s, room);
        if (got == 0 && !step.progressed) return;
    }
}

int32_t convert_frame_pcm(CodecStream *s, int32_t count, void *dest) {
    StreamGlue *g = s->glue;
    if (count > g->frame_pending_bytes) count = g->frame_pending_bytes;
    if (count <= 0) return 0;
    const PcmFrame frame{g->frame_outputs, s->channels,
                         (g->frame_done_bytes + g->frame_pending_bytes) / s->sample_frame_bytes, g->frame_phase};
    convert_pcm(frame, g->frame_done_bytes, count, dest, ZOR_MMX_available);
    g->frame_pending_bytes -= count;
    g->frame_done_bytes += count;
    return count;
}
