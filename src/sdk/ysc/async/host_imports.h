// The three host library services the plug-in imports from orvel32. They are
// resolved dynamically (a DT_NEEDED library on native, a DLL import on win32),
// so a host may put its own allocator in their place. The allocator pair is
// the engine's own (it allocates when it runs without a block); the feature
// query is the adapter's alone.
#ifndef ORV_HOST_IMPORTS_H
#define ORV_HOST_IMPORTS_H

#include <stdint.h>

#include <type_traits>

#include "orvelogg/host_abi.h"
#include "vorbis/transport/host_memory.h"

extern "C" {
uint32_t ORV_CALL ZOR_MMX_available(void);
}

static_assert(std::is_same<decltype(&ZOR_MMX_available), ZorMmxAvailableFn>::value,
              "ZOR_MMX_available differs from the boundary's ZorMmxAvailableFn");

#endif
