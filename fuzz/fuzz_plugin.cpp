// Fuzz target: the whole plug-in through its stream functions, with fetch
// sizes, request sizes and seeks driven by the input. The first 16 bytes are
// the control script; the rest is the file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "asyncysc.h"
#include "memory_source.h"

namespace {
struct Host {
    orv_loader::MemorySource src;
    int live_records = 0;
};

void *ORV_CALL host_alloc(uint32_t n, uintptr_t user, const char *, int32_t) {
    reinterpret_cast<Host *>(user)->live_records++;
    return malloc(n);
}
void ORV_CALL host_free(void *p, uintptr_t user, const char *, int32_t) {
    reinterpret_cast<Host *>(user)->live_records--;
    free(p);
}
int32_t ORV_CALL host_fetch(uintptr_t user, void *dest, int32_t n, int32_t offset) {
    return reinterpret_cast<Host *>(user)->src.fetch(dest, n, offset);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 17 || size > (1u << 18)) return 0;
    const uint8_t *script = data;
    Host host;
    orv_loader::MemorySource &src = host.src;
    src.reset(data + 16, size - 16);
    src.max_per_fetch = 1 + script[1] * 8;
    src.random_sizes = true;
    src.random_state = script[0] * 0x01000193u;
    src.cap_first_fetch = true;
    const int32_t file_size = static_cast<int32_t>(src.size);
    HSTREAM s = YSC_stream_open(host_alloc, host_free, reinterpret_cast<uintptr_t>(&host), host_fetch, file_size);
    if (!s) {
        if (host.live_records != 0 || !YSC_error()) abort();
        return 0;
    }
    std::vector<uint8_t> out(1 << 17);
    for (int step = 0; step < 64; ++step) {
        const uint8_t op = script[2 + step % 14];
        if ((op & 0xE0) == 0xE0) {
            const int32_t where = (op & 0x10) ? -1 - (op & 1) : static_cast<int32_t>((op * 7919u) % static_cast<uint32_t>(file_size + 1));
            YSC_stream_seek(s, where);
            continue;
        }
        const int32_t request = 4 * (1 + (op * 131) % 32768);
        const long before = src.fetches;
        const int32_t got = YSC_stream_process(s, out.data(), request);
        if (got < 0 || got > request) abort();
        if (src.fetches - before > 200000) abort();  // a call must not spin on the source
        if (got == 0 && src.pos >= src.size && step > 8) break;
    }
    int32_t v = 0;
    for (int32_t id = 4; id <= 20; ++id) YSC_stream_property(s, id, &v, nullptr, nullptr);
    YSC_stream_close(s);
    if (host.live_records != 0) abort();
    return 0;
}
