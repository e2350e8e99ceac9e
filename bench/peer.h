// The common face of every decoder the comparison runs: open over a file held
// in memory (headers parsed), then 16-bit interleaved PCM in caller-sized
// requests until the end.
#ifndef ORV_BENCH_PEER_H
#define ORV_BENCH_PEER_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "memory_source.h"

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
using MemorySource = orv_loader::MemorySource;

// Each factory returns null when its decoder is not part of this build.
std::unique_ptr<Peer> make_orvelogg();
std::unique_ptr<Peer> make_vorbisfile();
std::unique_ptr<Peer> make_avcodec();        // 16-bit through libswresample
std::unique_ptr<Peer> make_avcodec_float();  // planar float as decoded
std::unique_ptr<Peer> make_stb();
std::unique_ptr<Peer> make_tremor();

// Bytes the process's heap holds right now (glibc's own count; 0 elsewhere).
int64_t heap_in_use();

}  // namespace bench

#endif
