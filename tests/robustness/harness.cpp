// Engine and plug-in drivers for the robustness tests.
#include "harness.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "asyncysc.h"
#include "host_imports.h"
#include "memory_source.h"
#include "orvel32_control.h"
#include "orvelogg/properties.h"
#include "vorbis/setup/setup_parse.h"
#include "vorbis/transport/decoder.h"
#include "vorbis/transport/frame_decode.h"
#include "vorbis/transport/probe.h"

namespace rob {

namespace {
constexpr int32_t kHeadBytes = 8192;  // what the plug-in's first fetch probes

// A file shorter than the limit is passed whole: 200 bytes give 200, 70000 give 8192.
int32_t head_len(const Bytes &file) {
    return static_cast<int32_t>(file.size() < static_cast<size_t>(kHeadBytes) ? file.size() : kHeadBytes);
}
}  // namespace

// The head is copied into a vector of exactly n bytes, so a read past it leaves the allocation
// instead of landing in the rest of the file. Status and bytes_needed are copied for refused
// streams too, since callers check the reason.
ProbeResult probe(const Bytes &file) {
    const int32_t n = head_len(file);
    Bytes head(file.begin(), file.begin() + n);
    DecoderInfo info{};
    ProbeResult r;
    r.accepted = probe_stream(&info, head.data(), n) == 1;
    r.status = info.status;
    r.bytes_needed = info.bytes_needed;
    return r;
}

std::string check_setup(const Bytes &file) {
    const int32_t n = head_len(file);
    Bytes head(file.begin(), file.begin() + n);
    DecoderInfo info{};
    if (!probe_stream(&info, head.data(), n)) return "probe refused";
    // Words of 8 bytes keep the block aligned, and the extra one covers the remainder: 100 bytes
    // give 13 words, or 104 bytes. The decoder is still told bytes_needed, so the slack never
    // counts as arena.
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = decoder_open(head.data(), n, block.data(), info.bytes_needed);
    if (!d) return "decoder_open refused the probed block";
    if (!parse_setup_headers(d)) return "setup parse failed in the probed block, error " + std::to_string(d->last_error);
    if (d->arena_used != d->arena_size)
        return "arena used " + std::to_string(d->arena_used) + " of " + std::to_string(d->arena_size);
    decoder_close(d);

    // Taken before the open, so blocks that were already live don't count against this decoder.
    const int32_t live = orvel32_live_blocks();
    VorbisDecoder *h = decoder_open(head.data(), n, nullptr, 0);
    if (!h) return "host-mode open failed";
    const int ok = parse_setup_headers(h);
    decoder_close(h);
    // The handle is given back separately after the close, which is why the parse result is saved
    // in ok first.
    ZOR_mem_free_lock(h);
    if (!ok) return "host-mode setup parse failed";
    if (orvel32_live_blocks() != live) return "host-mode blocks left after close";
    return "";
}

EngineRun run_engine(const Bytes &file, size_t push) {
    EngineRun r;
    const int32_t n = head_len(file);
    Bytes head(file.begin(), file.begin() + n);
    DecoderInfo info{};
    if (!probe_stream(&info, head.data(), n)) return r;
    std::vector<uint64_t> block(info.bytes_needed / 8 + 1);
    VorbisDecoder *d = decoder_open(head.data(), n, block.data(), info.bytes_needed);
    if (!d || !parse_setup_headers(d)) return r;
    r.opened = true;
    // The window is file[pos, pos + avail), and pos + avail never passes the file's end.
    size_t pos = 0, avail = push < file.size() ? push : file.size();
    bool restarted = false;
    const long limit = 3 * static_cast<long>(file.size()) + 64;
    while (r.calls < limit) {
        // A fresh copy of exactly avail bytes for each call: an overread leaves the allocation,
        // and the engine can't lean on bytes from an earlier window.
        Bytes window(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + avail));
        int32_t channels = 0, samples = 0;
        float **outs = nullptr;
        const int32_t used = decode_frame(d, window.data(), static_cast<int32_t>(avail), &channels, &outs, &samples);
        ++r.calls;
        // Such a count would move pos outside the window, so the run stops here and reports it
        // through the finite flag.
        if (used < 0 || static_cast<size_t>(used) > avail) {
            r.finite = false;
            break;
        }
        if (samples > 0) {
            r.frames += samples;
            for (int c = 0; c < channels; ++c)
                for (int32_t i = 0; i < samples; ++i)
                    if (!std::isfinite(outs[c][i])) r.finite = false;
        }
        pos += static_cast<size_t>(used);
        avail -= static_cast<size_t>(used);
        if (used > 0) {
            restarted = false;
            // New bytes are taken only once the window is drained; until then the leftover is
            // offered again. With push 1024, a 3000-byte file fully consumed each time goes in as
            // 1024, 1024 and 952.
            if (avail == 0) {
                if (pos == file.size()) break;
                avail = push < file.size() - pos ? push : file.size() - pos;
            }
            continue;
        }
        // One restart is tried on the same window. If the next call again consumes nothing, the
        // window grows instead, so a bad stream can't loop here.
        if (d->last_error == VD_ERR_BAD_STREAM && !restarted) {
            restart_decoding(d);
            restarted = true;
            continue;
        }
        restarted = false;
        if (pos + avail >= file.size()) break;
        // Growing by at least half the window keeps large packets from costing one call per byte
        // at push 1: a window of 100 becomes 150, then 225.
        const size_t grow = push > avail / 2 ? push : avail / 2;
        avail = grow < file.size() - pos - avail ? avail + grow : file.size() - pos;
    }
    r.consumed = pos;
    r.last_error = d->last_error;
    // Replaces the count, so callers test for -1 and not for a large number.
    if (r.calls >= limit) r.calls = -1;  // no progress
    decoder_close(d);
    return r;
}

