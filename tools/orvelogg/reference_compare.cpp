// libvorbisfile over bytes in memory, used as a black box.
#include "reference_compare.h"

#if defined(ORV_TOOL_HAVE_VORBISFILE)
#include <string.h>
#include <vorbis/vorbisfile.h>

#include "memory_source.h"
#endif

namespace orvtool {

#if defined(ORV_TOOL_HAVE_VORBISFILE)

namespace {

// Interleaved float PCM of the whole stream; false on any error or hole.
bool decode(const std::vector<uint8_t> &bytes, std::vector<float> *pcm, std::string *why) {
    orv_loader::MemorySource m(bytes);
    // The close callback is null because m is a local variable here and nothing has to be closed.
    const ov_callbacks cb = {orv_loader::MemorySource::read_cb, orv_loader::MemorySource::seek_cb, nullptr,
                             orv_loader::MemorySource::tell_cb};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) {
        *why = "libvorbisfile cannot open it";
        return false;
    }
    bool ok = true;
    for (;;) {
        float **planes = nullptr;
        int link = 0;
        // n counts samples per channel, at most 4096, while planes points to one array per channel
        // owned by the library.
        const long n = ov_read_float(&vf, &planes, 4096, &link);
        if (n == 0) break;
        if (n < 0) {
            *why = "libvorbisfile reports a hole or error";
            ok = false;
            continue;
        }
        // Asked again for each block, because the links of a chained file may differ in channel
        // count. Stereo is stored as left 0, right 0, left 1, right 1.
        const int ch = ov_info(&vf, link)->channels;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c) pcm->push_back(planes[c][i]);
    }
    ov_clear(&vf);
    return ok;
}

}  // namespace

bool reference_available() { return true; }

// Decodes both files completely into memory. ok is set at the very end, so each early return
// leaves it false with the reason in detail.
ReferenceVerdict reference_verdict(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy) {
    ReferenceVerdict v;
    std::vector<float> a, b;
    std::string why;
    if (!decode(original, &a, &why)) {
        v.detail = "libvorbisfile on the original: " + why;
        return v;
    }
    if (!decode(copy, &b, &why)) {
        v.detail = "libvorbisfile on the copy: " + why;
        return v;
    }
    v.original_samples = a.size();
    v.copy_samples = b.size();
    if (a.size() > b.size()) {
        v.detail = "libvorbisfile decodes fewer samples from the copy (" + std::to_string(b.size()) + ") than from the original (" +
                   std::to_string(a.size()) + ")";
        return v;
    }
    // Aligns the ends: with 6 samples in the original and 10 in the copy, the comparison starts at
    // the copy's sample 4. With equal sizes it starts at 0 and covers everything.
    const float *tail = b.data() + (b.size() - a.size());
    // Compares the floats bit for bit, without a tolerance.
    if (!a.empty() && memcmp(a.data(), tail, a.size() * sizeof(float)) != 0) {
        v.detail = "libvorbisfile's PCM of the copy differs from the original's";
        return v;
    }
    v.identical = a.size() == b.size();
    v.ok = true;
    return v;
}

#else

bool reference_available() { return false; }
// Leaves ok false, so a caller that does not ask reference_available() first cannot take this for
// a match.
ReferenceVerdict reference_verdict(const std::vector<uint8_t> &, const std::vector<uint8_t> &) {
    ReferenceVerdict v;
    v.detail = "libvorbisfile is not built into this program";
    return v;
}

#endif

}  // namespace orvtool
