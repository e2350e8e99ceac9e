// Test host implementation: plug-in loading, the memory data source, the
// allocation bookkeeping and the Ogg page helpers.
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

// The function-local statics load and resolve the plug-in on the first call, and later calls
// return the same table. The plug-in object is static too, so it lives as long as the functions
// resolved from it. A failed load or resolve aborts the whole test process.
const orv_loader::YscApi &api() {
    static orv_loader::Plugin plugin;
    static orv_loader::YscApi functions;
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

// The shutdown pairs with the start-up, so the count ends where it began.
void clear_error_text() {
    api().startup();
    api().shutdown();
}

// A file that cannot be opened and an empty one both give an empty vector; sample() turns either
// into a test failure.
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

// Closing in the destructor body runs while the maps still exist, so free_cb can use them for
// blocks released here.
Session::~Session() { close(); }

// The user value is this object's address, which all three callbacks cast back, so the session
// must stay in place while the stream is open. A null result is stored as well and makes close()
// do nothing.
HSTREAM Session::open_with_total(int32_t total) {
    stream = api().stream_open(&alloc_cb, &free_cb, reinterpret_cast<uintptr_t>(this), &fetch_cb, total);
    return stream;
}

void Session::close() {
    if (stream) api().stream_close(stream);
    stream = nullptr;
}

int32_t Session::property(int32_t id) {
    // EXPECT_EQ does not stop the function, so a failed call that writes nothing returns this
    // fixed pattern instead of an indeterminate value.
    int32_t v = 0x7EADBEEF;
    EXPECT_EQ(api().stream_property(stream, id, &v, nullptr, nullptr), 1) << "property " << id;
    return v;
}

float Session::percent_done() {
    const int32_t bits = property(ORV_PROP_PERCENT_DONE);
    float f;
    // The property carries the bit pattern of a float, so the bits are copied, not converted.
    memcpy(&f, &bits, sizeof f);
    return f;
}

void *ORV_CALL Session::alloc_cb(uint32_t bytes, uintptr_t user, const char *tag, int32_t line) {
    Session *s = reinterpret_cast<Session *>(user);
    // Recorded before any failure, so refused requests appear in allocations but not in live.
    s->allocations.push_back({bytes, tag ? tag : "(null)", line});
    // Counts down to one failure: from 3, the third allocation returns null, and the counter then
    // rests at 0 so later ones go through.
    if (s->fail_alloc_at > 0 && --s->fail_alloc_at == 0) return nullptr;
    if (s->block_offset != 0) {
        uint8_t *raw = static_cast<uint8_t *>(malloc(static_cast<size_t>(bytes) + 32));
        if (!raw) return nullptr;
        // Rounds up to a 16-byte boundary, then adds the low four bits of the offset. A raw
        // address ending in 8 with offset 4 gives raw + 12; the largest shift is 15 + 15 = 30,
        // within the 32 spare bytes.
        uint8_t *p = raw + ((16 - (reinterpret_cast<uintptr_t>(raw) & 15)) & 15) + (s->block_offset & 15);
        s->live[p] = bytes;
        s->raw_blocks[p] = raw;
        return p;
    }
    // malloc(0) may return null, which would look like a failed allocation; live still records the
    // size asked for.
    void *p = malloc(bytes ? bytes : 1);
    if (p) s->live[p] = bytes;
    return p;
}

void ORV_CALL Session::free_cb(void *block, uintptr_t user, const char *tag, int32_t line) {
    Session *s = reinterpret_cast<Session *>(user);
    // The size is unknown until the block is found in live, so an unmatched release keeps 0 here.
    s->releases.push_back({0, tag ? tag : "(null)", line});
    auto it = s->live.find(block);
    // An unknown block, null included, is reported and not freed, because freeing it could corrupt
    // the heap.
    if (it == s->live.end()) {
        ADD_FAILURE() << "release of a block this host never handed out (or twice)";
        return;
    }
    s->releases.back().size = it->second;
    s->live.erase(it);
    // A shifted block must be freed through the address malloc returned, not the one handed out.
    const auto raw = s->raw_blocks.find(block);
    if (raw != s->raw_blocks.end()) {
        free(raw->second);
        s->raw_blocks.erase(raw);
        return;
    }
    free(block);
}

int32_t ORV_CALL Session::fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    Session *s = reinterpret_cast<Session *>(user);
    const bool notice = !dest && bytes == 0;
    if (!notice) {
        EXPECT_TRUE(dest != nullptr);
        EXPECT_GE(bytes, 0);
        // -1 is the one negative offset accepted.
        if (offset != -1) {
            EXPECT_GE(offset, 0);
        }
    }
    const int32_t n = s->source.fetch(dest, bytes, offset);
    s->fetches.push_back({bytes, offset, n, notice});
    if (notice) ++s->notices;
    return n;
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

// Rounds down to whole frames: 1000 bytes with 12-byte frames becomes 996. frame_bytes must not be
// 0.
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
    const int32_t fb = s.frame_bytes();
    const int32_t count = request_bytes(r, fb);
    std::vector<uint8_t> storage(static_cast<size_t>(count) + 16);
    uint8_t *const base = storage.data() + ((16 - (reinterpret_cast<uintptr_t>(storage.data()) & 15)) & 15);
    struct View {
        uint8_t *p;
        size_t n;
        uint8_t *begin() const { return p; }
        uint8_t *end() const { return p + n; }
        uint8_t *data() const { return p; }
    } buf{base, static_cast<size_t>(count)};
    for (;;) {
        // Refilled with a non-zero byte before each call, so a tail the plug-in leaves untouched
        // fails the zero check.
        std::fill(buf.begin(), buf.end(), uint8_t{0xA5});
        const int notices_before = s.notices;
        const int32_t got = s.process(buf.data(), count);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, count);
        // The expectations above only record a failure; leaving here keeps the pointer arithmetic
        // below inside the buffer.
        if (got < 0 || got > count) break;
        // Past what was delivered the buffer is zero-filled.
        const auto first_nonzero =
            std::find_if(buf.begin() + got, buf.end(), [](uint8_t b) { return b != 0; }) - buf.begin();
        EXPECT_EQ(first_nonzero, count) << "byte " << first_nonzero << " after " << got << " delivered";
        // The notice comes only from a call that delivered nothing.
        EXPECT_EQ(s.notices - notices_before, got == 0 ? 1 : 0) << "after delivering " << got;
        if (got == 0) break;
        const size_t at = pcm.size();
        pcm.resize(at + static_cast<size_t>(got) / 2);
        memcpy(pcm.data() + at, buf.data(), static_cast<size_t>(got) & ~size_t{1});
        // Stops a stream that never reports its end, once it passes 2^28 samples.
        if (pcm.size() > (size_t{1} << 28)) {
            ADD_FAILURE() << "decode does not end";
            break;
        }
    }
    return pcm;
}

