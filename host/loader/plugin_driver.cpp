// The host side of one plug-in stream: callbacks, open/close and the pull loop.
#include "plugin_driver.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace orv_loader {

namespace {
// Plays the host around one plug-in stream. open passes this object's address as the user value,
// so allocations, releases and fetches the plug-in makes come back to the static callbacks, which
// update the block maps and the source. pull drives process and seek on the open stream and hands
// the PCM to a sink; pull_all is that loop with a collecting sink. The object must stay at one
// address while its stream is open.
uint8_t *aligned16(uint8_t *p) { return p + ((16u - (reinterpret_cast<uintptr_t>(p) & 15u)) & 15u); }
}  // namespace

HSTREAM HostStream::open(int32_t total_bytes) {
    close();
    stream = api_->stream_open(&alloc_cb, &free_cb, reinterpret_cast<uintptr_t>(this), &fetch_cb, total_bytes);
    return stream;
}

void HostStream::close() {
    if (stream) api_->stream_close(stream);
    stream = nullptr;
}

int32_t HostStream::property(int32_t id, bool *ok) const {
    int32_t v = 0;
    const int32_t r = api_->stream_property(stream, id, &v, nullptr, nullptr);
    if (ok) *ok = r == 1;
    return v;
}

void *ORV_CALL HostStream::alloc_cb(uint32_t bytes, uintptr_t user, const char *tag, int32_t line) {
    HostStream *h = reinterpret_cast<HostStream *>(user);
    if (h->on_block) h->on_block(BlockCall{false, bytes, tag, line, true});
    // With the counter at 3, two allocations pass and the third returns null; it then rests at 0,
    // which turns injection off.
    if (h->fail_alloc_at > 0 && --h->fail_alloc_at == 0) return nullptr;
    if (!h->track_blocks) return malloc(bytes ? bytes : 1);
    void *block;
    if (h->block_offset >= 0) {
        // Aligning skips up to 15 bytes and the offset adds up to 15, so the 48 extra bytes cover
        // both. The raw pointer is kept in placed_ because free needs the address malloc returned.
        uint8_t *raw = static_cast<uint8_t *>(malloc(static_cast<size_t>(bytes) + 48));
        if (!raw) return nullptr;
        block = aligned16(raw) + (h->block_offset & 15);
        h->placed_[block] = raw;
    } else {
        block = malloc(bytes ? bytes : 1);
        if (!block) return nullptr;
    }
    h->live[block] = bytes;
    return block;
}

void ORV_CALL HostStream::free_cb(void *block, uintptr_t user, const char *tag, int32_t line) {
    HostStream *h = reinterpret_cast<HostStream *>(user);
    if (!h->track_blocks) {
        if (h->on_block) h->on_block(BlockCall{true, 0, tag, line, true});
        free(block);
        return;
    }
    // Looked up before anything is released, so on_block still gets the size and an unknown
    // address never reaches free.
    const auto it = h->live.find(block);
    const bool known = it != h->live.end();
    if (h->on_block) h->on_block(BlockCall{true, known ? it->second : 0, tag, line, known});
    if (!known) {  // not ours to free
        ++h->stray_releases;
        return;
    }
    h->live.erase(it);
    const auto raw = h->placed_.find(block);
    if (raw != h->placed_.end()) {
        free(raw->second);
        h->placed_.erase(raw);
        return;
    }
    free(block);
}

int32_t ORV_CALL HostStream::fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    HostStream *h = reinterpret_cast<HostStream *>(user);
    const int32_t n = h->source.fetch(dest, bytes, offset);
    if (h->on_fetch) h->on_fetch(dest, bytes, offset, n);
    return n;
}

PullResult HostStream::pull(const PullPlan &plan, const std::function<bool(uint8_t *, size_t)> &sink) {
    PullResult r;
    int32_t largest = 1 << 16;
    for (const int32_t q : plan.requests) largest = std::max(largest, q);
    // The aligned base lies up to 15 bytes in and rotation adds up to 15 more, which the 32 spare
    // bytes cover. The 64 KiB minimum also holds the random sizes.
    std::vector<uint8_t> storage(static_cast<size_t>(largest) + 32);
    uint8_t *const base = aligned16(storage.data());
    uint32_t rng = plan.random_state;
    size_t next_seek = 0;
    uint64_t mark = 0;  // delivered, as the seek schedule counts it
    for (size_t call = 0; r.bytes < plan.limit; ++call) {
        if (plan.max_calls > 0 && r.calls >= plan.max_calls) break;
        // At most one seek precedes a call, so two seeks due at the same count still have a
        // process call between them.
        if (next_seek < plan.seeks.size() && mark >= plan.seeks[next_seek].after_bytes) {
            seek(plan.seeks[next_seek].offset);
            ++next_seek;
        }
        int32_t want;
        if (plan.requests.empty()) {
            rng = rng * 1103515245u + 12345u;
            const uint32_t x = rng >> 8;
            want = (x & 3) == 0 ? 1 + static_cast<int32_t>((x >> 2) % 16) : 1 + static_cast<int32_t>((x >> 2) % 65536);
        } else {
            want = plan.requests[call % plan.requests.size()];
        }
        uint8_t *const to = base + (plan.rotate_destination ? call % 16 : 0);
        if (plan.fill >= 0) memset(to, plan.fill, static_cast<size_t>(want));
        if (plan.before_call) plan.before_call();
        const int32_t got = process(to, want);
        ++r.calls;
        if (got < 0 || got > want) {
            r.bad_return = true;
            break;
        }
        if (got == 0 && next_seek < plan.seeks.size()) {
            // The data ended before the seek was due, so the count jumps ahead: with 600 bytes
            // delivered and a seek at 1000, mark becomes 1000 and the next round seeks. r.bytes
            // stays at 600.
            mark = plan.seeks[next_seek].after_bytes;
            continue;
        }
        if (got == 0) {
            if (plan.sink_sees_end && sink) sink(to, 0);
            break;
        }
        r.bytes += static_cast<uint64_t>(got);
        mark += static_cast<uint64_t>(got);
        if (sink && !sink(to, static_cast<size_t>(got))) break;
        if (plan.short_ends && got < want) {
            // This extra call is left out of r.calls and r.bytes, and the sink does not see what
            // it delivers.
            r.audio_after_end = process(base, 4096) != 0;
            break;
        }
    }
    return r;
}

std::vector<uint8_t> HostStream::pull_all(const PullPlan &plan, PullResult *result) {
    std::vector<uint8_t> out;
    const PullResult r = pull(plan, [&](uint8_t *p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    });
    // pull tests the limit only between calls, so the last one can overshoot: requests of 64 under
    // a limit of 100 collect 128 bytes, cut to 100 here, while the result still reports 128.
    if (out.size() > plan.limit) out.resize(static_cast<size_t>(plan.limit));
    if (result) *result = r;
    return out;
}

}  // namespace orv_loader
