// The host side of one plug-in stream, written once for every program here
// that drives the plug-in (test hosts, robustness harness, fuzz target,
// benchmark, the orvelogg program): the allocation callbacks with their
// live-block map, failure injection and block placement, the in-memory source
// behind the fetch callback, and the host's process/seek loop.
#ifndef ORV_HOST_LOADER_PLUGIN_DRIVER_H
#define ORV_HOST_LOADER_PLUGIN_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

#include "loader.h"
#include "memory_source.h"
#include "orvelogg/host_abi.h"

namespace orv_loader {

// One call of the allocation callbacks as the host saw it.
struct BlockCall {
    bool release;
    uint32_t bytes;   // asked for; for a release, the size it was handed out with (0 if unknown)
    const char *tag;  // as the plug-in passed it (may be null)
    int32_t line;
    bool known;       // a release of a block this host handed out and still counted live
};

// A seek the pull makes once this many bytes have been delivered.
struct PullSeek {
    uint64_t after_bytes;
    int32_t offset;
};

// How a pull asks for PCM.
struct PullPlan {
    // Request sizes, cycled. Empty: random sizes of 1 byte to 64 KiB (a
    // quarter of them 1 to 16 bytes) drawn from random_state.
    std::vector<int32_t> requests;
    uint32_t random_state = 1;
    // Call n's destination lands n % 16 bytes past a 16-byte boundary;
    // otherwise every destination is 16-byte aligned (which samples the block
    // rule converts follows the destination, so fixed alignment gives the
    // same PCM on every target).
    bool rotate_destination = false;
    // >= 0: the destination is filled with this byte before every call, so a
    // caller can see what the call wrote.
    int fill = -1;
    // A return shorter than asked is the end, as a host that stops there
    // takes it; otherwise only a return of nothing ends the pull. Either way a
    // call delivering nothing while seeks are pending makes the next seek.
    bool short_ends = false;
    // The call that delivered nothing and ended the pull goes to the sink too
    // (with 0 bytes).
    bool sink_sees_end = false;
    uint64_t limit = UINT64_MAX;  // stop once this many bytes were delivered
    std::vector<PullSeek> seeks;  // in delivery order
    long max_calls = -1;          // > 0: stop after this many calls (a decoder that spins)
    std::function<void()> before_call;
};

struct PullResult {
    uint64_t bytes = 0;  // delivered in all
    long calls = 0;
    bool bad_return = false;       // a call returned < 0 or more than it was asked for
    bool audio_after_end = false;  // short_ends: the call after the short return delivered
};

class HostStream {
public:
    explicit HostStream(const YscApi &api) : api_(&api) {}
    HostStream(const YscApi &api, const uint8_t *bytes, size_t n) : source(bytes, n), api_(&api) {}
    HostStream(const YscApi &api, const std::vector<uint8_t> &bytes) : source(bytes), api_(&api) {}
    ~HostStream() { close(); }
    HostStream(const HostStream &) = delete;
    HostStream &operator=(const HostStream &) = delete;

    const YscApi &api() const { return *api_; }

    // The fetch callback's data; its delivery shape is set here too.
    MemorySource source;

    // 1: the next allocation fails (counted down by every allocation).
    int32_t fail_alloc_at = 0;
    // >= 0: every block is placed this many bytes (mod 16) past a 16-byte
    // boundary; -1: where malloc puts it.
    int32_t block_offset = -1;
    // false: blocks come from malloc and go back to free unrecorded (no live
    // map, no placement), so a benchmark's heap figure is the plug-in's alone.
    bool track_blocks = true;
    // Blocks handed out and not yet given back, with their sizes.
    std::map<void *, uint32_t> live;
    // Releases of a block this host never handed out, or gave back twice.
    int stray_releases = 0;
    // Sees every allocation (before failure injection) and every release.
    std::function<void(const BlockCall &)> on_block;
    // Sees every fetch after it was served.
    std::function<void(const void *dest, int32_t bytes, int32_t offset, int32_t delivered)> on_fetch;

    // YSC_stream_open over the source with these callbacks, total_bytes as
    // given or the source's size. Closes a stream still open first.
    HSTREAM open(int32_t total_bytes);
    HSTREAM open() { return open(static_cast<int32_t>(source.size)); }
    void close();
    // The open stream; a host that closes it by itself clears this.
    HSTREAM stream = nullptr;

    int32_t process(void *dest, int32_t bytes) { return api_->stream_process(stream, dest, bytes); }
    int32_t seek(int32_t offset) { return api_->stream_seek(stream, offset); }
    // A 32-bit stream property read through `before`; *ok receives the call's result.
    int32_t property(int32_t id, bool *ok = nullptr) const;

    // Process calls as the plan says; every delivered piece goes to sink,
    // which may change it in place and stops the pull by returning false.
    PullResult pull(const PullPlan &plan, const std::function<bool(uint8_t *, size_t)> &sink);
    // The same, collecting what was delivered (at most plan.limit bytes).
    std::vector<uint8_t> pull_all(const PullPlan &plan, PullResult *result = nullptr);

    static void *ORV_CALL alloc_cb(uint32_t bytes, uintptr_t user, const char *tag, int32_t line);
    static void ORV_CALL free_cb(void *block, uintptr_t user, const char *tag, int32_t line);
    static int32_t ORV_CALL fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset);

private:
    const YscApi *api_;
    std::map<void *, void *> placed_;  // placed block -> what malloc returned
};

}  // namespace orv_loader

#endif
