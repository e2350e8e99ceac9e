// Plug-in lookup and loading, and the host callbacks of one stream.
#include "plugin_runtime.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvel32_control.h"

#ifndef ORV_TOOL_PLUGIN_RELATIVE
// Picks one plug-in file from a list of candidates, starts it, and lets streams over bytes in
// memory be opened and read through it. load() has to succeed before a Stream is built, since the
// Stream is constructed from api() and keeps a reference to the runtime, which must outlive it.
// Stream properties pass through registered_id() first, while name() and version() ask the
// provider by the fixed ids.
#define ORV_TOOL_PLUGIN_RELATIVE "../lib/orvelogg/orvelogg.ysc"
#endif

namespace orvtool {

namespace {

bool file_exists(const std::string &p) {
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

void ORV_CALL observe_host_block(void *user, uint32_t size, const char *tag, int32_t line) {
    auto *blocks = static_cast<std::vector<BlockRecord> *>(user);
    blocks->push_back(BlockRecord{"host library", tag ? tag : "", line, size});
}

}  // namespace

bool PluginRuntime::load(const std::string &explicit_path, std::string *error) {
    std::vector<std::string> tries;
    // An explicit path is the sole candidate when given, and a non-empty ORVELOGG_PLUGIN likewise,
    // so a failure there does not fall back to the default places.
    if (!explicit_path.empty()) {
        tries.push_back(explicit_path);
    } else if (const char *env = getenv("ORVELOGG_PLUGIN"); env && *env) {
        tries.push_back(env);
    } else {
        const std::string beside = orv_loader::plugin_path_beside_executable();
        tries.push_back(beside);
        const size_t slash = beside.find_last_of("/\\");
        // With beside "/opt/bin/x.ysc" and the default macro this gives
        // "/opt/bin/../lib/orvelogg/orvelogg.ysc".
        if (slash != std::string::npos) tries.push_back(beside.substr(0, slash) + "/" + ORV_TOOL_PLUGIN_RELATIVE);
    }
    // Overwritten by each failure, so the caller sees the reason for the last candidate.
    std::string last;
    for (const std::string &p : tries) {
        if (!file_exists(p)) {
            last = p + " does not exist";
            continue;
        }
        if (!plugin_.load(p, &last)) continue;
        if (!plugin_.resolve(&api_)) {
            last = p + " does not register all nine YSC functions";
            plugin_.unload();
            continue;
        }
        path_ = p;
        api_.startup();
        // Set once startup() has been called, so the destructor pairs shutdown() with it and skips
        // it after a failed load.
        started_ = true;
        return true;
    }
    if (error) *error = last;
    return false;
}

PluginRuntime::~PluginRuntime() {
    // Runs before the members are destroyed, so plugin_ still exists during the call.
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
    const int32_t v = version();
    char buf[32];
    // 304 splits into 3 and 4; %02d keeps the zero, giving "3.04" rather than "3.4".
    snprintf(buf, sizeof buf, "%d.%02d", v / 100, v % 100);
    return buf;
}

int32_t PluginRuntime::registered_id(int32_t id) const {
    const OrvPropertyInfo *info = orv_property(id);
    int32_t registered = id;
    uint32_t type = 0;
    if (info && info->name) plugin_.property(info->name, &registered, &type);
    return registered;
}

Stream::Stream(const PluginRuntime &rt, const std::vector<uint8_t> &bytes, int32_t fetch_max,
               std::vector<BlockRecord> *blocks)
    : rt_(rt), host_(rt.api()) {
    if (bytes.size() > 0x7FFFFFFFu) {
        open_error_ = "larger than 2 GiB";
        return;
    }
    host_.source.reset(bytes);
    host_.source.max_per_fetch = fetch_max;
    if (blocks) {
        host_.on_block = [blocks](const orv_loader::BlockCall &c) {
            if (!c.release) blocks->push_back(BlockRecord{"callback", c.tag ? c.tag : "", c.line, c.bytes});
        };
        // The observer is in place only during open(), whereas on_block stays in host_, so
        // `blocks` must live as long as the Stream.
        orvel32_set_alloc_observer(&observe_host_block, blocks);
    }
    host_.open();
    if (blocks) orvel32_set_alloc_observer(nullptr, nullptr);
    if (!ok()) {
        const char *why = rt.api().error();
        open_error_ = why ? why : "YSC_stream_open() failed";
    }
}

Stream::~Stream() = default;

int32_t Stream::property(int32_t id) const { return ok() ? host_.property(rt_.registered_id(id)) : 0; }

float Stream::percent_done() const {
    // The property carries a float's bit pattern in an integer, so the bits are copied, not
    // converted.
    const int32_t bits = property(ORV_PROP_PERCENT_DONE);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

uint64_t Stream::pump(int32_t chunk, const std::function<bool(uint8_t *, size_t)> &sink) {
    if (!ok()) return 0;
    const int32_t frame = channels() * 2;
    if (frame <= 0) return 0;
    // With 6 channels a frame is 12 bytes: 4096 becomes 4092, and 5 becomes 0, which the next line
    // raises to 12.
    int32_t request = chunk - chunk % frame;
    if (request < frame) request = frame;
    // The driver's destination is 16-byte aligned: which samples get the
    // block rounding follows the destination's alignment, so this gives the
    // same PCM on every target.
    orv_loader::PullPlan plan;
    plan.requests = {request};
    return host_.pull(plan, sink).bytes;
}

}  // namespace orvtool
