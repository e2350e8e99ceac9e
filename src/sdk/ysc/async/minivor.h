// The glue between the stream frame and the engine: opening the decoder in
// its one block, and the decode step with its 1024-byte refills.
#ifndef ORV_MINIVOR_H
#define ORV_MINIVOR_H

#include <stdint.h>

struct CodecStream;

// Takes the input buffer, makes the first fetch, probes and opens the decoder.
// On failure the error text holds the reason and the caller closes the stream.
bool open_decoder(CodecStream *stream);

// Afterwards frame_pending_bytes > 0 (a frame is ready) or 0 (data ended for now).
void decode_next_frame(CodecStream *stream);

#endif
