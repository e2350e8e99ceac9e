// Push-mode feeding of whole streams to the engine, for the tests.
#include "engine_driver.h"

#include <random>

#include "host_imports.h"

#include "vorbis/setup/setup_parse.h"
#include "vorbis/record/decoder.h"
#include "vorbis/engine/engine.h"

namespace orv_test {

void close_engine(VorbisDecoder* d) {
    // Read before engine_close so the choice doesn't depend on what closing leaves in the record;
    // with an arena, the record lies in the caller's block and must not be freed here.
    const bool heap = d->arena_base == nullptr;
    engine_close(d);
    if (heap) ZOR_mem_free_lock(d);  // the record itself is the caller's to free
}

// Returns null when the probe, the open or the setup fails. In arena mode the decoder lives inside
// `block`, so the caller must keep that vector alive and unresized until close_engine.
VorbisDecoder* open_engine(const std::vector<uint8_t>& bytes, bool use_arena, std::vector<uint8_t>& block) {
    const int32_t len = static_cast<int32_t>(bytes.size());
    VorbisDecoder* d = nullptr;
    if (use_arena) {
        DecoderInfo info{};
        if (!probe_stream(&info, bytes.data(), len) || info.status != 0) return nullptr;
        block.assign(info.bytes_needed + 16, 0);
        // The block's start must be suitably aligned for the record.
        d = engine_open(bytes.data(), len, block.data(), info.bytes_needed);
    } else {
        d = engine_open(bytes.data(), len, nullptr, 0);
    }
    if (!d) return nullptr;
    if (!engine_setup(d)) {
        close_engine(d);
        return nullptr;
    }
    return d;
}

EngineRun run_engine(const std::vector<uint8_t>& bytes, const FeedOptions& opts) {
    EngineRun run;
    std::vector<uint8_t> block;
    VorbisDecoder* d = open_engine(bytes, opts.use_arena, block);
    if (!d) {
        run.error = "setup failed";
        return run;
    }
    run.setup_ok = true;
    run.channels = d->setup.audio_channels;
    run.rate = static_cast<long>(d->setup.audio_sample_rate);
    run.pcm.assign(static_cast<size_t>(run.channels), {});

    std::mt19937_64 rng(opts.seed);
    std::uniform_int_distribution<int32_t> size_dist(opts.min_block, opts.max_block);
    const int32_t total = static_cast<int32_t>(bytes.size());
    int32_t pos = 0;
    int32_t block_size = size_dist(rng);
    // Bounds the loop even if the engine keeps returning without progress; hitting the cap sets no
    // error and shows only as `consumed` short of the input.
    const long call_cap = 40L * total + 100000;
    while (pos < total && run.calls < call_cap) {
        const int32_t avail = std::min(block_size, total - pos);
        int32_t channels = 0, samples = 0;
        float** outs = nullptr;
        // Counts calls made while resyncing, not separate resyncs: one that spans three calls adds
        // three.
        if (engine_resyncing(d)) ++run.resyncs;
        int32_t restarts = 0;
        const int32_t used = engine_decode(d, bytes.data() + pos, avail, &channels, &outs, &samples, &restarts);
        // The retry after a restart is a call of its own, made while the resync runs.
        run.calls += 1 + restarts;
        run.resyncs += restarts;
        run.restarts += restarts;
        if (used < 0 || used > avail) {
            run.error = "decode_frame consumed out of range";
            break;
        }
        // Recorded even for zero samples, so the first audio packet, which yields no output, still
        // has its entry.
        if (outs) run.packet_samples.push_back(samples);
        if (samples > 0) {
            if (!outs || channels != run.channels) {
                run.error = "frame without outputs";
                break;
            }
            for (int c = 0; c < channels; ++c) run.pcm[c].insert(run.pcm[c].end(), outs[c], outs[c] + samples);
        }
        // Neither input taken nor output given means the block was too small to act on. `pos`
        // stays put and the same bytes are offered again in a larger block, growing 1, 3, 7 and so
        // on, unless everything left was already offered.
        if (used == 0 && samples <= 0) {
            if (avail == total - pos) {  // nothing more to give
                run.stalled = true;
                break;
            }
            block_size = static_cast<int32_t>(std::min<int64_t>(int64_t{block_size} * 2 + 1, total));
            continue;
        }
        pos += used;
        // Any progress, including output without consumption, goes back to a random size.
        block_size = size_dist(rng);
    }
    run.consumed = pos;
    close_engine(d);
    return run;
}

}  // namespace orv_test
