// libvorbisfile over bytes in memory, used as a black box. It is not hardened
// against hostile streams (some setups make it divide by zero), so every use
// runs in a child process: a crash there is a failed comparison, not ours.
#include "reference_compare.h"

#if defined(ORV_TOOL_HAVE_VORBISFILE)
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <functional>

#include "memory_source.h"
#endif

namespace orvtool {

#if defined(ORV_TOOL_HAVE_VORBISFILE)

namespace {

// Interleaved float PCM of the whole stream; false on any error or hole.
bool decode(const std::vector<uint8_t> &bytes, std::vector<float> *pcm, std::string *why) {
    orv_loader::MemorySource m(bytes);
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
        const long n = ov_read_float(&vf, &planes, 4096, &link);
        if (n == 0) break;
        if (n < 0) {
            *why = "libvorbisfile reports a hole or error";
            ok = false;
            continue;
        }
        const int ch = ov_info(&vf, link)->channels;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c) pcm->push_back(planes[c][i]);
    }
    ov_clear(&vf);
    return ok;
}

// Runs `work` in a forked child and returns its text through a pipe; false
// when the child does not exit normally (*why then says how it ended).
bool isolated(const std::function<std::string()> &work, std::string *text, std::string *why) {
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe for the reference decoder";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        *why = "cannot start the reference decoder";
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        const std::string out = work();
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(3);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    text->clear();
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) break;
        text->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *why = WIFSIGNALED(status) ? "libvorbisfile crashed on it (signal " + std::to_string(WTERMSIG(status)) + ")"
                               : std::string("the reference decoder failed");
    return false;
}

int64_t frames_here(const std::vector<uint8_t> &bytes) {
    orv_loader::MemorySource m(bytes);
    const ov_callbacks cb = {orv_loader::MemorySource::read_cb, orv_loader::MemorySource::seek_cb, nullptr,
                             orv_loader::MemorySource::tell_cb};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) return -1;
    int64_t frames = 0;
    for (;;) {
        float **planes = nullptr;
        int link = 0;
        const long n = ov_read_float(&vf, &planes, 4096, &link);
        if (n == 0) break;
        if (n > 0) frames += n;
    }
    ov_clear(&vf);
    return frames;
}

std::string pcm_difference_here(const std::vector<uint8_t> &bytes, const std::vector<int16_t> &pcm, int channels) {
    std::vector<float> ref;
    std::string why;
    if (!decode(bytes, &ref, &why)) return "libvorbisfile on the copy: " + why;
    if (channels <= 0) return "no channels";
    const size_t ch = static_cast<size_t>(channels);
    if (ref.size() != pcm.size())
        return "the plug-in decodes " + std::to_string(pcm.size() / ch) + " frames of the copy, libvorbisfile " +
               std::to_string(ref.size() / ch);
    const size_t frames = pcm.size() / ch;
    std::vector<bool> taken(ch, false);
    for (size_t c = 0; c < ch; ++c) {
        bool matched = false;
        for (size_t r = 0; r < ch && !matched; ++r) {
            if (taken[r]) continue;
            size_t f = 0;
            for (; f < frames; ++f) {
                float want = ref[f * ch + r] * 32767.0f;
                want = want > 32767.0f ? 32767.0f : want < -32768.0f ? -32768.0f : want;
                const float d = static_cast<float>(pcm[f * ch + c]) - want;
                if (d > 2.0f || d < -2.0f) break;
            }
            if (f == frames) matched = taken[r] = true;
        }
        if (!matched) return "the plug-in's channel " + std::to_string(c) + " of the copy differs from libvorbisfile's";
    }
    return "";
}

ReferenceVerdict verdict_here(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy) {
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
    const float *tail = b.data() + (b.size() - a.size());
    if (!a.empty() && memcmp(a.data(), tail, a.size() * sizeof(float)) != 0) {
        v.detail = "libvorbisfile's PCM of the copy differs from the original's";
        return v;
    }
    v.identical = a.size() == b.size();
    v.ok = true;
    return v;
}

}  // namespace

bool reference_available() { return true; }

int64_t reference_frames(const std::vector<uint8_t> &bytes) {
    std::string text, why;
    if (!isolated([&] { return std::to_string(frames_here(bytes)); }, &text, &why)) return -1;
    return strtoll(text.c_str(), nullptr, 10);
}

std::string reference_pcm_difference(const std::vector<uint8_t> &bytes, const std::vector<int16_t> &pcm, int channels) {
    std::string text, why;
    if (!isolated([&] { return pcm_difference_here(bytes, pcm, channels); }, &text, &why))
        return "libvorbisfile on the copy: " + why;
    return text;
}

ReferenceVerdict reference_verdict(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy) {
    std::string text, why;
    ReferenceVerdict v;
    const bool ran = isolated(
        [&] {
            const ReferenceVerdict r = verdict_here(original, copy);
            return std::to_string(r.ok) + " " + std::to_string(r.identical) + " " + std::to_string(r.original_samples) +
                   " " + std::to_string(r.copy_samples) + "\n" + r.detail;
        },
        &text, &why);
    if (!ran) {
        v.detail = "libvorbisfile: " + why;
        return v;
    }
    int ok = 0, identical = 0;
    unsigned long long a = 0, b = 0;
    int used = 0;
    if (sscanf(text.c_str(), "%d %d %llu %llu\n%n", &ok, &identical, &a, &b, &used) < 4) {
        v.detail = "the reference decoder's answer is unreadable";
        return v;
    }
    v.ok = ok != 0;
    v.identical = identical != 0;
    v.original_samples = a;
    v.copy_samples = b;
    v.detail = text.substr(static_cast<size_t>(used));
    return v;
}

#else

bool reference_available() { return false; }
int64_t reference_frames(const std::vector<uint8_t> &) { return -1; }
ReferenceVerdict reference_verdict(const std::vector<uint8_t> &, const std::vector<uint8_t> &) {
    ReferenceVerdict v;
    v.detail = "libvorbisfile is not built into this program";
    return v;
}
std::string reference_pcm_difference(const std::vector<uint8_t> &, const std::vector<int16_t> &, int) {
    return "libvorbisfile is not built into this program";
}

#endif

}  // namespace orvtool
