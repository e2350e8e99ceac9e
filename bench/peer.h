// The common face of every decoder the comparison runs: open over a file held
// in memory (headers parsed), then 16-bit interleaved PCM in caller-sized
// requests until the end.
#ifndef ORV_BENCH_PEER_H
#define ORV_BENCH_PEER_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

class Peer {
public:
    virtual ~Peer() = default;
    // Opens a stream over `file` (which outlives it) and reads its headers.
    virtual bool open(const Bytes &file) = 0;
    // Up to `bytes` of PCM into out; 0 at the end, negative on failure.
    virtual long read(uint8_t *out, int bytes) = 0;
    virtual void close() = 0;
    virtual int channels() const = 0;
};

// A file in memory read front to back (or from a given offset), as the
// decoders' data callbacks want it.
struct MemorySource {
    const Bytes *file = nullptr;
    size_t pos = 0;

    void reset(const Bytes &f) {
        file = &f;
        pos = 0;
    }
    // Up to n bytes from the position on; returns how many.
    size_t read(void *dest, size_t n) {
        const size_t left = file->size() - pos;
        if (n > left) n = left;
        memcpy(dest, file->data() + pos, n);
        pos += n;
        return n;
    }
    // The C-library style callback of libvorbisfile and Tremor.
    static size_t read_cb(void *p, size_t size, size_t count, void *user) {
        return size ? static_cast<MemorySource *>(user)->read(p, size * count) / size : 0;
    }
};

// Each factory returns null when its decoder is not part of this build.
std::unique_ptr<Peer> make_orvelogg();
std::unique_ptr<Peer> make_vorbisfile();
std::unique_ptr<Peer> make_avcodec();
std::unique_ptr<Peer> make_stb();
std::unique_ptr<Peer> make_tremor();

// Bytes the process's heap holds right now (glibc's own count; 0 elsewhere).
int64_t heap_in_use();

}  // namespace bench

#endif
