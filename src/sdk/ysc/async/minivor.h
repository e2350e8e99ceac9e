// The glue between the stream frame and the engine: opening the decoder in
// its one block, the decode step with its 1024-byte refills, and the
// frame's converted-byte accounting.
#ifndef ORV_MINIVOR_H
#define ORV_MINIVOR_H

#include <stdint.h>

struct CodecStream;

// Takes the input buffer, makes the first fetch, probes and opens the decoder.
// Returns null, or on failure the error text for the frame to report; the
// caller then closes the stream.
const char *open_decoder(CodecStream *stream);

// Afterwards frame_pending_bytes > 0 (a frame is ready) or 0 (data ended for now).
void decode_next_frame(CodecStream *stream);

// Converts up to count bytes of the current frame, from frame_done_bytes on,
// into dest; returns the bytes accounted (count clipped to what is pending).
int32_t convert_frame_pcm(CodecStream *stream, int32_t count, void *dest);

#endif
