// The decoder block: one host-library block per stream, with the engine's
// aligned start inside it.
#include "decoder_block.h"

#include "host_imports.h"
#include "orvelogg/alloc_tags.h"

void *alloc_decoder_block(uint32_t bytes_needed) {
    if (bytes_needed > UINT32_MAX - 15u) return nullptr;
    return ZOR_mem_alloc_lock_info(bytes_needed + 15u, ORV_TAG_GLUE, ORV_LINE_DECODER_BLOCK);
}

void *engine_block(void *decoder_block) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(decoder_block);
    return reinterpret_cast<void *>((raw + 15u) & ~static_cast<uintptr_t>(15u));
}
