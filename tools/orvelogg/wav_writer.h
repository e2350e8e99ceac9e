// WAV output: the RIFF header for 16-bit PCM, the speaker mask that names the
// channels in the order they are written, and the reorder that puts 7 and 8
// channels into WAV order.
#ifndef ORVELOGG_TOOL_WAV_WRITER_H
#define ORVELOGG_TOOL_WAV_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace orvtool {

// 0 where no mask fits (mono and stereo use the plain format; 9+ channels
// the extensible one with no mask).
uint32_t wav_channel_mask(int channels);

// For each WAV slot, the plug-in output channel it takes; empty when the
// plug-in's order is already WAV order.
std::vector<int> wav_channel_order(int channels);

// Reorders whole sample frames in place.
void reorder_frames(uint8_t *pcm, size_t bytes, const std::vector<int> &order);

// 0 when the data does not fit a RIFF file's 32-bit sizes.
bool wav_fits(uint64_t data_bytes);
std::vector<uint8_t> wav_header(int channels, int rate, uint64_t data_bytes);

}  // namespace orvtool

#endif
