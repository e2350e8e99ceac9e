// The host library's allocator as the engine sees it: the two imports it
// calls when it runs without a block, declared here so the engine needs
// nothing from the adapter above it. Tied to the boundary's function types.
#ifndef ORV_TRANSPORT_HOST_MEMORY_H
#define ORV_TRANSPORT_HOST_MEMORY_H

#include <stdint.h>

#include <type_traits>

#include "orvelogg/alloc_tags.h"
#include "orvelogg/host_abi.h"

extern "C" {
void *ORV_CALL ZOR_mem_alloc_lock_info(uint32_t size, const char *tag, int32_t line);
void ORV_CALL ZOR_mem_free_lock(void *block);
}

static_assert(std::is_same<decltype(&ZOR_mem_alloc_lock_info), ZorMemAllocLockInfoFn>::value,
              "ZOR_mem_alloc_lock_info differs from the boundary's ZorMemAllocLockInfoFn");
static_assert(std::is_same<decltype(&ZOR_mem_free_lock), ZorMemFreeLockFn>::value,
              "ZOR_mem_free_lock differs from the boundary's ZorMemFreeLockFn");

#endif
