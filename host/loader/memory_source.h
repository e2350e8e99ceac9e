// A host's data source over bytes in memory, behind the plug-in's fetch
// callback: the one source every tool, benchmark, fuzz target and test host
// hands the plug-in, with the delivery shapes they need (a cap per fetch,
// random sizes, the open's fetch served whole or not) and counts of what the
// plug-in asked for. Also the C-library style callbacks the reference decoder
// and the benchmark's other decoders read memory through.
#ifndef ORV_HOST_LOADER_MEMORY_SOURCE_H
#define ORV_HOST_LOADER_MEMORY_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "orvelogg/host_abi.h"

namespace orv_loader {

struct MemorySource {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;

    // Delivery: each fetch gets at most max_per_fetch bytes (0: all that is
    // asked), or with random_sizes a count from 1 to max_per_fetch drawn anew
    // for each fetch that has bytes to deliver. The first fetch (the open's,
    // which must hold the headers) is served whole unless cap_first_fetch.
    int32_t max_per_fetch = 0;
    bool random_sizes = false;
    uint32_t random_state = 0;
    bool cap_first_fetch = false;

    // What was asked: every call, and the end-of-data notices among them.
    long fetches = 0;
    int notices = 0;

    MemorySource() = default;
    explicit MemorySource(const std::vector<uint8_t> &bytes) { reset(bytes); }
    MemorySource(const uint8_t *bytes, size_t n) { reset(bytes, n); }

    // New bytes from their start; the delivery shape stays, the counts restart.
    void reset(const uint8_t *bytes, size_t n);
    void reset(const std::vector<uint8_t> &bytes) { reset(bytes.data(), bytes.size()); }

    // One fetch as the host boundary defines it: an offset other than -1
    // moves the position first (beyond the end: to the end); a null
    // destination with 0 bytes is the end-of-data notice. Returns the bytes
    // delivered, 0 at the end.
    int32_t fetch(void *dest, int32_t bytes, int32_t offset);
    // Up to n bytes from the position on, whatever the delivery shape.
    size_t read(void *dest, size_t n);

    // The fetch callback; the user value is the MemorySource's address.
    static int32_t ORV_CALL fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset);
    // The C-library style callbacks of libvorbisfile and Tremor; user is the
    // MemorySource. A seek beyond either end fails (-1) and leaves the position.
    static size_t read_cb(void *dest, size_t size, size_t count, void *user);
    static int seek_cb(void *user, int64_t offset, int whence);
    static long tell_cb(void *user);
};

}  // namespace orv_loader

#endif
