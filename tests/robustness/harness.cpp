// Engine and plug-in drivers for the robustness tests.
#include "harness.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "asyncysc.h"
#include "host_imports.h"
#include "linked_plugin.h"
#include "plugin_driver.h"
#include "probe_check.h"
#include "orvel32_control.h"
#include "orvelogg/properties.h"
#include "vorbis/setup/setup_parse.h"
#include "vorbis/record/decoder.h"
#include "vorbis/engine/engine.h"

namespace rob {

namespace {
constexpr int32_t kHeadBytes = 8192;  // what the plug-in's first fetch probes

// The sizes are compared as size_t before narrowing, so a file too long for int32_t still yields
// 8192; a 5000-byte file yields 5000.
int32_t head_len(const Bytes &file) {
    return static_cast<int32_t>(file.size() < static_cast<size_t>(kHeadBytes) ? file.size() : kHeadBytes);
}
}  // namespace

ProbeResult probe(const Bytes &file) {
    const int32_t n = head_len(file);
    // The copy holds just the n head bytes, so a probe that reads further leaves the allocation,
    // where a sanitizer build can report it.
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
    const orv_test::ProbedSetup probed = orv_test::check_probed_setup(head.data(), n);
    if (!probed.accepted) return "probe refused";
    if (!probed.problem.empty()) return probed.problem;

    // Taken before the open as a baseline: the check at the end looks for blocks this open added,
    // not for a total of zero.
    const int32_t live = orvel32_live_blocks();
    VorbisDecoder *h = decoder_open(head.data(), n, nullptr, 0);
    if (!h) return "host-mode open failed";
    const int ok = parse_setup_headers(h);
    // Close and release run before the parse result is looked at, so a failed parse gives its
    // blocks back too. The handle goes last because the close still needs it.
    decoder_close(h);
    ZOR_mem_free_lock(h);
    if (!ok) return "host-mode setup parse failed";
    if (orvel32_live_blocks() != live) return "host-mode blocks left after close";
    return "";
}

EngineRun run_engine(const Bytes &file, size_t push) {
    orv_test::FeedOptions opts;
    // Equal bounds leave the feeder no choice of block size, so every run with the same push is
    // comparable.
    opts.min_block = opts.max_block = static_cast<int32_t>(push);
    opts.header_bytes = kHeadBytes;
    opts.exact_windows = true;
    opts.keep_pcm = false;
    return orv_test::run_engine(file, opts);
}

PluginRun run_plugin(const Bytes &file, int32_t request, int32_t fetch_max, const std::vector<Seek> &seeks,
                     const std::function<void()> &before_call, bool whole_open_fetch) {
    PluginRun r;
    orv_loader::HostStream host(orv_test::linked_plugin(), file);
    host.source.max_per_fetch = fetch_max;
    host.source.cap_first_fetch = !whole_open_fetch;
    if (!host.open()) {
        // The message may be null, and building a std::string from null is undefined.
        const char *e = YSC_error();
        r.error = e ? e : "";
        // Unreleased records and stray releases are added up, so zero means neither happened. No
        // close has run on this path: what is counted here was left by the failed open itself.
        r.live_records = static_cast<int>(host.live.size()) + host.stray_releases;
        r.fetches = host.source.fetches;
        return r;
    }
    r.opened = true;
    r.channels = host.property(ORV_PROP_OUTPUT_CHANNELS);
    orv_loader::PullPlan plan;
    plan.requests = {request};
    for (const Seek &k : seeks) plan.seeks.push_back({static_cast<uint64_t>(k.after_bytes), k.offset});
    plan.before_call = before_call;
    // Each call either delivers or ends; the cap only stops a spinning decoder.
    plan.max_calls = 4 * static_cast<long>(file.size()) + 1000;
    // The byte count is halved to get 16-bit values: 4096 bytes append 2048 samples, or 1024
    // stereo frames. Returning true lets the pull continue.
    const orv_loader::PullResult run = host.pull(plan, [&](uint8_t *p, size_t n) {
        const int16_t *samples = reinterpret_cast<const int16_t *>(p);
        r.pcm.insert(r.pcm.end(), samples, samples + n / 2);
        return true;
    });
    r.process_calls = run.calls;
    // Must come before the counters are read, or records the open stream still holds would count
    // as left over.
    host.close();
    r.fetches = host.source.fetches;
    r.live_records = static_cast<int>(host.live.size()) + host.stray_releases;
    r.notices = host.source.notices;
    return r;
}

}  // namespace rob
