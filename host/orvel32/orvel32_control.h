/* Control API of the host library stand-in, for the hosts that run the
 * plug-in on it; the plug-in never calls these. Tests inject allocation
 * failures, count live blocks and set the processor feature bits; the
 * orvelogg program lists the blocks a stream takes (the allocation observer). */
#ifndef ORVEL32_CONTROL_H
#define ORVEL32_CONTROL_H

#include <stdint.h>

#include "orvelogg/host_abi.h"

#if defined(_WIN32)
#define ORVEL32_API __declspec(dllexport)
#else
#define ORVEL32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Fail the n-th allocation from now (1 = the next one); 0 = never fail. */
ORVEL32_API void ORV_CALL orvel32_fail_alloc_at(int32_t n);
/* Allocations requested since the last reset (failed ones included). */
ORVEL32_API int32_t ORV_CALL orvel32_alloc_calls(void);
ORVEL32_API int32_t ORV_CALL orvel32_live_blocks(void);
ORVEL32_API int64_t ORV_CALL orvel32_live_bytes(void);
/* The value ZOR_MMX_available returns (default: 8 when the processor has SSE2). */
ORVEL32_API void ORV_CALL orvel32_set_mmx(uint32_t bits);
/* Times ZOR_MMX_available was called since the last reset. */
ORVEL32_API int32_t ORV_CALL orvel32_mmx_calls(void);
/* Byte offset (0..15) added to every block's address, to test alignment handling. */
ORVEL32_API void ORV_CALL orvel32_set_alloc_offset(uint32_t offset);
/* Tag and line of the most recent allocation request. */
ORVEL32_API const char *ORV_CALL orvel32_last_tag(void);
ORVEL32_API int32_t ORV_CALL orvel32_last_line(void);
/* Called for every block handed out (size, tag, line), so a host tool can list
 * what a stream takes from the host library; null stops it. */
typedef void(ORV_CALL *Orvel32AllocObserver)(void *user, uint32_t size, const char *tag, int32_t line);
ORVEL32_API void ORV_CALL orvel32_set_alloc_observer(Orvel32AllocObserver observer, void *user);
/* Clears counters, failure injection and the offset (live blocks stay counted). */
ORVEL32_API void ORV_CALL orvel32_reset(void);

#ifdef __cplusplus
}
#endif

#endif
