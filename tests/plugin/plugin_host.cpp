// Test host implementation: plug-in loading, the recording session over the
// host driver, whole-stream decodes and the Ogg page helpers.
#include "plugin_host.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#include <algorithm>

#ifndef ORV_PLUGIN_SAMPLES_DIR
#error "ORV_PLUGIN_SAMPLES_DIR must name the sample fixture directory"
#endif

namespace plugin_host {

// Gives the plug-in tests their host side: the function table is loaded on first use and shared by
// the whole process, and a load or resolve failure aborts the run. Each Session puts a byte vector
// behind the host driver and hooks its block and fetch events, so tests can inspect what the
// plug-in asked for. The decode helpers open a Session, pull PCM through a PullPlan, close it and
// then check that no block is still live. The Ogg helpers at the end read or rewrite header bytes
// and repair the page checksum.
const orv_loader::YscApi &api() {
    static orv_loader::Plugin plugin;
    static orv_loader::YscApi functions;
    // The static initializer runs this lambda on the first call only; later calls go straight to
    // the filled table.
    static bool loaded = [] {
        std::string err;
        if (!plugin.load(orv_loader::plugin_path_beside_executable(), &err)) {
            fprintf(stderr, "cannot load plug-in: %s\n", err.c_str());
            abort();
        }
        if (!plugin.resolve(&functions)) abort();
        return true;
    }();
    (void)loaded;
    return functions;
}

void clear_error_text() {
    api().startup();
    api().shutdown();
}

// A file that cannot be opened and an empty file both give an empty vector, so callers that care
// must check for emptiness.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

std::vector<uint8_t> sample(const std::string &name) {
    const std::string path = std::string(ORV_PLUGIN_SAMPLES_DIR) + "/" + name;
    std::vector<uint8_t> b = read_file(path);
    EXPECT_FALSE(b.empty()) << "missing sample " << path << " (made by the plugin_samples fixture)";
    return b;
}

// The source is set from the member, since the parameter has been moved from by then. Both hooks
// capture this, so the Session must stay at one address while its stream is open.
Session::Session(std::vector<uint8_t> data) : HostStream(plugin_host::api()), bytes(std::move(data)) {
    source.reset(bytes);
    on_block = [this](const orv_loader::BlockCall &c) {
        const Allocation a{c.bytes, c.tag ? c.tag : "(null)", c.line};
        if (!c.release) {
            allocations.push_back(a);
            return;
        }
        // Recorded before the check, so a release of an unknown block shows up in the list as
        // well.
        releases.push_back(a);
        if (!c.known) ADD_FAILURE() << "release of a block this host never handed out (or twice)";
    };
    on_fetch = [this](const void *dest, int32_t asked, int32_t offset, int32_t delivered) {
        const bool notice = !dest && asked == 0;
        if (!notice) {
            EXPECT_TRUE(dest != nullptr);
            EXPECT_GE(asked, 0);
            // -1 is the only negative offset accepted; the pump tests see it on fetches that
            // follow a seek to -1.
            if (offset != -1) {
                EXPECT_GE(offset, 0);
            }
        }
        fetches.push_back({asked, offset, delivered, notice});
        if (notice) ++notices;
    };
}

namespace {
// Casting to Session first lets the compiler convert to the base address; reinterpreting the
// integer directly as HostStream would be right only if both addresses coincide.
orv_loader::HostStream *as_host(uintptr_t user) { return reinterpret_cast<Session *>(user); }
}  // namespace

int32_t Session::property(int32_t id) {
    // The filler is what the caller gets if the query fails without writing a value.
    int32_t v = 0x7EADBEEF;
    EXPECT_EQ(api().stream_property(stream, id, &v, nullptr, nullptr), 1) << "property " << id;
    return v;
}

// The property carries the bits of a float in an int32_t, so they are copied, not converted:
// 100.0f arrives as 0x42C80000.
float Session::percent_done() {
    const int32_t bits = property(ORV_PROP_PERCENT_DONE);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The user value names the Session; the driver's callbacks take its host part.
void *ORV_CALL Session::alloc_cb(uint32_t bytes, uintptr_t user, const char *tag, int32_t line) {
    return HostStream::alloc_cb(bytes, reinterpret_cast<uintptr_t>(as_host(user)), tag, line);
}

void ORV_CALL Session::free_cb(void *block, uintptr_t user, const char *tag, int32_t line) {
    HostStream::free_cb(block, reinterpret_cast<uintptr_t>(as_host(user)), tag, line);
}

int32_t ORV_CALL Session::fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    return HostStream::fetch_cb(reinterpret_cast<uintptr_t>(as_host(user)), dest, bytes, offset);
}

const char *request_name(Request r) {
    switch (r) {
    case Request::one_frame: return "one_frame";
    case Request::bytes_1000: return "1000_bytes";
    case Request::bytes_4096: return "4096_bytes";
    case Request::bytes_65536: return "65536_bytes";
    case Request::bytes_1mib: return "1_MiB";
    }
    return "?";
}

// Rounds down to a multiple of frame_bytes, which must not be 0: with 6 channels a frame is 12
// bytes and 65536 becomes 65532. A frame larger than the chosen size would give 0.
int32_t request_bytes(Request r, int32_t frame_bytes) {
    int32_t n = frame_bytes;
    switch (r) {
    case Request::one_frame: n = frame_bytes; break;
    case Request::bytes_1000: n = 1000; break;
    case Request::bytes_4096: n = 4096; break;
    case Request::bytes_65536: n = 65536; break;
    case Request::bytes_1mib: n = 1 << 20; break;
    }
    // Hosts ask for whole sample frames.
    return n - n % frame_bytes;
}

std::vector<int16_t> decode_rest(Session &s, Request r) {
    std::vector<int16_t> pcm;
    const int32_t count = request_bytes(r, s.frame_bytes());
    orv_loader::PullPlan plan;
    plan.requests = {count};
    // Has to be nonzero: with a zero fill, bytes the plug-in left untouched would pass the zero
    // check below.
    plan.fill = 0xA5;
    // The sink has to see the final empty call too, because that is where the notice is expected
    // and the loop stops.
    plan.sink_sees_end = true;
    int notices_before = s.notices;
    const orv_loader::PullResult run = s.pull(plan, [&](uint8_t *buf, size_t got) {
        // Past what was delivered the buffer is zero-filled.
        const auto first_nonzero =
            std::find_if(buf + got, buf + count, [](uint8_t b) { return b != 0; }) - buf;
        EXPECT_EQ(first_nonzero, count) << "byte " << first_nonzero << " after " << got << " delivered";
        // The notice comes only from a call that delivered nothing.
        EXPECT_EQ(s.notices - notices_before, got == 0 ? 1 : 0) << "after delivering " << got;
        // Moved forward on every call, so the check above counts the notices of one call and not a
        // running total.
        notices_before = s.notices;
        if (got == 0) return false;
        const size_t at = pcm.size();
        pcm.resize(at + got / 2);
        memcpy(pcm.data() + at, buf, got & ~size_t{1});
        // Stops a stream that never ends at 2^28 samples, which is 512 MiB of PCM.
        if (pcm.size() > (size_t{1} << 28)) {
            ADD_FAILURE() << "decode does not end";
            return false;
        }
        return true;
    });
    EXPECT_FALSE(run.bad_return) << "a call returned less than nothing or more than asked";
    return pcm;
}

std::vector<uint8_t> Session::take(int32_t count) {
    std::vector<uint8_t> storage(static_cast<size_t>(count) + 16);
    // Skips 0 to 15 bytes, which the 16 spare ones cover: an address ending in 4 moves up by 12,
    // an aligned one by 0.
    uint8_t *const base = storage.data() + ((16 - (reinterpret_cast<uintptr_t>(storage.data()) & 15)) & 15);
    const int32_t got = process(base, count);
    // A negative return becomes an empty result instead of a reversed range.
    return std::vector<uint8_t>(base, base + std::max(got, 0));
}

int max_step(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, abs(a[i] - b[i]));
    return worst;
}

