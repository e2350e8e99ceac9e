// The tool as a host: the plug-in loaded once through the loader, and one
// open stream over bytes in memory through the shared host driver.
#ifndef ORVELOGG_TOOL_PLUGIN_RUNTIME_H
#define ORVELOGG_TOOL_PLUGIN_RUNTIME_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "loader.h"
#include "plugin_driver.h"
#include "orvelogg/host_abi.h"
#include "orvelogg/properties.h"

namespace orvtool {

class PluginRuntime {
public:
    // Tries `explicit_path`, then $ORVELOGG_PLUGIN, then beside the executable,
    // then ../lib/orvelogg/ relative to it (the installed layout).
    bool load(const std::string &explicit_path, std::string *error);
    ~PluginRuntime();

    const orv_loader::YscApi &api() const { return api_; }
    const std::string &path() const { return path_; }
    std::string name() const;
    int32_t version() const;             // e.g. 304
    std::string version_text() const;    // e.g. "3.04"
    // The id the plug-in registered under the name properties.h gives `id`
    // (ids are looked up by name, as a host should).
    int32_t registered_id(int32_t id) const;

private:
    orv_loader::Plugin plugin_;
    orv_loader::YscApi api_;
    std::string path_;
    bool started_ = false;
};

// One block a stream took, through the host's callback or the host library.
struct BlockRecord {
    std::string via;  // "callback" or "host library"
    std::string tag;
    int32_t line = 0;
    uint32_t bytes = 0;
};

class Stream {
public:
    // fetch_max > 0 caps every fetch after the open's first one.
    Stream(const PluginRuntime &rt, const std::vector<uint8_t> &bytes, int32_t fetch_max = 0,
           std::vector<BlockRecord> *blocks = nullptr);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    bool ok() const { return host_.stream != nullptr; }
    const std::string &open_error() const { return open_error_; }
    // One of properties.h's ORV_PROP_* stream properties.
    int32_t property(int32_t id) const;
    float percent_done() const;
    int32_t channels() const { return property(ORV_PROP_OUTPUT_CHANNELS); }
    int32_t rate() const { return property(ORV_PROP_OUTPUT_SAMPLE_RATE); }
    int32_t seek(int32_t offset) { return host_.seek(offset); }

    // Pulls PCM in requests of about `chunk` bytes (whole sample frames) into a
    // 16-byte aligned buffer until a call delivers nothing; `sink` gets every
    // piece (and may change it in place) and stops the run by returning false. Returns the bytes delivered.
    uint64_t pump(int32_t chunk, const std::function<bool(uint8_t *, size_t)> &sink);

private:
    const PluginRuntime &rt_;
    orv_loader::HostStream host_;
    std::string open_error_;
};

}  // namespace orvtool

#endif
