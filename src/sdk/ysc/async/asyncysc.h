// The stream-codec frame: entry point, registration, provider properties,
// start-up and shut-down, the process-wide error text, and the stream
// functions the host finds through the registered entries.
#ifndef ORV_ASYNCYSC_H
#define ORV_ASYNCYSC_H

#include <stdint.h>

#include <type_traits>

#include "orvelogg/alloc_tags.h"
#include "orvelogg/error_texts.h"
#include "orvelogg/host_abi.h"

#if defined(_WIN32)
#define ORV_EXPORT
#else
#define ORV_EXPORT __attribute__((visibility("default")))
#endif

// Makes `message`, one of the fixed ORV_MSG_ texts, the error text.
void set_error_text(const char *message);

extern "C" {
ORV_EXPORT int32_t ORV_CALL DUX_Main(HPROVIDER provider, int32_t up_down, uintptr_t reserved,
                                     RegisterInterfaceFn register_interface,
                                     UnregisterInterfaceFn unregister_interface);

int32_t ORV_CALL PROVIDER_property(int32_t id, void *out, const void *unused_value, void *unused_after);
int32_t ORV_CALL YSC_startup(void);
const char *ORV_CALL YSC_error(void);
int32_t ORV_CALL YSC_shutdown(void);

HSTREAM ORV_CALL YSC_stream_open(YscAllocFn alloc, YscFreeFn release, uintptr_t user, YscFetchFn fetch,
                                 int32_t total_bytes);
int32_t ORV_CALL YSC_stream_process(HSTREAM stream, void *dest, int32_t bytes);
int32_t ORV_CALL YSC_stream_seek(HSTREAM stream, int32_t offset);
int32_t ORV_CALL YSC_stream_close(HSTREAM stream);
int32_t ORV_CALL YSC_stream_property(HSTREAM stream, int32_t id, void *before, const void *value, void *after);
}

// What the host calls through must be exactly the boundary's types: a
// mismatch (a lost ORV_CALL, a changed argument) fails here, not at run time.
static_assert(std::is_same<decltype(&DUX_Main), DuxMainFn>::value, "DUX_Main");
static_assert(std::is_same<decltype(&PROVIDER_property), ProviderPropertyFn>::value, "PROVIDER_property");
static_assert(std::is_same<decltype(&YSC_startup), YscStartupFn>::value, "YSC_startup");
static_assert(std::is_same<decltype(&YSC_error), YscErrorFn>::value, "YSC_error");
static_assert(std::is_same<decltype(&YSC_shutdown), YscShutdownFn>::value, "YSC_shutdown");
static_assert(std::is_same<decltype(&YSC_stream_open), YscStreamOpenFn>::value, "YSC_stream_open");
static_assert(std::is_same<decltype(&YSC_stream_process), YscStreamProcessFn>::value, "YSC_stream_process");
static_assert(std::is_same<decltype(&YSC_stream_seek), YscStreamSeekFn>::value, "YSC_stream_seek");
static_assert(std::is_same<decltype(&YSC_stream_close), YscStreamCloseFn>::value, "YSC_stream_close");
static_assert(std::is_same<decltype(&YSC_stream_property), YscStreamPropertyFn>::value, "YSC_stream_property");

#endif
