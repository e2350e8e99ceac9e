// The stream-codec frame: entry point, registration, provider properties,
// start-up and shut-down, the process-wide error text, and the stream
// functions the host finds through the registered entries.
#ifndef ORV_ASYNCYSC_H
#define ORV_ASYNCYSC_H

#include <stdint.h>

#include "orvelogg/host_abi.h"

#if defined(_WIN32)
#define ORV_EXPORT
#else
#define ORV_EXPORT __attribute__((visibility("default")))
#endif

// Source tag of the frame's own allocation requests.
constexpr const char *ASYNCYSC_TAG = "src/sdk/ysc/async/asyncysc";

// Error messages; the error text always holds one of them whole, or nothing.
constexpr const char *MSG_ALREADY_STARTED = "Already started";
constexpr const char *MSG_NOT_INITIALIZED = "Not initialized";
constexpr const char *MSG_OPEN_OUT_OF_MEMORY = "YSC_stream_open() failed -- out of memory";
constexpr const char *MSG_OPEN_TRUNCATED = "YSC_stream_open() failed -- truncated file";
constexpr const char *MSG_OPEN_DECODER = "YSC_stream_open() failed -- could not initialize Vorbis decoder";

// Makes `message`, one of the fixed messages above, the error text.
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

#endif
