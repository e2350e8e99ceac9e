// Stream open and close with every allocation and failure message, the
// decode pump with its 64 KiB reservoir and end-of-data notice, and seek.
#include <stddef.h>
#include <string.h>

#include <type_traits>

#include "asyncysc.h"
#include "host_imports.h"
#include "minivor.h"
#include "stream_records.h"
#include "vorbis/engine/engine.h"

namespace {

// Converts the part of a frame that did not fit the caller's buffer into the
// (empty) reservoir. Which samples get the block rule follows their place in
// the byte stream; the start is placed so that the reservoir address agrees
// with that place modulo 16, which lets the aligned block stores run.
// A frame of more than 8 channels with 8192-sample blocks can overflow by more
// than the reservoir holds: what does not fit stays pending and is converted
// by the next call before any further decoding, so nothing is lost and
// nothing is reordered.
void spill_to_reservoir(CodecStream *s) {
    StreamGlue *g = s->glue;
    const uint32_t place = static_cast<uint32_t>(g->frame_phase + g->frame_done_bytes);
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->reservoir));
    const int32_t pad = static_cast<int32_t>((place - address) & 15u);
    int32_t n = g->frame_pending_bytes;
    const int32_t room = STREAM_RESERVOIR_BYTES - pad;
    if (n > room) n = room;
    s->reservoir_offset = pad;
    s->reservoir_bytes = convert_frame_pcm(s, n, s->reservoir + pad);
}

// Host blocks may be aligned to no more than 4 bytes (a 32-bit allocator's
// habit), while the records hold pointers: each record sits at the first
// boundary of its own alignment inside a block a little larger than itself,
// and keeps the block's address for the free.
void clear_record(StreamGlue *g) { memset(static_cast<void *>(g), 0, sizeof *g); }

// The PCM reservoir is read only where a conversion has just written it, so
// its 64 KiB stay as the host handed them over: everything around it starts
// at zero.
void clear_record(CodecStream *s) {
    static_assert(std::is_standard_layout<CodecStream>::value, "fields found by offsetof");
    constexpr size_t before = offsetof(CodecStream, reservoir);
    constexpr size_t after = before + sizeof s->reservoir;
    uint8_t *const bytes = reinterpret_cast<uint8_t *>(s);
    memset(bytes, 0, before);
    memset(bytes + after, 0, sizeof *s - after);
}

template <class Record>
Record *alloc_record(YscAllocFn alloc, uintptr_t user, int32_t line) {
    constexpr uintptr_t align = alignof(Record);
    void *block = alloc(static_cast<uint32_t>(sizeof(Record) + align - 1), user, ORV_TAG_FRAME, line);
    if (!block) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1);
    Record *r = reinterpret_cast<Record *>(at);
    clear_record(r);
    r->host_block = block;
    return r;
}

}  // namespace

