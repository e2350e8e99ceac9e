// The three host library services the plug-in imports from orvel32. They are
// resolved dynamically (a DT_NEEDED library on native, a DLL import on win32),
// so a host may put its own allocator in their place.
#ifndef ORV_HOST_IMPORTS_H
#define ORV_HOST_IMPORTS_H

#include <stdint.h>

#include "orvelogg/host_abi.h"

extern "C" {
void *ORV_CALL ZOR_mem_alloc_lock_info(uint32_t size, const char *tag, int32_t line);
void ORV_CALL ZOR_mem_free_lock(void *block);
uint32_t ORV_CALL ZOR_MMX_available(void);
}

#endif
