// Plug-in lookup and loading, and the host callbacks of one stream.
#include "plugin_runtime.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvel32_control.h"

#ifndef ORV_TOOL_PLUGIN_RELATIVE
// Taken relative to the directory of the path beside the executable, not to the working directory.
#define ORV_TOOL_PLUGIN_RELATIVE "../lib/orvelogg/orvelogg.ysc"
#endif

namespace orvtool {

namespace {

// Tests by opening for reading, so a file that may not be read counts as absent.
bool file_exists(const std::string &p) {
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

// user is the vector that the Stream constructor registered. The tag is copied into a string, with
// a null tag stored as empty.
void ORV_CALL observe_host_block(void *user, uint32_t size, const char *tag, int32_t line) {
    auto *blocks = static_cast<std::vector<BlockRecord> *>(user);
    blocks->push_back(BlockRecord{"host library", tag ? tag : "", line, size});
}

}  // namespace

// An explicit path or a non-empty ORVELOGG_PLUGIN is the sole candidate; the two default places
// are tried when neither is given. With several candidates, *error describes the last failure.
bool PluginRuntime::load(const std::string &explicit_path, std::string *error) {
    std::vector<std::string> tries;
    if (!explicit_path.empty()) {
        tries.push_back(explicit_path);
    } else if (const char *env = getenv("ORVELOGG_PLUGIN"); env && *env) {
        tries.push_back(env);
    } else {
        const std::string beside = orv_loader::plugin_path_beside_executable();
        tries.push_back(beside);
        const size_t slash = beside.find_last_of("/\\");
        // For a path in /usr/bin this gives /usr/bin/../lib/orvelogg/orvelogg.ysc.
        if (slash != std::string::npos) tries.push_back(beside.substr(0, slash) + "/" + ORV_TOOL_PLUGIN_RELATIVE);
    }
    std::string last;
    for (const std::string &p : tries) {
        if (!file_exists(p)) {
            last = p + " does not exist";
            continue;
        }
        if (!plugin_.load(p, &last)) continue;
        if (!plugin_.resolve(&api_)) {
            last = p + " does not register all nine YSC functions";
            // The file did load, so it has to be unloaded before plugin_ is used for the next
            // candidate.
            plugin_.unload();
            continue;
        }
        path_ = p;
        // Called once the functions are resolved; started_ then makes the destructor call the
        // matching shutdown.
        api_.startup();
        started_ = true;
        return true;
    }
    if (error) *error = last;
    return false;
}

PluginRuntime::~PluginRuntime() {
    // The destructor body runs before the members are destroyed, so shutdown() is called while
    // plugin_ still exists.
    if (started_) api_.shutdown();
}

std::string PluginRuntime::name() const {
    const char *text = nullptr;
    void *out[1] = {nullptr};  // text properties write a pointer
    if (api_.provider_property && api_.provider_property(ORV_PROP_NAME, out, nullptr, nullptr)) text = static_cast<const char *>(out[0]);
    return text ? text : "";
}

int32_t PluginRuntime::version() const {
    int64_t out = 0;  // room for a pointer-sized write, read as 32 bits
    int32_t v = 0;
    if (api_.provider_property && api_.provider_property(ORV_PROP_VERSION, &out, nullptr, nullptr)) memcpy(&v, &out, sizeof v);
    return v;
}

std::string PluginRuntime::version_text() const {
    // 304 gives 304 / 100 = 3 and 304 % 100 = 4, printed as "3.04". A failed query gives version 0
    // and so "0.00".
    const int32_t v = version();
    char buf[32];
    snprintf(buf, sizeof buf, "%d.%02d", v / 100, v % 100);
    return buf;
}

int32_t PluginRuntime::registered_id(int32_t id) const {
    const OrvPropertyInfo *info = orv_property(id);
    // Starts as the given id, which is the result when properties.h has no name for it.
    int32_t registered = id;
    uint32_t type = 0;
    if (info && info->name) plugin_.property(info->name, &registered, &type);
    return registered;
}

Stream::Stream(const PluginRuntime &rt, const std::vector<uint8_t> &bytes, int32_t fetch_max,
               std::vector<BlockRecord> *blocks)
    : rt_(rt), source_(bytes), blocks_(blocks) {
    // Set before the open, because the plug-in may call fetch_cb from inside stream_open().
    source_.max_per_fetch = fetch_max;
    // The size is passed to the plug-in as int32_t. handle_ stays null here, so ok() is false and
    // the other methods that test it return zero.
    if (bytes.size() > 0x7FFFFFFFu) {
        open_error_ = "larger than 2 GiB";
        return;
    }
    // The observer is registered without a stream handle, so it is set just around the open and
    // removed again. Blocks taken through alloc_cb are recorded after the open as well.
    if (blocks_) orvel32_set_alloc_observer(&observe_host_block, blocks_);
    // The object's own address is the callbacks' user value, so it must not move while the stream
    // is open; copying is deleted for that reason.
    handle_ = rt.api().stream_open(&alloc_cb, &free_cb, reinterpret_cast<uintptr_t>(this), &fetch_cb,
                                   static_cast<int32_t>(bytes.size()));
    if (blocks_) orvel32_set_alloc_observer(nullptr, nullptr);
    if (!handle_) {
        const char *why = rt.api().error();
        open_error_ = why ? why : "YSC_stream_open() failed";
    }
}

Stream::~Stream() {
    // Goes through rt_, a reference, so the PluginRuntime has to outlive its streams.
    if (handle_) rt_.api().stream_close(handle_);
}

int32_t Stream::property(int32_t id) const {
    int32_t v = 0;
    if (handle_) rt_.api().stream_property(handle_, rt_.registered_id(id), &v, nullptr, nullptr);
    return v;
}

float Stream::percent_done() const {
    // The property delivers a float's bits in an int32_t, so they are copied, not converted:
    // 0x42C80000 becomes 100.0.
    const int32_t bits = property(ORV_PROP_PERCENT_DONE);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

uint64_t Stream::pump(int32_t chunk, const std::function<bool(uint8_t *, size_t)> &sink) {
    if (!handle_) return 0;
    const int32_t frame = channels() * 2;
    if (frame <= 0) return 0;
    // Rounds down to whole 16-bit frames, but to no less than one. For stereo, 4097 becomes 4096
    // and 3 becomes 4.
    int32_t request = chunk - chunk % frame;
    if (request < frame) request = frame;
    // Which samples get the block rounding follows the destination's
    // alignment; a 16-byte aligned buffer gives the same PCM on every target.
    std::vector<uint8_t> storage(static_cast<size_t>(request) + 16);
    // Skips to the next multiple of 16: an address ending in 8 moves by 8, one ending in 0 stays.
    // The 16 spare bytes cover the largest move, 15.
    uint8_t *const buf = storage.data() + ((16u - (reinterpret_cast<uintptr_t>(storage.data()) & 15u)) & 15u);
    uint64_t total = 0;
    for (;;) {
        const int32_t got = rt_.api().stream_process(handle_, buf, request);
        if (got <= 0) break;
        // Counted before the sink runs, so a piece on which the sink stops is part of the total.
        // Zero and negative results both end the loop, and the return value does not tell them
        // apart.
        total += static_cast<uint64_t>(got);
        if (!sink(buf, static_cast<size_t>(got))) break;
    }
    return total;
}

void *ORV_CALL Stream::alloc_cb(uint32_t bytes, uintptr_t user, const char *tag, int32_t line) {
    Stream *s = reinterpret_cast<Stream *>(user);
    if (s->blocks_) s->blocks_->push_back(BlockRecord{"callback", tag ? tag : "", line, bytes});
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    return malloc(bytes ? bytes : 1);
}

void ORV_CALL Stream::free_cb(void *block, uintptr_t, const char *, int32_t) { free(block); }

int32_t ORV_CALL Stream::fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    return reinterpret_cast<Stream *>(user)->source_.fetch(dest, bytes, offset);
}

}  // namespace orvtool
