// The plug-in as a host loads it, fed from memory through its fetch callback.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "loader.h"
#include "orvelogg/properties.h"
#include "peer.h"

namespace bench {
namespace {

// Backed by malloc, so the memory the plug-in asks for through this callback shows up in
// heap_in_use().
void *ORV_CALL cb_alloc(uint32_t n, uintptr_t, const char *, int32_t) { return malloc(n); }
void ORV_CALL cb_free(void *p, uintptr_t, const char *, int32_t) { free(p); }

class Orvelogg final : public Peer {
public:
    bool load() {
        std::string err;
        // Entry points are resolved only after the library has loaded; if either step fails,
        // make_orvelogg() returns null.
        return plugin_.load(orv_loader::plugin_path_beside_executable(), &err) && plugin_.resolve(&api_);
    }
    bool open(const Bytes &file) override {
        source_.reset(file);
        // The plug-in gets the address of source_ as its user value, so this object must stay
        // where it is while the stream is open.
        stream_ = api_.stream_open(cb_alloc, cb_free, reinterpret_cast<uintptr_t>(&source_), MemorySource::fetch_cb,
                                   static_cast<int32_t>(file.size()));
        if (!stream_) return false;
        int32_t ch = 0;
        api_.stream_property(stream_, ORV_PROP_OUTPUT_CHANNELS, &ch, nullptr, nullptr);
        channels_ = ch;
        // A count of zero is refused, because callers divide by channels().
        return ch > 0;
    }
    long read(uint8_t *out, int bytes) override { return api_.stream_process(stream_, out, bytes); }
    void close() override {
        if (stream_) api_.stream_close(stream_);
        // Cleared so that a second close() does nothing.
        stream_ = nullptr;
    }
    int channels() const override { return channels_; }

private:
    orv_loader::Plugin plugin_;
    orv_loader::YscApi api_;
    HSTREAM stream_ = nullptr;
    MemorySource source_;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Peer> make_orvelogg() {
    auto p = std::make_unique<Orvelogg>();
    if (!p->load()) return nullptr;
    return p;
}

}  // namespace bench