namespace {
// Reaches the callbacks as the user value; live is allocations minus frees.
struct Host {
    orv_loader::MemorySource src;
    int live = 0;
};
void *ORV_CALL src_alloc(uint32_t n, uintptr_t user, const char *, int32_t) {
    reinterpret_cast<Host *>(user)->live++;
    return malloc(n);
}
void ORV_CALL src_free(void *p, uintptr_t user, const char *, int32_t) {
    reinterpret_cast<Host *>(user)->live--;
    free(p);
}
int32_t ORV_CALL src_fetch(uintptr_t user, void *dest, int32_t n, int32_t offset) {
    return reinterpret_cast<Host *>(user)->src.fetch(dest, n, offset);
}
}  // namespace

PluginRun run_plugin(const Bytes &file, int32_t request, int32_t fetch_max, const std::vector<Seek> &seeks,
                     const std::function<void()> &before_call, bool whole_open_fetch) {
    PluginRun r;
    Host host;
    orv_loader::MemorySource &src = host.src;
    // The source is set up before the open because the open itself fetches.
    src.reset(file);
    src.max_per_fetch = fetch_max;
    src.cap_first_fetch = !whole_open_fetch;
    HSTREAM s = YSC_stream_open(src_alloc, src_free, reinterpret_cast<uintptr_t>(&host), src_fetch,
                                static_cast<int32_t>(file.size()));
    if (!s) {
        const char *e = YSC_error();
        r.error = e ? e : "";
        r.live_records = host.live;
        r.fetches = src.fetches;
        return r;
    }
    r.opened = true;
    int32_t channels = 0;
    YSC_stream_property(s, ORV_PROP_OUTPUT_CHANNELS, &channels, nullptr, nullptr);
    // Always 16-byte aligned: which samples the block rule converts depends on
    // the destination's alignment, and runs that compare PCM exactly must not
    // depend on where the heap happened to put this buffer (8-byte aligned on
    // 32-bit Windows).
    std::vector<uint8_t> raw(static_cast<size_t>(request) + 16);
    // Skips to the next multiple of 16: an address ending in 8 moves by 8, one ending in 0 stays.
    // The skip is at most 15, within the 16 spare bytes.
    uint8_t *const dest = raw.data() + ((16 - (reinterpret_cast<uintptr_t>(raw.data()) & 15u)) & 15u);
    size_t next_seek = 0;
    long delivered = 0;
    // Each call either delivers or ends; the cap only stops a spinning decoder.
    const long max_calls = 4 * static_cast<long>(file.size()) + 1000;
    while (r.process_calls < max_calls) {
        // At most one seek is made before each process call, in list order; after_bytes 0 seeks
        // before the first.
        if (next_seek < seeks.size() && delivered >= seeks[next_seek].after_bytes) {
            YSC_stream_seek(s, seeks[next_seek].offset);
            ++next_seek;
        }
        if (before_call) before_call();
        const int32_t got = YSC_stream_process(s, dest, request);
        ++r.process_calls;
        if (got <= 0) {
            // Audio ended before the next seek was due. Moving delivered up to its threshold makes
            // the next pass perform it, so a seek due at 768 still happens when the stream ends at
            // 500.
            if (next_seek < seeks.size()) {
                delivered = seeks[next_seek].after_bytes;
                continue;
            }
            break;
        }
        delivered += got;
        const int16_t *p = reinterpret_cast<const int16_t *>(dest);
        r.pcm.insert(r.pcm.end(), p, p + got / 2);
    }
    r.channels = channels;
    // The close comes before live is read, so that records it frees are not counted as left over.
    YSC_stream_close(s);
    r.fetches = src.fetches;
    r.live_records = host.live;
    r.notices = src.notices;
    return r;
}

}  // namespace rob
