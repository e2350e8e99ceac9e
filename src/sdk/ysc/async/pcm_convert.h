// Conversion of decoded float frames to interleaved signed 16-bit PCM: the
// single-sample rule, the mono/stereo block routines (SSE2 beside their
// scalar twins) and the output channel order.
#ifndef ORV_PCM_CONVERT_H
#define ORV_PCM_CONVERT_H

#include <stdint.h>

struct CodecStream;

// Output slot of each decoder channel for 3 to 6 channels (row = channels − 3).
extern const uint8_t channel_order_table[4][6];

// Converts up to count bytes of the current frame, from frame_done_bytes on,
// into dest, parts of sample frames included; returns the bytes converted
// (count clipped to what is pending). The bytes depend only on the frame and
// frame_phase, never on dest or on how the frame is split between calls.
int32_t convert_frame_pcm(CodecStream *stream, int32_t count, void *dest);

// x × 32767 truncated toward zero, then clamped to the nearer limit; NaN gives −32768.
int16_t convert_single_sample(float x);
// x × 32767 (exact product) rounded to nearest, ties to even, then clamped; NaN gives −32768.
int16_t convert_block_sample(float x);

// Block routines; dest is the byte address of the first 16-bit sample. mono: count a multiple of 8 samples; stereo: a multiple of 4
// frames. The SIMD forms need a 16-byte aligned destination; sources may have
// any alignment.
void mono_block_scalar(void *dest, const float *src, int32_t count);
void mono_block_simd(void *dest, const float *src, int32_t count);
void stereo_block_scalar(void *dest, const float *left, const float *right, int32_t count);
void stereo_block_simd(void *dest, const float *left, const float *right, int32_t count);

#endif
