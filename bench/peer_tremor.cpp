// Tremor (libvorbisidec), the integer decoder. Its entry points carry the
// same names as libvorbisfile's, so it is loaded privately (RTLD_DEEPBIND)
// and reached through dlsym.
#include <dlfcn.h>
#include <string.h>

#include <tremor/ivorbisfile.h>

#include "peer.h"

namespace bench {
namespace {

// The four entry points Tremor uses. The pointers are valid only after load() returns true, and
// the library handle is never closed, so they stay valid from then on.
struct TremorApi {
    int (*open_callbacks)(void *, OggVorbis_File *, const char *, long, ov_callbacks);
    long (*read)(OggVorbis_File *, char *, int, int *);
    int (*clear)(OggVorbis_File *);
    vorbis_info *(*info)(OggVorbis_File *, int);

    bool load() {
        void *h = dlopen("libvorbisidec.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!h) return false;
        open_callbacks = reinterpret_cast<decltype(open_callbacks)>(dlsym(h, "ov_open_callbacks"));
        read = reinterpret_cast<decltype(read)>(dlsym(h, "ov_read"));
        clear = reinterpret_cast<decltype(clear)>(dlsym(h, "ov_clear"));
        info = reinterpret_cast<decltype(info)>(dlsym(h, "ov_info"));
        // All four are needed; one missing symbol counts as no decoder, and make_tremor() then
        // returns null.
        return open_callbacks && read && clear && info;
    }
};

class Tremor final : public Peer {
public:
    explicit Tremor(const TremorApi &api) : api_(api) {}
    bool open(const Bytes &file) override {
        source_.reset(file);
        // With no seek callback the library treats the source as unseekable and reads it front to
        // back.
        ov_callbacks cb{MemorySource::read_cb, nullptr, nullptr, nullptr};
        if (api_.open_callbacks(&source_, &vf_, nullptr, 0, cb) != 0) return false;
        open_ = true;
        channels_ = api_.info(&vf_, -1)->channels;
        return true;
    }
    long read(uint8_t *out, int bytes) override {
        for (;;) {
            int section;
            const long got = api_.read(&vf_, reinterpret_cast<char *>(out), bytes, &section);
            // A hole is a gap in the data, not the end, so the read is repeated. Zero and other
            // negative results go to the caller.
            if (got != OV_HOLE) return got;
        }
    }
    void close() override {
        if (open_) api_.clear(&vf_);
        // Guards vf_, which has no null state, against being cleared twice or without a successful
        // open.
        open_ = false;
    }
    int channels() const override { return channels_; }

private:
    TremorApi api_;
    OggVorbis_File vf_;
    bool open_ = false;
    MemorySource source_;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Peer> make_tremor() {
    TremorApi api;
    if (!api.load()) return nullptr;
    return std::make_unique<Tremor>(api);
}

}  // namespace bench