std::vector<uint8_t> Session::take(int32_t count) {
    std::vector<uint8_t> storage(static_cast<size_t>(count) + 16);
    uint8_t *const base = storage.data() + ((16 - (reinterpret_cast<uintptr_t>(storage.data()) & 15)) & 15);
    const int32_t got = process(base, count);
    // A negative result gives an empty vector.
    return std::vector<uint8_t>(base, base + std::max(got, 0));
}

int max_step(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    // The operands promote to int, so even a difference of 65535 does not overflow.
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, abs(a[i] - b[i]));
    return worst;
}

std::vector<int16_t> to_samples(const std::vector<uint8_t> &bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    if (!v.empty()) memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

std::vector<int16_t> decode_all(const std::vector<uint8_t> &bytes, Request r, int32_t max_per_call, int *channels) {
    Session s(bytes);
    // Set before open(), which may already fetch. On a failed open, channels is left unwritten.
    s.source.max_per_fetch = max_per_call;
    if (!s.open()) {
        const char *e = api().error();
        ADD_FAILURE() << "open failed: " << (e ? e : "(no error text)");
        return {};
    }
    if (channels) *channels = s.channels();
    std::vector<int16_t> pcm = decode_rest(s, r);
    // Closed explicitly so that live can be checked before the destructor runs.
    s.close();
    EXPECT_TRUE(s.live.empty()) << "stream records still held after close";
    return pcm;
}

std::string describe(const Asking &a) {
    std::string d = "requests ";
    if (a.requests.empty()) d += "random";
    for (size_t i = 0; i < a.requests.size(); ++i) d += (i ? "," : "") + std::to_string(a.requests[i]);
    d += a.max_fetch == 0 ? ", whole fetches" : (a.random_fetch ? ", random fetches up to " : ", fetches of ") +
                                                    std::to_string(a.max_fetch);
    if (a.block_offset) d += ", blocks at +" + std::to_string(a.block_offset);
    return d;
}

std::vector<uint8_t> decode_asking(const std::vector<uint8_t> &bytes, const Asking &a) {
    Session s(bytes);
    s.source.max_per_fetch = a.max_fetch;
    s.source.random_sizes = a.random_fetch;
    // Forces an odd, hence non-zero, state; seeds 2 and 3 therefore share one source sequence.
    s.source.random_state = a.seed | 1u;
    s.block_offset = a.block_offset;
    std::vector<uint8_t> pcm;
    if (!s.open()) return pcm;
    // At least 64 KiB even when all listed requests are smaller, since random sizes reach 65536
    // and the final check asks for 4096.
    int32_t largest = 1 << 16;
    for (int32_t r : a.requests) largest = std::max(largest, r);
    std::vector<uint8_t> buf(static_cast<size_t>(largest) + 16);
    uint32_t rng = a.seed * 2654435761u + 1u;
    for (size_t call = 0; pcm.size() < a.limit; ++call) {
        int32_t want;
        if (a.requests.empty()) {
            rng = rng * 1103515245u + 12345u;
            // The low bits of this generator repeat quickly, so they are dropped. One request in
            // four is then 1 to 16 bytes, the others 1 to 65536.
            const uint32_t r = rng >> 8;
            want = (r & 3) == 0 ? 1 + static_cast<int32_t>((r >> 2) % 16) : 1 + static_cast<int32_t>((r >> 2) % 65536);
        } else {
            want = a.requests[call % a.requests.size()];
        }
        // Moves the destination through 16 consecutive addresses, which the 16 spare bytes allow
        // for.
        uint8_t *to = buf.data() + call % 16;
        const int32_t got = s.process(to, want);
        if (got < 0 || got > want) {
            ADD_FAILURE() << "process returned " << got << " for " << want;
            break;
        }
        pcm.insert(pcm.end(), to, to + got);
        if (got < want) {
            EXPECT_EQ(s.process(buf.data(), 4096), 0) << "audio after a short return (" << describe(a) << ")";
            break;
        }
    }
    // The last call can overshoot: 5-byte requests with a limit of 98304 reach 98305, and one byte
    // is cut.
    if (pcm.size() > a.limit) pcm.resize(a.limit);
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
    // Skips the 27-byte page header and the segment table, whose length is byte 26; with one
    // segment the packet starts at 28. The first page must begin at offset 0.
    const size_t id = pg[0].offset + 27 + b[26];  // the identification packet
    const uint32_t u = static_cast<uint32_t>(rate);
    // Stored low byte first, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) b[id + 20 + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
    fix_page_crc(b, 0);
    return b;
}

// Needs a stream that starts with its identification page. The high four bits hold the exponent:
// 0xB8 gives 1 << 11 = 2048.
int blocksize_1(const std::vector<uint8_t> &b) {
    const size_t id = 27 + b[26];
    return 1 << (b[id + 28] >> 4);
}

}  // namespace plugin_host
