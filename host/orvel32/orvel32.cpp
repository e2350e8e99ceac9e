// Host library stand-in: the tagged allocator and processor query the plug-in
// imports, with bookkeeping that tests read through the control API.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "orvel32_control.h"

namespace {
// Hands out malloc memory with a 16-byte header directly before each block, so a free can recover
// the size and the raw start from the pointer alone. Allocations and frees keep shared counts
// under g_lock, while the feature bits and their query count are atomics outside it. The control
// functions set a failure countdown, an address offset or an observer that later allocations
// consult, and read the bookkeeping back.
struct BlockHeader {
    uint32_t size;
    uint32_t offset;
    uint32_t magic;
    uint32_t pad;
};
constexpr uint32_t kMagic = 0x0B5E7A11u;

std::mutex g_lock;  // the bookkeeping below; a host library has threads to spare
int32_t g_fail_at = 0;
int32_t g_calls = 0;
int32_t g_live_blocks = 0;
int64_t g_live_bytes = 0;
uint32_t g_offset = 0;
const char *g_last_tag = nullptr;
int32_t g_last_line = 0;
std::atomic<int32_t> g_mmx_calls{0};
Orvel32AllocObserver g_observer = nullptr;
void *g_observer_user = nullptr;

uint32_t detect_mmx() {
#if defined(__SSE2__)
    return ORV_FEATURE_SSE2;
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    return __builtin_cpu_supports("sse2") ? ORV_FEATURE_SSE2 : 0u;
#else
    return 0u;
#endif
}
std::atomic<uint32_t> g_mmx{detect_mmx()};
}  // namespace

extern "C" {

ORVEL32_API void *ORV_CALL ZOR_mem_alloc_lock_info(uint32_t size, const char *tag, int32_t line) {
    uint32_t offset;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_calls;
        g_last_tag = tag;
        g_last_line = line;
        // With 2 set, the next request lowers it to 1 and goes on; the one after reaches 0 and
        // returns null. At 0 the first test stops the countdown, so one setting gives one failure.
        if (g_fail_at > 0 && --g_fail_at == 0) return nullptr;
        offset = g_offset;
    }
    // The 16 spare bytes cover the largest offset, 15: a 100-byte request takes 132 bytes, and its
    // block then spans raw + 31 to raw + 131.
    unsigned char *raw = static_cast<unsigned char *>(malloc(sizeof(BlockHeader) + 16 + size));
    if (!raw) return nullptr;
    unsigned char *block = raw + sizeof(BlockHeader) + offset;
    BlockHeader h{size, offset, kMagic, 0};
    // Copied bytewise because an odd offset leaves the header misaligned for uint32_t access.
    memcpy(block - sizeof(BlockHeader), &h, sizeof h);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_live_blocks;
        g_live_bytes += size;
        // Runs with g_lock held, and std::mutex is not recursive: the observer must not allocate,
        // free or call a control function that locks.
        if (g_observer) g_observer(g_observer_user, size, tag, line);
    }
    return block;
}

ORVEL32_API void ORV_CALL ZOR_mem_free_lock(void *p) {
    if (!p) return;
    unsigned char *block = static_cast<unsigned char *>(p);
    BlockHeader h;
    memcpy(&h, block - sizeof(BlockHeader), sizeof h);
    if (h.magic != kMagic) abort();  // not ours, or freed twice
    h.magic = 0;
    memcpy(block - sizeof(BlockHeader), &h, sizeof h);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        --g_live_blocks;
        g_live_bytes -= h.size;
    }
    // Takes the offset from the header, since g_offset may have changed after this block was
    // handed out and free needs malloc's exact pointer.
    free(block - sizeof(BlockHeader) - h.offset);
}

ORVEL32_API uint32_t ORV_CALL ZOR_MMX_available(void) {
    g_mmx_calls.fetch_add(1);
    return g_mmx.load();
}

ORVEL32_API void ORV_CALL orvel32_fail_alloc_at(int32_t n) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_fail_at = n;
}
ORVEL32_API int32_t ORV_CALL orvel32_alloc_calls(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}
ORVEL32_API int32_t ORV_CALL orvel32_live_blocks(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_live_blocks;
}
ORVEL32_API int64_t ORV_CALL orvel32_live_bytes(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_live_bytes;
}
ORVEL32_API void ORV_CALL orvel32_set_mmx(uint32_t bits) { g_mmx.store(bits); }
ORVEL32_API int32_t ORV_CALL orvel32_mmx_calls(void) { return g_mmx_calls.load(); }
ORVEL32_API void ORV_CALL orvel32_set_alloc_offset(uint32_t offset) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Keeps the low four bits, so 17 becomes 1 and the offset stays within the spare bytes.
    g_offset = offset & 15u;
}
ORVEL32_API const char *ORV_CALL orvel32_last_tag(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Only the pointer was stored, so the caller's tag text must still exist when this is read.
    return g_last_tag;
}
ORVEL32_API int32_t ORV_CALL orvel32_last_line(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_last_line;
}
ORVEL32_API void ORV_CALL orvel32_set_alloc_observer(Orvel32AllocObserver observer, void *user) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_observer = observer;
    g_observer_user = user;
}
// The observer stays installed, and the feature bits return to the detected value.
ORVEL32_API void ORV_CALL orvel32_reset(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_fail_at = 0;
    g_calls = 0;
    g_offset = 0;
    g_last_tag = nullptr;
    g_last_line = 0;
    g_mmx_calls.store(0);
    g_mmx.store(detect_mmx());
}
}
