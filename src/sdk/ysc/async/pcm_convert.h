// Conversion of decoded float frames to interleaved signed 16-bit PCM: where
// each rule applies in a frame, the two rules, and the output channel order.
#ifndef ORV_PCM_CONVERT_H
#define ORV_PCM_CONVERT_H

#include <stdint.h>

#include "orvelogg/host_abi.h"

// A decoded frame as conversion sees it.
struct PcmFrame {
    float *const *outputs;  // one sample pointer per channel
    int32_t channels;
    int32_t frames;  // sample frames in all
    // Byte offset of the frame's start in the output stream, modulo 16: it
    // fixes which samples the block routines take.
    int32_t phase;
};

// Output slot of each decoder channel for 3 to 6 channels (row = channels − 3).
extern const uint8_t channel_order_table[4][6];

// Converts bytes [first, first + count) of the frame's 16-bit image into dest,
// parts of sample frames included. The bytes depend only on the frame and its
// phase, never on dest or on how the frame is split between calls. features
// gives the host's feature bits; it is asked once per call, and only when a
// block step is touched, as the host may change its answer.
void convert_pcm(const PcmFrame &frame, int32_t first, int32_t count, void *dest, ZorMmxAvailableFn features);

// x × 32767 truncated toward zero, then clamped to the nearer limit; NaN gives −32768.
int16_t convert_single_sample(float x);
// x × 32767 (exact product) rounded to nearest, ties to even, then clamped; NaN gives −32768.
int16_t convert_block_sample(float x);

#endif
