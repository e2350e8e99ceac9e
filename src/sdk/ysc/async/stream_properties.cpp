// The stream property table: formats, bit rates, position, percent done and
// buffered output, and the four values the host may write.
#include <string.h>

#include "asyncysc.h"
#include "orvelogg/properties.h"
#include "stream_records.h"

namespace {

// Answers the host's property calls on a stream. After the handle and id range check, one switch
// serves the writable ids, which may change the stream record, and a second works out a read-only
// value that leaves through before alone. Values travel as four raw bytes by memcpy, so host
// pointers need no alignment. A seek write reaches the decode step through pending_offset, which
// the next refill passes to the fetch callback and then resets to -1.
const uint32_t channel_mask_table[7] = {0x3, 0x1, 0x3, 0x103, 0x33, 0x37, 0x3F};

void put(void *p, int32_t v) {
    if (p) memcpy(p, &v, sizeof v);
}
int32_t get(const void *p) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Writable ids: before, new value, after, each only when given.
int32_t exchange(int32_t *field, void *before, const void *value, void *after) {
    // The old value is stored before value is read, so if both point to one variable the field
    // keeps its old value.
    put(before, *field);
    if (value) *field = get(value);
    put(after, *field);
    return 1;
}

float percent_done(const CodecStream *s) {
    if (s->file_position == 0 || s->total_bytes == 0) return 0.0f;
    // Multiplying as float avoids int32 overflow: position 50,000,000 times 100 would not fit.
    const float scaled = static_cast<float>(s->file_position) * 100.0f;
    return scaled / static_cast<float>(s->total_bytes);
}

}  // namespace

extern "C" int32_t ORV_CALL YSC_stream_property(HSTREAM s, int32_t id, void *before, const void *value,
                                                void *after) {
    if (!s || id < ORV_STREAM_PROP_FIRST || id > ORV_STREAM_PROP_LAST) return 0;
    switch (id) {
    case ORV_PROP_REQUESTED_SAMPLE_RATE: return exchange(&s->requested_rate, before, value, after);
    case ORV_PROP_REQUESTED_BIT_WIDTH: return exchange(&s->requested_bits, before, value, after);
    case ORV_PROP_REQUESTED_CHANNELS: return exchange(&s->requested_channels, before, value, after);
    case ORV_PROP_STREAM_SEEK_POSITION:
        put(before, s->file_position);
        if (value) {
            // Redirects only the next fetch: buffered input is still decoded first.
            s->pending_offset = get(value);
            // Position and percent done show the target at once, before any fetch.
            s->file_position = s->pending_offset;
        }
        put(after, s->file_position);
        return 1;
    default: break;
    }
    // Read-only ids ignore value and after, so without before the call fails.
    if (!before) return 0;
    int32_t v = 0;
    switch (id) {
    case ORV_PROP_INPUT_BIT_RATE: v = s->input_bit_rate; break;
    case ORV_PROP_INPUT_SAMPLE_RATE: v = s->sample_rate; break;
    case ORV_PROP_INPUT_SAMPLE_WIDTH: v = 1; break;
    case ORV_PROP_INPUT_CHANNELS: v = s->channels; break;
    case ORV_PROP_OUTPUT_BIT_RATE:
        // 32-bit wrap-around arithmetic, done unsigned to stay defined.
        v = static_cast<int32_t>(static_cast<uint32_t>(s->channels) * static_cast<uint32_t>(s->sample_rate) * 16u);
        break;
    case ORV_PROP_OUTPUT_SAMPLE_RATE: v = s->sample_rate; break;
    case ORV_PROP_OUTPUT_SAMPLE_WIDTH: v = 16; break;
    case ORV_PROP_OUTPUT_CHANNELS: v = s->channels; break;
    case ORV_PROP_SPEAKER_MASK:
        // Beyond the table the low bits are set, one per channel: 8 gives 0xFF. From 32 up the
        // shift would be undefined, hence -1, all bits.
        if (s->channels >= 0 && s->channels <= 6)
            v = static_cast<int32_t>(channel_mask_table[s->channels]);
        else
            v = s->channels >= 32 ? -1 : static_cast<int32_t>((1u << s->channels) - 1u);
        break;
    case ORV_PROP_OUTPUT_RESERVOIR: v = (s->glue ? s->glue->frame_pending_bytes : 0) + s->reservoir_bytes; break;
    case ORV_PROP_POSITION: v = s->file_position; break;
    case ORV_PROP_PERCENT_DONE: {
        const float f = percent_done(s);
        // The float's bits travel unconverted: 50.0 arrives as 0x42480000, so the host must read a
        // float.
        memcpy(&v, &f, sizeof v);
        break;
    }
    case ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE: v = STREAM_REFILL_BYTES; break;
    default: return 0;
    }
    put(before, v);
    return 1;
}
