// Runs the probe and the setup parse on a byte string held in an exactly
// sized heap buffer, so that ASan reports any read past the input.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host_imports.h"
#include "orvel32_control.h"
#include "vorbis/setup/setup_parse.h"
#include "vorbis/record/decoder.h"
#include "vorbis/engine/probe.h"

namespace setup_harness {

// Owns an exact copy of the input.
struct Input {
    explicit Input(const std::vector<uint8_t> &bytes, size_t n)
        : size(n), data(new uint8_t[n ? n : 1]) {
        if (n) memcpy(data.get(), bytes.data(), n);
    }
    explicit Input(const std::vector<uint8_t> &bytes) : Input(bytes, bytes.size()) {}
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

inline DecoderInfo probe(const Input &in) {
    DecoderInfo info{};
    probe_stream(&info, in.data.get(), static_cast<int32_t>(in.size));
    return info;
}

struct ParseResult {
    int ok = 0;
    int error = 0;
    uint32_t arena_used = 0, arena_size = 0;
    bool leak_free = true;
};

// Host allocator mode; checks that close plus freeing the record returns
// every block. fail_at > 0 makes that allocation fail.
inline ParseResult parse_on_host(const Input &in, int32_t fail_at = 0) {
    ParseResult r;
    const int32_t live = orvel32_live_blocks();
    orvel32_reset();
    orvel32_fail_alloc_at(fail_at);
    VorbisDecoder *d = decoder_open(in.data.get(), static_cast<int32_t>(in.size), nullptr, 0);
    if (!d) {
        r.error = VD_ERR_OUT_OF_MEMORY;
        orvel32_reset();
        r.leak_free = orvel32_live_blocks() == live;
        return r;
    }
    r.ok = parse_setup_headers(d);
    r.error = d->last_error;
    orvel32_reset();
    decoder_close(d);
    ZOR_mem_free_lock(d);
    r.leak_free = orvel32_live_blocks() == live;
    return r;
}

}  // namespace setup_harness
