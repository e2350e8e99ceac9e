// Fuzz target: the whole plug-in through its stream functions. The first 16
// bytes are the control script; the rest is the file. Two parts: a free run
// with fetch sizes, request sizes and seeks driven by the script, on records
// the host aligns to 4 bytes only; and the request-independence property:
// the same file decoded under several request sizes and fetch patterns must
// give the same PCM, every byte and the total (a difference aborts).
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "linked_plugin.h"
#include "plugin_driver.h"

namespace {

using orv_loader::HostStream;

// Fetches after the open's own (always served whole) deliver 1 to max_fetch
// bytes at random; max_fetch 0 serves every fetch whole. Blocks sit 4 bytes
// past a 16-byte boundary, as a 32-bit host's allocator may hand them out.
void shape(HostStream &host, uint32_t seed, int32_t max_fetch) {
    host.source.max_per_fetch = max_fetch;
    host.source.random_sizes = true;
    host.source.random_state = seed;
    host.block_offset = 4;
}

bool all_given_back(const HostStream &host) { return host.live.empty() && host.stray_releases == 0; }

// The free run: anything goes, nothing may crash, leak or spin.
void free_run(const uint8_t *script, const uint8_t *file, int32_t size) {
    HostStream host(orv_test::linked_plugin(), file, static_cast<size_t>(size));
    shape(host, script[0] * 0x01000193u, 1 + script[1] * 8);
    const orv_loader::MemorySource &src = host.source;
    if (!host.open()) {
        if (!all_given_back(host) || !YSC_error()) abort();
        return;
    }
    std::vector<uint8_t> out(1 << 17);
    for (int step = 0; step < 64; ++step) {
        const uint8_t op = script[2 + step % 14];
        if ((op & 0xE0) == 0xE0) {
            const int32_t where = (op & 0x10) ? -1 - (op & 1) : static_cast<int32_t>((op * 7919u) % static_cast<uint32_t>(size + 1));
            host.seek(where);
            continue;
        }
        const int32_t request = 1 + static_cast<int32_t>((op * 131u + static_cast<uint32_t>(step)) % 131072u);
        const long before = src.fetches;
        const int32_t got = host.process(out.data(), request);
        if (got < 0 || got > request) abort();
        if (src.fetches - before > 200000) abort();  // a call must not spin on the source
        if (got == 0 && src.pos >= src.size && step > 8) break;
    }
    int32_t v = 0;
    for (int32_t id = 4; id <= 20; ++id) YSC_stream_property(host.stream, id, &v, nullptr, nullptr);
    host.close();
    if (!all_given_back(host)) abort();
}

// Enough to reach every part of a 64 KiB input, small enough to stay fast;
// decodes in tiny requests compare a shorter prefix.
constexpr size_t kPcmLimit = 1u << 21;
constexpr size_t kTinyRequestLimit = 1u << 16;

// Decodes the way a host that stops at the first short return does, every
// call's destination at another address remainder (the PCM must not follow
// it). request 0 draws sizes from 1 byte to 64 KiB; max_fetch 0 serves every
// fetch whole. Returns false when the stream cannot be opened.
bool decode(const uint8_t *file, int32_t size, int32_t request, int32_t max_fetch, uint32_t seed, size_t limit,
            std::vector<uint8_t> *pcm) {
    HostStream host(orv_test::linked_plugin(), file, static_cast<size_t>(size));
    shape(host, seed, max_fetch);
    if (!host.open()) return false;
    orv_loader::PullPlan plan;
    if (request > 0) plan.requests = {request};
    plan.random_state = seed ^ 0x9E3779B9u;
    plan.rotate_destination = true;
    plan.short_ends = true;
    plan.limit = limit;
    orv_loader::PullResult run;
    *pcm = host.pull_all(plan, &run);
    // A short return means the data has ended: nothing may follow.
    if (run.bad_return || run.audio_after_end) abort();
    host.close();
    if (!all_given_back(host)) abort();
    return true;
}

void same_pcm_every_way(const uint8_t *script, const uint8_t *file, int32_t size) {
    std::vector<uint8_t> reference, other;
    if (!decode(file, size, 65536, 0, 1, kPcmLimit, &reference)) return;
    const uint32_t seed = script[0] | script[1] << 8 | script[2] << 16 | static_cast<uint32_t>(script[3]) << 24;
    const int32_t odd_request = 1 + (script[4] | script[5] << 8) % 8192;
    const int32_t short_fetch = 1 + (script[6] | script[7] << 8) % 1400;
    struct Way {
        int32_t request, max_fetch;
    } const ways[] = {
        {odd_request, 0},    // one request size, often splitting sample frames
        {0, 0},              // random request sizes, whole fetches
        {65536, short_fetch},  // short reads of random sizes
        {0, 65536},          // random requests and random reads up to 64 KiB
    };
    for (const Way &w : ways) {
        const size_t limit = w.request > 0 && w.request < 64 ? kTinyRequestLimit : kPcmLimit;
        if (!decode(file, size, w.request, w.max_fetch, seed, limit, &other)) abort();  // it opened before
        const size_t n = reference.size() < limit ? reference.size() : limit;
        if (other.size() != n || !std::equal(other.begin(), other.end(), reference.begin())) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 17 || size > (1u << 18)) return 0;
    const int32_t file_size = static_cast<int32_t>(size - 16);
    free_run(data, data + 16, file_size);
    same_pcm_every_way(data, data + 16, file_size);
    return 0;
}
