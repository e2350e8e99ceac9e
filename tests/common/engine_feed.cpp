// The tests' engine driver: open, setup and the push loop over the engine's
// decode step.
#include "engine_feed.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "vorbis/engine/engine.h"
#include "vorbis/record/decoder.h"

namespace orv_test {

void close_engine(VorbisDecoder* d) { engine_close(d); }

VorbisDecoder* open_engine(const std::vector<uint8_t>& bytes, bool use_arena, std::vector<uint8_t>& block,
                           int32_t len) {
    if (len < 0 || static_cast<size_t>(len) > bytes.size()) len = static_cast<int32_t>(bytes.size());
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
    const int32_t total = static_cast<int32_t>(bytes.size());
    // The setup reads its headers where they stand, so a shortened header
    // copy lives as long as the decoder.
    const std::vector<uint8_t> head =
        opts.header_bytes > 0
            ? std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(opts.header_bytes, total))
            : std::vector<uint8_t>();
    VorbisDecoder* d = opts.header_bytes > 0 ? open_engine(head, opts.use_arena, block)
                                             : open_engine(bytes, opts.use_arena, block);
    if (!d) {
        if (opts.use_arena) {
            const std::vector<uint8_t>& probed = opts.header_bytes > 0 ? head : bytes;
            DecoderInfo info{};
            run.refused = !probe_stream(&info, probed.data(), static_cast<int32_t>(probed.size())) || info.status != 0;
        }
        run.error = run.refused ? "probe refused" : "setup failed";
        return run;
    }
    run.setup_ok = true;
    run.links = 1;
    run.channels = engine_channels(d);
    run.rate = static_cast<long>(engine_sample_rate(d));
    if (opts.keep_pcm) run.pcm.assign(static_cast<size_t>(run.channels), {});

    std::mt19937_64 rng(opts.seed);
    std::uniform_int_distribution<int32_t> size_dist(opts.min_block, opts.max_block);
    auto draw = [&](int32_t left) { return std::min(opts.next_size ? opts.next_size() : size_dist(rng), left); };
    int32_t pos = 0;
    int32_t avail = draw(total);
    // Each call consumes, or is answered by more input, or ends the loop.
    const long call_cap = 3L * total + 64;
    std::vector<uint8_t> window;
    while (run.calls < call_cap) {
        const uint8_t* at = bytes.data() + pos;
        if (opts.exact_windows) {
            window.assign(at, at + avail);
            window.shrink_to_fit();
            at = window.data();
        }
        int32_t channels = 0, samples = 0;
        float** outs = nullptr;
        if (engine_resyncing(d)) ++run.resyncs;
        EngineStepNotes step{};
        const int32_t used = engine_decode(d, at, avail, &channels, &outs, &samples, &step);
        const int32_t restarts = step.restarts;
        // The retry after a restart is a call of its own, made while the resync runs.
        run.calls += 1 + restarts;
        run.resyncs += restarts;
        run.restarts += restarts;
        if (used < 0 || used > avail) {
            run.error = "decode step consumed out of range";
            break;
        }
        if (outs) run.packet_samples.push_back(samples);
        if (samples > 0) {
            if (!outs || channels != engine_channels(d)) {
                run.error = "frame without outputs";
                break;
            }
            if (samples > engine_max_frame(d)) {
                run.error = "frame longer than the long block";
                break;
            }
            run.frames += samples;
            for (int c = 0; c < channels; ++c) {
                for (int32_t i = 0; i < samples; ++i)
                    if (!std::isfinite(outs[c][i])) run.finite = false;
                if (opts.keep_pcm && c < run.channels) run.pcm[c].insert(run.pcm[c].end(), outs[c], outs[c] + samples);
            }
        }
        pos += used;
        avail -= used;
        if (opts.follow_links && opts.use_arena) {
            const int32_t status = engine_last_error(d);
            if (status == VD_OTHER_LINK) break;
            if (status == VD_NEW_LINK) {
                DecoderInfo next{};
                if (!probe_stream(&next, bytes.data() + pos, total - pos) || next.status != 0) break;
                // The old decoder lives in the block: close it before the block goes.
                engine_close(d);
                d = nullptr;
                block.assign(next.bytes_needed + 16, 0);
                int32_t header_bytes = 0;
                if (!engine_open_link(&d, bytes.data() + pos, total - pos, block.data(), next.bytes_needed,
                                      &header_bytes)) {
                    run.error = "the next link's headers did not set up";
                    break;
                }
                ++run.links;
                pos += header_bytes;
                if (pos == total) break;
                avail = draw(total - pos);
                continue;
            }
        }
        if (step.progressed) {
            if (avail == 0) {
                if (pos == total) break;
                avail = draw(total - pos);
            }
            continue;
        }
        if (pos + avail >= total) {  // nothing more to give
            run.stalled = pos < total;
            break;
        }
        // Growing by at least half keeps the copies O(n log n) for a packet
        // that needs most of the input.
        const int32_t grow = std::max(draw(total - pos - avail), avail / 2);
        avail = std::min(avail + grow, total - pos);
    }
    run.consumed = pos;
    if (run.calls >= call_cap) run.calls = -1;
    if (d) {
        run.last_error = engine_last_error(d);
        close_engine(d);
    }
    return run;
}

}  // namespace orv_test
