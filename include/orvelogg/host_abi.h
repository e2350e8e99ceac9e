/* The host boundary of the orvelogg plug-in: types, calling conventions and the
 * names a host finds the plug-in's functions by. Hosts, tests and tools include
 * this header; it is the only place these types are written down in code. */
#ifndef ORVELOGG_HOST_ABI_H
#define ORVELOGG_HOST_ABI_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ORV_CALL __stdcall
#else
#define ORV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t HPROVIDER;         /* broker's provider handle, opaque */
typedef struct CodecStream *HSTREAM; /* stream handle */

/* One registration entry. */
typedef struct {
    uint32_t kind;     /* ORV_ENTRY_FUNCTION or ORV_ENTRY_PROPERTY */
    const char *name;
    intptr_t value;    /* function address or property id */
    uint32_t type;     /* type code */
} InterfaceEntry;

enum { ORV_ENTRY_FUNCTION = 0, ORV_ENTRY_PROPERTY = 1 };

/* Type code bits of property entries. */
#define ORV_TYPE_READ_ONLY 0x80000000u
#define ORV_TYPE_INT 2u
#define ORV_TYPE_VERSION 3u
#define ORV_TYPE_PERCENT_FLOAT 5u
#define ORV_TYPE_TEXT 7u

typedef int32_t(ORV_CALL *RegisterInterfaceFn)(HPROVIDER provider, const char *interface_name,
                                               int32_t entry_count, const InterfaceEntry *entries);
typedef int32_t(ORV_CALL *UnregisterInterfaceFn)(HPROVIDER provider, const char *interface_name,
                                                 int32_t entry_count, const InterfaceEntry *entries);

typedef int32_t(ORV_CALL *DuxMainFn)(HPROVIDER provider, int32_t up_down, uintptr_t reserved,
                                     RegisterInterfaceFn register_interface,
                                     UnregisterInterfaceFn unregister_interface);

typedef void *(ORV_CALL *YscAllocFn)(uint32_t bytes, uintptr_t user, const char *tag, int32_t line);
typedef void(ORV_CALL *YscFreeFn)(void *block, uintptr_t user, const char *tag, int32_t line);
typedef int32_t(ORV_CALL *YscFetchFn)(uintptr_t user, void *dest, int32_t bytes, int32_t offset);

/* Registered functions, found by the host through the entries. */
typedef int32_t(ORV_CALL *ProviderPropertyFn)(int32_t id, void *out, const void *unused_value,
                                              void *unused_after);
typedef int32_t(ORV_CALL *YscStartupFn)(void);
typedef const char *(ORV_CALL *YscErrorFn)(void);
typedef int32_t(ORV_CALL *YscShutdownFn)(void);
typedef HSTREAM(ORV_CALL *YscStreamOpenFn)(YscAllocFn alloc, YscFreeFn release, uintptr_t user,
                                           YscFetchFn fetch, int32_t total_bytes);
typedef int32_t(ORV_CALL *YscStreamProcessFn)(HSTREAM stream, void *dest, int32_t bytes);
typedef int32_t(ORV_CALL *YscStreamSeekFn)(HSTREAM stream, int32_t offset);
typedef int32_t(ORV_CALL *YscStreamCloseFn)(HSTREAM stream);
typedef int32_t(ORV_CALL *YscStreamPropertyFn)(HSTREAM stream, int32_t id, void *before,
                                               const void *value, void *after);

/* Interface names. */
#define ORV_INTERFACE_CODEC "YSC codec"
#define ORV_INTERFACE_STREAM "YSC stream"

/* Host library imports (orvel32). */
typedef void *(ORV_CALL *ZorMemAllocLockInfoFn)(uint32_t size, const char *tag, int32_t line);
typedef void(ORV_CALL *ZorMemFreeLockFn)(void *block);
typedef uint32_t(ORV_CALL *ZorMmxAvailableFn)(void);

/* The one bit of ZOR_MMX_available's result that is read (bit 3): set, the
   SSE2 block conversions may run. */
#define ORV_FEATURE_SSE2 0x8u

#ifdef __cplusplus
}
#endif

#endif