// An odd last byte is dropped, so 5 bytes give 2 samples.
std::vector<int16_t> to_samples(const std::vector<uint8_t> &bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    if (!v.empty()) memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

std::vector<int16_t> decode_all(const std::vector<uint8_t> &bytes, Request r, int32_t max_per_call, int *channels) {
    Session s(bytes);
    s.source.max_per_fetch = max_per_call;
    if (!s.open()) {
        const char *e = api().error();
        ADD_FAILURE() << "open failed: " << (e ? e : "(no error text)");
        return {};
    }
    if (channels) *channels = s.channels();
    std::vector<int16_t> pcm = decode_rest(s, r);
    // Closed explicitly, ahead of the destructor, so that the live blocks can be checked while the
    // Session still exists.
    s.close();
    EXPECT_TRUE(s.live.empty()) << "stream records still held after close";
    return pcm;
}

std::string describe(const Asking &a) {
    std::string d = "requests ";
    if (a.requests.empty()) d += "random";
    for (size_t i = 0; i < a.requests.size(); ++i) d += (i ? "," : "") + std::to_string(a.requests[i]);
    // The number is appended only in the branches with a limit, as in "requests 4096, random
    // fetches up to 401".
    d += a.max_fetch == 0 ? ", whole fetches" : (a.random_fetch ? ", random fetches up to " : ", fetches of ") +
                                                    std::to_string(a.max_fetch);
    if (a.block_offset) d += ", blocks at +" + std::to_string(a.block_offset);
    return d;
}

std::vector<uint8_t> decode_asking(const std::vector<uint8_t> &bytes, const Asking &a) {
    Session s(bytes);
    s.source.max_per_fetch = a.max_fetch;
    s.source.random_sizes = a.random_fetch;
    // Setting the low bit keeps the state nonzero even for seed 0.
    s.source.random_state = a.seed | 1u;
    s.block_offset = a.block_offset ? static_cast<int32_t>(a.block_offset) : -1;
    // No test failure here, unlike decode_all: invalid streams are legitimate input, and the
    // caller probes separately whether a stream opens.
    if (!s.open()) return {};
    orv_loader::PullPlan plan;
    plan.requests = a.requests;
    plan.random_state = a.seed * 2654435761u + 1u;
    plan.rotate_destination = true;
    plan.short_ends = true;
    plan.limit = a.limit;
    orv_loader::PullResult run;
    std::vector<uint8_t> pcm = s.pull_all(plan, &run);
    EXPECT_FALSE(run.bad_return) << "a call returned less than nothing or more than asked (" << describe(a) << ")";
    EXPECT_FALSE(run.audio_after_end) << "audio after a short return (" << describe(a) << ")";
    s.close();
    EXPECT_TRUE(s.live.empty()) << "stream records still held after close";
    return pcm;
}

void fix_page_crc(std::vector<uint8_t> &b, size_t offset) {
    if (!orv_test::fix_page_crc(b, offset)) ADD_FAILURE() << "no page at " << offset;
}

std::vector<uint8_t> with_nominal_bit_rate(std::vector<uint8_t> b, int32_t rate) {
    const auto pg = pages(b);
    if (pg.empty()) {
        ADD_FAILURE() << "not an Ogg stream";
        return b;
    }
    // A page header is 27 bytes plus one lacing byte per segment, counted in byte 26; with one
    // segment the packet starts at 28. Reading b[26] relies on the first page starting at offset
    // 0.
    const size_t id = pg[0].offset + 27 + b[26];  // the identification packet
    const uint32_t u = static_cast<uint32_t>(rate);
    // The field is little-endian at byte 20 of the packet: 128000 (0x1F400) is stored as 00 F4 01
    // 00.
    for (int i = 0; i < 4; ++i) b[id + 20 + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
    fix_page_crc(b, 0);
    return b;
}

int blocksize_1(const std::vector<uint8_t> &b) {
    const size_t id = 27 + b[26];
    // The high four bits of packet byte 28 hold the long block size as a power of two: 0xB8 gives
    // 1 << 11, or 2048. The data must begin with a complete identification page.
    return 1 << (b[id + 28] >> 4);
}

}  // namespace plugin_host
