// The in-memory data source behind the fetch callback.
#include "memory_source.h"

#include <stdio.h>
#include <string.h>

namespace orv_loader {

// Serves bytes from the caller's buffer, which is not copied and must outlive its use. Fetches and
// the stdio-like callbacks move one shared position, kept between 0 and size. Resetting rewinds
// and clears the counters but leaves the fetch size limits as they were.
void MemorySource::reset(const uint8_t *bytes, size_t n) {
    data = bytes;
    size = n;
    pos = 0;
    fetches = 0;
    notices = 0;
}

size_t MemorySource::read(void *dest, size_t n) {
    const size_t left = size - pos;
    if (n > left) n = left;
    if (n > 0) memcpy(dest, data + pos, n);
    pos += n;
    return n;
}

int32_t MemorySource::fetch(void *dest, int32_t bytes, int32_t offset) {
    const bool first = fetches == 0;
    ++fetches;
    if (!dest && bytes == 0) {
        ++notices;
        return 0;
    }
    // A negative offset continues from the current position; one past the end lands on size, so
    // the fetch returns 0.
    if (offset >= 0) pos = static_cast<size_t>(offset) < size ? static_cast<size_t>(offset) : size;
    if (!dest || bytes <= 0 || pos >= size) return 0;
    size_t n = static_cast<size_t>(bytes);
    if (max_per_fetch > 0 && (cap_first_fetch || !first)) {
        uint32_t cap = static_cast<uint32_t>(max_per_fetch);
        if (random_sizes) {
            random_state = random_state * 1103515245u + 12345u;
            // Gives 1 to cap: with cap 8 and a shifted state of 21, 1 + 21 % 8 = 6.
            cap = 1 + (random_state >> 8) % cap;
        }
        if (n > cap) n = cap;
    }
    return static_cast<int32_t>(read(dest, n));
}

int32_t ORV_CALL MemorySource::fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    return reinterpret_cast<MemorySource *>(user)->fetch(dest, bytes, offset);
}

size_t MemorySource::read_cb(void *dest, size_t size, size_t count, void *user) {
    // Counts whole items, as fread does: with 10 bytes left, 3 items of 4 return 2, though all 10
    // are consumed.
    return size ? static_cast<MemorySource *>(user)->read(dest, size * count) / size : 0;
}

int MemorySource::seek_cb(void *user, int64_t offset, int whence) {
    MemorySource *m = static_cast<MemorySource *>(user);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                                                                      : static_cast<int64_t>(m->size);
    const int64_t to = base + offset;
    // The end itself is a valid target; a refused seek leaves the position unchanged.
    if (to < 0 || to > static_cast<int64_t>(m->size)) return -1;
    m->pos = static_cast<size_t>(to);
    return 0;
}

long MemorySource::tell_cb(void *user) { return static_cast<long>(static_cast<MemorySource *>(user)->pos); }

}  // namespace orv_loader
