// Decoding must fit in a small thread stack: hosts run decoders on worker
// threads of their own size. Each stream is decoded, seeked and decoded again
// on a thread whose stack is the guaranteed depth plus a margin for the
// host's own frames; the stack is painted first, and the deepest byte the
// plug-in touched below the host's call is checked against the figure.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "loader.h"
#include "memory_source.h"
#include "plugin_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_STACK_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_STACK_INSTRUMENTED 1
#endif
#endif

namespace {

using orv_loader::MemorySource;

// What the plug-in may use below the host's call, and what the host's own
// frames, the loader and thread start-up get on top of it.
constexpr size_t GUARANTEED_DEPTH = 16 * 1024;
constexpr size_t HOST_MARGIN = 16 * 1024;
constexpr uint8_t PAINT = 0xA5;
// Left unpainted just below the marker: the painter's own frame.
constexpr size_t PAINT_GAP = 1024;

void *ORV_CALL cb_alloc(uint32_t n, uintptr_t, const char *, int32_t) { return malloc(n); }
void ORV_CALL cb_free(void *p, uintptr_t, const char *, int32_t) { free(p); }

struct Job {
    const orv_loader::YscApi *api;
    const std::vector<uint8_t> *file;
    size_t depth = 0;     // deepest byte touched below the marker
    int64_t bytes = 0;    // PCM bytes delivered
    bool painted = false;
};

// Lowest address of the running thread's stack that may be written.
uintptr_t stack_floor() {
#ifdef _WIN32
    // The stack grows by its guard page: below the committed part only pages
    // written in descending order (as paint does) are there. The lowest pages
    // are the guard and the overflow reserve.
    using LimitsFn = VOID(WINAPI *)(PULONG_PTR, PULONG_PTR);
    const auto limits = reinterpret_cast<LimitsFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
    if (!limits) return 0;
    ULONG_PTR low = 0, high = 0;
    limits(&low, &high);
    return low + 16 * 1024;
#else
    pthread_attr_t attr;
    void *base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<uintptr_t>(base) + 4096;
#endif
}

// Downwards, one byte after another, so that a growing stack follows.
__attribute__((noinline)) void paint(uint8_t *from, uint8_t *to) {
    for (volatile uint8_t *p = to; p > from;) *--p = PAINT;
}

__attribute__((noinline)) void decode_all(Job *job) {
    const orv_loader::YscApi &api = *job->api;
    MemorySource src(*job->file);
    HSTREAM s = api.stream_open(cb_alloc, cb_free, reinterpret_cast<uintptr_t>(&src), MemorySource::fetch_cb,
                                static_cast<int32_t>(job->file->size()));
    if (!s) return;
    static uint8_t buf[8192];
    for (int pass = 0; pass < 2; ++pass) {
        for (;;) {
            const int32_t got = api.stream_process(s, buf, static_cast<int32_t>(sizeof buf));
            if (got <= 0) break;
            job->bytes += got;
        }
        api.stream_seek(s, static_cast<int32_t>(job->file->size() / 3));
    }
    api.stream_close(s);
}

__attribute__((noinline)) void measure(Job *job) {
    volatile uint8_t marker = 0;
    const uintptr_t top = reinterpret_cast<uintptr_t>(&marker);
    const uintptr_t floor = stack_floor();
    if (floor == 0 || floor + PAINT_GAP >= top) return;
    uint8_t *low = reinterpret_cast<uint8_t *>(floor);
    uint8_t *high = reinterpret_cast<uint8_t *>(top - PAINT_GAP);
    paint(low, high);
    job->painted = true;
    decode_all(job);
    uint8_t *p = low;
    while (p < high && *p == PAINT) ++p;
    job->depth = top - reinterpret_cast<uintptr_t>(p);
}

#ifdef _WIN32
DWORD WINAPI thread_main(LPVOID arg) {
    measure(static_cast<Job *>(arg));
    return 0;
}
#else
void *thread_main(void *arg) {
    measure(static_cast<Job *>(arg));
    return nullptr;
}
#endif

// Runs the job on a new thread with a stack of `stack_bytes`.
bool run_on_thread(Job *job, size_t stack_bytes) {
#ifdef _WIN32
    HANDLE t = CreateThread(nullptr, stack_bytes, thread_main, job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!t) return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) return false;
    pthread_t t;
    const bool ok = pthread_create(&t, &attr, thread_main, job) == 0;
    pthread_attr_destroy(&attr);
    if (ok) pthread_join(t, nullptr);
    return ok;
#endif
}

TEST(StackDepth, DecodingStaysWithinTheGuaranteedDepth) {
#ifdef ORV_STACK_INSTRUMENTED
    GTEST_SKIP() << "sanitizer frames are not the shipped frames";
#endif
    const orv_loader::YscApi &api = plugin_host::api();
    const char *names[] = {"stereo_q10", "stereo_q5", "ch6_q4", "ch8_q6", "mono_q10", "ch16_q3"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = plugin_host::read_file(std::string(ORV_STACK_SAMPLES_DIR) + "/" + name + ".ogg");
        ASSERT_FALSE(file.empty());
        Job job;
        job.api = &api;
        job.file = &file;
        // ORV_STACK_THREAD_BYTES sets another thread size, to find the smallest that works.
        const char *size_env = getenv("ORV_STACK_THREAD_BYTES");
        const size_t thread_bytes = size_env && *size_env ? strtoul(size_env, nullptr, 10) : GUARANTEED_DEPTH + HOST_MARGIN;
        ASSERT_TRUE(run_on_thread(&job, thread_bytes));
        ASSERT_TRUE(job.painted);
        EXPECT_GT(job.bytes, 0);
        printf("%-12s %6zu bytes of stack below the host's call\n", name, job.depth);
        EXPECT_LE(job.depth, GUARANTEED_DEPTH);
    }
}

}  // namespace
