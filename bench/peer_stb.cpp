// stb_vorbis from Debian's libstb, over the file in memory; 16-bit
// interleaved output.
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "peer.h"

namespace bench {
namespace {

// Decodes straight from the caller's bytes: the library keeps a pointer into file, which must stay
// alive and unchanged until close().
class Stb final : public Peer {
public:
    bool open(const Bytes &file) override {
        int err = 0;
        v_ = stb_vorbis_open_memory(file.data(), static_cast<int>(file.size()), &err, nullptr);
        if (!v_) return false;
        channels_ = stb_vorbis_get_info(v_).channels;
        return true;
    }
    long read(uint8_t *out, int bytes) override {
        // The library takes its limit in shorts and returns frames per channel: 4096 bytes allow
        // 2048 shorts, or 1024 stereo frames, which the return line turns back into 4096 bytes.
        const int frames = stb_vorbis_get_samples_short_interleaved(v_, channels_, reinterpret_cast<short *>(out),
                                                                    bytes / 2);
        return static_cast<long>(frames) * channels_ * 2;
    }
    void close() override {
        if (v_) stb_vorbis_close(v_);
        v_ = nullptr;
    }
    int channels() const override { return channels_; }

private:
    stb_vorbis *v_ = nullptr;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Peer> make_stb() { return std::make_unique<Stb>(); }

}  // namespace bench
