// libvorbisfile, the reference decoder, reading from memory; 16-bit output
// through ov_read.
#include <string.h>

#include <vorbis/vorbisfile.h>

#include "peer.h"

namespace bench {
namespace {

// Decodes a Vorbis file held in memory through one OggVorbis_File; open() must succeed before
// read(), and close() releases the decoder state.
class Vorbisfile final : public Peer {
public:
    bool open(const Bytes &file) override {
        source_.reset(file);
        // With no seek callback the library reads forward only, and with no close callback
        // ov_clear leaves source_ alone.
        ov_callbacks cb{MemorySource::read_cb, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&source_, &vf_, nullptr, 0, cb) != 0) return false;
        open_ = true;
        channels_ = ov_info(&vf_, -1)->channels;
        return true;
    }
    long read(uint8_t *out, int bytes) override {
        for (;;) {
            int section;
            const long got = ov_read(&vf_, reinterpret_cast<char *>(out), bytes, 0, 2, 1, &section);
            // OV_HOLE reports a gap in the data, not the end, so reading goes on; 0 at the end and
            // other errors reach the caller.
            if (got != OV_HOLE) return got;
        }
    }
    void close() override {
        if (open_) ov_clear(&vf_);
        open_ = false;
    }
    int channels() const override { return channels_; }

private:
    OggVorbis_File vf_;
    bool open_ = false;
    MemorySource source_;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Peer> make_vorbisfile() { return std::make_unique<Vorbisfile>(); }

}  // namespace bench
