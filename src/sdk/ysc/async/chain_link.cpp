// A new link of a chained file: its headers probed where they stand in the
// input buffer, the decoder block kept or replaced by one of exactly the
// size the probe asks for, and the setup parsed at once.
#include "chain_link.h"

#include <string.h>

#include "decoder_block.h"
#include "host_imports.h"
#include "stream_records.h"
#include "vorbis/engine/engine.h"

LinkOpen open_next_link(CodecStream *s) {
    StreamGlue *g = s->glue;
    const uint8_t *at = s->input_buffer + g->input_read;
    const int32_t avail = g->input_fill - g->input_read;
    DecoderInfo info;
    memset(&info, 0, sizeof info);
    if (!probe_stream(&info, at, avail)) return info.status == VD_ERR_NEED_MORE_INPUT ? LINK_NEEDS_INPUT : LINK_REFUSED;
    // The host was told one format at open: a link in another ends the stream.
    if (static_cast<int32_t>(info.audio_sample_rate) != s->sample_rate || info.audio_channels != s->channels)
        return LINK_REFUSED;
    if (info.bytes_needed > g->decoder_block_bytes) {
        // The new block is taken before the old one goes, so a failure leaves
        // the stream as it was; two blocks are live only for that moment.
        void *block = alloc_decoder_block(info.bytes_needed);
        if (!block) return LINK_REFUSED;
        engine_close(g->decoder);
        g->decoder = nullptr;
        ZOR_mem_free_lock(g->decoder_block);
        g->decoder_block = block;
        g->decoder_block_bytes = info.bytes_needed;
    }
    int32_t header_bytes = 0;
    if (!engine_open_link(&g->decoder, at, avail, engine_block(g->decoder_block), g->decoder_block_bytes,
                          &header_bytes)) {
        // Only a half-built decoder is left: it is never run again.
        g->setup_failed = 1;
        return LINK_REFUSED;
    }
    g->input_read += header_bytes;
    const int32_t rate = engine_nominal_bitrate(g->decoder);
    s->input_bit_rate = rate > 0 ? rate : STREAM_FALLBACK_BIT_RATE;
    return LINK_OPENED;
}
