// The two per-stream records: CodecStream, the handle the host holds, and
// StreamGlue, its link to the decoder. Fields carrying a pointer or a host
// value are pointer-sized; counts, sizes and offsets stay 32-bit.
#ifndef ORV_STREAM_RECORDS_H
#define ORV_STREAM_RECORDS_H

#include <stdint.h>

#include "orvelogg/host_abi.h"

struct VorbisDecoder;

constexpr int32_t STREAM_INPUT_CAPACITY = 65536;
constexpr int32_t STREAM_RESERVOIR_BYTES = 65536;
constexpr int32_t STREAM_REFILL_BYTES = 1024;
constexpr int32_t STREAM_FIRST_FETCH_MAX = 8192;
constexpr int32_t STREAM_FALLBACK_BIT_RATE = 320000;

struct StreamGlue {
    void *host_block;  // the host's block this record was placed in
    VorbisDecoder *decoder;
    void *decoder_block;
    int32_t frame_channels;
    int32_t frame_samples;
    float **frame_outputs;
    int32_t frame_pending_bytes;
    int32_t frame_done_bytes;
    // Which rule each sample gets follows its place in the delivered byte
    // stream (the phase of the frame's first byte modulo 16), not the address
    // it lands at, so every request pattern yields the same PCM.
    int32_t frame_phase;
    uint32_t delivered_bytes;
    int32_t input_capacity;
    int32_t input_fill;
    int32_t input_read;
    int32_t setup_due;
    int32_t reset_due;
    // Set when the deferred setup parse failed: the decoder is then only half
    // built, so it is never handed input again and the stream reads as ended.
    int32_t setup_failed;
    uint32_t decoder_block_bytes;  // size of decoder_block
    // Set when a chained file's next link cannot be played (other rate or
    // channels, damaged headers, no memory) or a page of another link turns
    // up: the stream reads as ended until a seek.
    int32_t link_ended;
};

struct CodecStream {
    StreamGlue *glue;
    void *host_block;  // the host's block this record was placed in
    uintptr_t user_value;
    YscFetchFn fetch_callback;
    YscFreeFn free_callback;
    int32_t total_bytes;
    int32_t sample_rate;
    int32_t channels;
    int32_t sample_frame_bytes;
    int32_t input_bit_rate;
    int32_t file_position;
    int32_t pending_offset;
    int32_t requested_rate;
    int32_t requested_bits;
    int32_t requested_channels;
    uint8_t *input_buffer;
    uint8_t reservoir[STREAM_RESERVOIR_BYTES];
    int32_t reservoir_offset;
    int32_t reservoir_bytes;
};

#endif