extern "C" {

HSTREAM ORV_CALL YSC_stream_open(YscAllocFn alloc, YscFreeFn release, uintptr_t user, YscFetchFn fetch,
                                 int32_t total_bytes) {
    // A host without callbacks can neither lend memory nor deliver bytes.
    if (!alloc || !release || !fetch) {
        set_error_text(fetch ? ORV_MSG_OPEN_OUT_OF_MEMORY : ORV_MSG_OPEN_TRUNCATED);
        return nullptr;
    }
    CodecStream *s = alloc_record<CodecStream>(alloc, user, ORV_LINE_ALLOC_STREAM);
    if (!s) {
        set_error_text(ORV_MSG_OPEN_OUT_OF_MEMORY);
        return nullptr;
    }
    s->requested_rate = -1;
    s->requested_bits = -1;
    s->requested_channels = -1;
    s->user_value = user;
    s->fetch_callback = fetch;
    s->free_callback = release;
    s->total_bytes = total_bytes;
    StreamGlue *g = alloc_record<StreamGlue>(alloc, user, ORV_LINE_ALLOC_GLUE);
    if (!g) {
        set_error_text(ORV_MSG_OPEN_OUT_OF_MEMORY);
        release(s->host_block, user, ORV_TAG_FRAME, ORV_LINE_FREE_STREAM);
        return nullptr;
    }
    s->glue = g;
    if (const char *failure = open_decoder(s)) {
        set_error_text(failure);
        YSC_stream_close(s);
        return nullptr;
    }
    s->sample_frame_bytes = s->channels * 2;
    return s;
}

int32_t ORV_CALL YSC_stream_close(HSTREAM s) {
    if (!s) return 0;
    StreamGlue *g = s->glue;
    if (g) {
        if (s->input_buffer) ZOR_mem_free_lock(s->input_buffer);
        s->input_buffer = nullptr;
        if (g->decoder) {
            engine_close(g->decoder);
            g->decoder = nullptr;
        }
        if (g->decoder_block) ZOR_mem_free_lock(g->decoder_block);
        g->decoder_block = nullptr;
        s->free_callback(g->host_block, s->user_value, ORV_TAG_FRAME, ORV_LINE_FREE_GLUE);
        s->glue = nullptr;
    }
    s->free_callback(s->host_block, s->user_value, ORV_TAG_FRAME, ORV_LINE_FREE_STREAM);
    return 0;
}

int32_t ORV_CALL YSC_stream_process(HSTREAM s, void *dest, int32_t count) {
    if (!s || !s->glue || count < 0 || (count > 0 && !dest)) return 0;
    StreamGlue *g = s->glue;
    uint8_t *out = static_cast<uint8_t *>(dest);
    int32_t written = 0;
    int32_t remaining = count;
    for (;;) {
        // A 0-byte request may come with a null destination: no copy at all then.
        if (s->reservoir_bytes > 0 && remaining > 0) {
            const int32_t n = s->reservoir_bytes < remaining ? s->reservoir_bytes : remaining;
            memcpy(out + written, s->reservoir + s->reservoir_offset, static_cast<size_t>(n));
            s->reservoir_offset += n;
            s->reservoir_bytes -= n;
            written += n;
            remaining -= n;
        }
        if (remaining == 0) break;
        s->reservoir_offset = 0;
        // A frame left pending by an oversized overflow is finished first.
        if (g->frame_pending_bytes == 0) {
            decode_next_frame(s);
            g->frame_phase = static_cast<int32_t>((g->delivered_bytes + static_cast<uint32_t>(written)) & 15u);
        }
        int32_t p = g->frame_pending_bytes;
        if (p == 0) {
            memset(out + written, 0, static_cast<size_t>(remaining));
            break;
        }
        const int32_t n = remaining < p ? remaining : p;
        const int32_t done = convert_frame_pcm(s, n, out + written);
        written += done;
        remaining -= done;
        p -= done;
        if (p > 0) spill_to_reservoir(s);
    }
    g->delivered_bytes += static_cast<uint32_t>(count - remaining);
    // A chained file's link that cannot be played ends the stream as the file's end does.
    if ((s->file_position >= s->total_bytes || g->link_ended) && remaining == count)
        s->fetch_callback(s->user_value, nullptr, 0, s->pending_offset);
    return count - remaining;
}

int32_t ORV_CALL YSC_stream_seek(HSTREAM s, int32_t offset) {
    if (!s || !s->glue) return 0;
    StreamGlue *g = s->glue;
    if (offset == -2) {
        offset = -1;
    } else {
        s->reservoir_bytes = 0;
        s->reservoir_offset = 0;
        // Part of an oversized frame still waiting counts as reservoir.
        g->frame_pending_bytes = 0;
        g->frame_done_bytes = 0;
    }
    // Audio after a seek starts a new byte stream: it gets the same PCM as a
    // fresh open would, once whatever was kept has been delivered.
    g->delivered_bytes = 0u - static_cast<uint32_t>(s->reservoir_bytes + g->frame_pending_bytes);
    s->pending_offset = offset;
    if (offset != -1) s->file_position = offset;
    g->reset_due = 1;
    g->link_ended = 0;
    g->input_read = 0;
    g->input_fill = 0;
    return 0;
}

}  // extern "C"
