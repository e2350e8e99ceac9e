// The glue between the stream frame and the engine: opening the decoder in
// its one block, and the decode step with its 1024-byte refills.
#ifndef ORV_MINIVOR_H
#define ORV_MINIVOR_H

#include <stdint.h>

struct CodecStream;

// Takes the input buffer, makes the first fetch, probes and opens the decoder.
// On failure the error text holds the reason and the caller closes the stream.
bool open_decoder(CodecStream *stream);

// A host allocator may align to 4 bytes only: the engine's block starts at
// the first 16-byte boundary of a block 15 bytes larger than it needs. Null
// when the host has no memory (or the size cannot be represented).
void *alloc_decoder_block(uint32_t bytes_needed);
void *engine_block(void *decoder_block);

// Afterwards frame_pending_bytes > 0 (a frame is ready) or 0 (data ended for now).
void decode_next_frame(CodecStream *stream);

#endif
