// The plug-in as a host loads it, fed from memory through the shared host driver.
#include <memory>
#include <string>

#include "loader.h"
#include "orvelogg/properties.h"
#include "peer.h"
#include "plugin_driver.h"

namespace bench {
namespace {

// Runs the plug-in through the host driver behind the Peer interface. load must succeed first,
// since it creates host_, which open, read and close use unchecked. open then points the driver at
// the file and asks for the channel count, failing if that is not positive.
class Orvelogg final : public Peer {
public:
    bool load() {
        std::string err;
        if (!plugin_.load(orv_loader::plugin_path_beside_executable(), &err) || !plugin_.resolve(&api_)) return false;
        host_ = std::make_unique<orv_loader::HostStream>(api_);
        host_->track_blocks = false;
        return true;
    }
    bool open(const Bytes &file) override {
        host_->source.reset(file);
        if (!host_->open()) return false;
        channels_ = host_->property(ORV_PROP_OUTPUT_CHANNELS);
        return channels_ > 0;
    }
    long read(uint8_t *out, int bytes) override { return host_->process(out, bytes); }
    void close() override { host_->close(); }
    int channels() const override { return channels_; }

private:
    // Declared before host_ and so destroyed after it: the driver goes while the plug-in object
    // still exists.
    orv_loader::Plugin plugin_;
    orv_loader::YscApi api_;
    std::unique_ptr<orv_loader::HostStream> host_;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Peer> make_orvelogg() {
    auto p = std::make_unique<Orvelogg>();
    if (!p->load()) return nullptr;
    return p;
}

}  // namespace bench
