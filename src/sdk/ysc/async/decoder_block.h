// The decoder's one memory block as the glue takes it from the host library:
// sized by the probe, aligned for the engine inside a slightly larger block.
#ifndef ORV_DECODER_BLOCK_H
#define ORV_DECODER_BLOCK_H

#include <stdint.h>

// A host allocator may align to 4 bytes only: the engine's block starts at
// the first 16-byte boundary of a block 15 bytes larger than it needs. Null
// when the host has no memory (or the size cannot be represented).
void *alloc_decoder_block(uint32_t bytes_needed);
void *engine_block(void *decoder_block);

#endif
