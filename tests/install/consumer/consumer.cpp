// Loads the installed plug-in through the installed loader, opens a stream
// and prints what it reports: "NAME VERSION CHANNELS RATE".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <orvelogg/error_texts.h>
#include <orvelogg/loader.h>
#include <orvelogg/properties.h>

#ifndef CONSUMER_PLUGIN
#define CONSUMER_PLUGIN ""
#endif

namespace {
// Holds the whole input file; main fills it before opening the stream, and host_fetch serves every
// read from it.
std::vector<unsigned char> g_bytes;
// A zero-byte request still asks malloc for one byte, since malloc(0) may return null and look
// like a failure.
void *ORV_CALL host_alloc(uint32_t n, uintptr_t, const char *, int32_t) { return malloc(n ? n : 1); }
void ORV_CALL host_free(void *p, uintptr_t, const char *, int32_t) { free(p); }
// A non-negative offset moves the read position first; a negative one continues where the last
// call stopped. The position is static, so two streams open at once would disturb each other.
int32_t ORV_CALL host_fetch(uintptr_t, void *dest, int32_t bytes, int32_t offset) {
    static size_t pos = 0;
    if (!dest || bytes <= 0) return 0;
    // Clamping to the end keeps the subtraction below from wrapping: with 10 bytes loaded, offset
    // 12 gives position 10 and a return of 0.
    if (offset >= 0) pos = static_cast<size_t>(offset) < g_bytes.size() ? static_cast<size_t>(offset) : g_bytes.size();
    size_t n = g_bytes.size() - pos;
    if (n > static_cast<size_t>(bytes)) n = static_cast<size_t>(bytes);
    memcpy(dest, g_bytes.data() + pos, n);
    pos += n;
    return static_cast<int32_t>(n);
}
}  // namespace

// The exit code names the failed step: 2 missing argument, 3 unopened input, 4 plug-in load or
// resolve, 5 stream open.
int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const std::string plugin = argc > 2 ? argv[2] : CONSUMER_PLUGIN;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 3;
    for (int c; (c = fgetc(f)) != EOF;) g_bytes.push_back(static_cast<unsigned char>(c));
    fclose(f);
    orv_loader::Plugin p;
    orv_loader::YscApi api;
    std::string err;
    if (!p.load(plugin, &err) || !p.resolve(&api)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 4;
    }
    void *name[1] = {nullptr};
    int64_t version = 0;
    api.provider_property(-100, name, nullptr, nullptr);
    api.provider_property(-101, &version, nullptr, nullptr);
    HSTREAM s = api.stream_open(host_alloc, host_free, 0, host_fetch, static_cast<int32_t>(g_bytes.size()));
    if (!s) {
        const char *why = api.error();
        // The decoder-open message is shortened to a fixed word; other texts pass through, and
        // null prints as a question mark.
        fprintf(stderr, "%s\n", why && strcmp(why, ORV_MSG_OPEN_DECODER) == 0 ? "refused" : why ? why : "?");
        return 5;
    }
    int32_t channels = 0, rate = 0, id = 11;
    uint32_t type = 0;
    // The result is ignored, so an id left untouched by the lookup stays 11 for the query below.
    p.property("Output channels", &id, &type);
    api.stream_property(s, id, &channels, nullptr, nullptr);
    api.stream_property(s, ORV_PROP_OUTPUT_SAMPLE_RATE, &rate, nullptr, nullptr);
    printf("%s %d %d %d\n", static_cast<const char *>(name[0]), static_cast<int>(version & 0xFFFFFFFF), channels, rate);
    api.stream_close(s);
    return 0;
}
