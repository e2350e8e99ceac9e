// Fuzz target: the engine from the first byte, with the input pushed in blocks
// whose sizes come from the input itself, the way a host would push: leftover
// bytes stay, more are appended only when the engine asks for them. The tests'
// engine driver does the pushing and checks that every call stays inside its
// block, that frames fit the long block and that the loop always progresses;
// a chained file's next link is set up afresh from its headers, as the glue does.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "engine_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Bounded so one input stays well inside the time limit; a stream this
    // long already spans many pages and packets.
    if (size < 2 || size > (1u << 18)) return 0;
    // Trailing byte picks the push pattern, so the stream bytes stay a valid seed.
    const uint8_t pattern = data[size - 1];
    const std::vector<uint8_t> stream(data, data + size - 1);

    uint32_t rng = 0x9E3779B9u ^ pattern;
    orv_test::FeedOptions opts;
    opts.header_bytes = 8192;  // what the plug-in's first fetch probes
    opts.exact_windows = true;  // so any read past the pushed bytes is caught
    opts.keep_pcm = false;
    opts.follow_links = true;
    opts.next_size = [&]() -> int32_t {
        rng = rng * 1664525u + 1013904223u;
        return static_cast<int32_t>((pattern & 1) ? 1 + (rng >> 16) % 4096 : 1 + (rng >> 24));
    };
    const orv_test::EngineRun run = orv_test::run_engine(stream, opts);
    if (!run.setup_ok) {
        if (!run.refused) abort();  // the probe accepted what the setup then refused
        return 0;
    }
    if (!run.error.empty() || run.calls == -1) abort();
    return 0;
}
