// libvorbisfile over bytes in memory, used as a black box. It is not hardened
// against hostile streams (some setups make it divide by zero), so every use
// runs in a child process: a crash there is a failed comparison, not ours.
// The child is this program started afresh (posix_spawn, then the worker
// entry below), not a fork: `check --jobs` runs threads, and a forked child
// of a threaded process may wait forever on a lock another thread held.
#include "reference_compare.h"

#if defined(ORV_TOOL_HAVE_VORBISFILE)
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include "memory_source.h"

// Compares decodes by sending work to a child process and reading back a line of text. The public
// functions pack their input into a request, isolated() starts the worker and carries both
// directions over a socket pair, and reference_worker_main() unpacks the request, calls the
// matching *_here function and writes the answer. Kind letters, part order and answer format are
// agreed only by the code at both ends, so they must change together. Numbers travel as raw host
// bytes, which works because both ends are the same program.
extern char **environ;
#endif

namespace orvtool {

#if defined(ORV_TOOL_HAVE_VORBISFILE)

namespace {

// Interleaved float PCM of the whole stream; false on any error or hole.
bool decode(const std::vector<uint8_t> &bytes, std::vector<float> *pcm, std::string *why) {
    orv_loader::MemorySource m(bytes);
    // The close slot is null, so ov_clear() leaves the source alone; it is a local object that
    // cleans up after itself.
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
        // Returns frames per channel, 0 at the end of the stream and a negative value for a hole
        // or error.
        const long n = ov_read_float(&vf, &planes, 4096, &link);
        if (n == 0) break;
        if (n < 0) {
            *why = "libvorbisfile reports a hole or error";
            // Reading goes on after a hole, but the result stays false whatever follows.
            ok = false;
            continue;
        }
        // Chained links may differ in channel count, so it is asked for the link this block came
        // from.
        const int ch = ov_info(&vf, link)->channels;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c) pcm->push_back(planes[c][i]);
    }
    ov_clear(&vf);
    return ok;
}

// The request a worker reads from its standard input: a kind letter, then
// length-prefixed parts; the answer is the text it writes back.
void put_part(std::string *req, const void *data, size_t n) {
    // A fixed 8-byte length comes first, so "abc" takes 11 bytes and a part may hold any byte
    // values.
    const uint64_t len = n;
    req->append(reinterpret_cast<const char *>(&len), sizeof len);
    req->append(static_cast<const char *>(data), n);
}

// Needs *at to be no larger than req.size(), otherwise the subtraction wraps. Comparing len with
// what remains, instead of adding it to *at, keeps a huge length from overflowing. After a failure
// *at may already be past the length, so callers give up on the whole request.
bool take_part(const std::string &req, size_t *at, std::string *part) {
    uint64_t len = 0;
    if (req.size() - *at < sizeof len) return false;
    memcpy(&len, req.data() + *at, sizeof len);
    *at += sizeof len;
    if (req.size() - *at < len) return false;
    part->assign(req, *at, static_cast<size_t>(len));
    *at += static_cast<size_t>(len);
    return true;
}

// Runs the request in a worker process and returns its text; false when the
// worker does not exit normally (*why then says how it ended).
bool isolated(const std::string &request, std::string *text, std::string *why) {
    int sv[2];
    // Close-on-exec keeps both ends out of workers that other threads spawn meanwhile; a stray
    // copy of sv[1] would delay the end of file the read loop below waits for. The dup2 copies on
    // descriptors 0 and 1 do not inherit the flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        *why = "no channel to the reference decoder";
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    // Names the running executable itself, so the worker has the same request format as this
    // process.
    char exe[] = "/proc/self/exe";
    std::string arg = kReferenceWorkerArg;
    char *args[] = {exe, &arg[0], nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, exe, &fa, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's own copy must go, or read() below would never see the end after the worker
    // exits.
    close(sv[1]);
    if (spawned != 0) {
        close(sv[0]);
        *why = "cannot start the reference decoder";
        return false;
    }
    // MSG_NOSIGNAL: a worker that dies early must not take this process with it.
    for (size_t done = 0; done < request.size();) {
        // The whole request is sent before anything is read. That cannot deadlock because the
        // worker reads to the end of its input before it writes its answer.
        const ssize_t n = send(sv[0], request.data() + done, request.size() - done, MSG_NOSIGNAL);
        // A failed send is not reported here; the worker's exit status below decides the outcome.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closes only the sending direction: the worker sees the end of its input, and the answer can
    // still come back.
    shutdown(sv[0], SHUT_WR);
    text->clear();
    char buf[4096];
    for (ssize_t n; (n = read(sv[0], buf, sizeof buf)) != 0;) {
        if (n < 0) break;
        text->append(buf, static_cast<size_t>(n));
    }
    close(sv[0]);
    int status = 0;
    // Tried again when a signal interrupts the wait, so that status is filled in before it is
    // examined.
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *why = WIFSIGNALED(status) ? "libvorbisfile crashed on it (signal " + std::to_string(WTERMSIG(status)) + ")"
                               : std::string("the reference decoder failed");
    return false;
}

// Unlike decode(), holes and errors are passed over here: the count is of the frames that were
// delivered, and -1 is kept for a file that does not open.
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
    // Compares interleaved sample counts, so a difference in frames or in channel count ends up
    // here before any sample is indexed.
    if (ref.size() != pcm.size())
        return "the plug-in decodes " + std::to_string(pcm.size() / ch) + " frames of the copy, libvorbisfile " +
               std::to_string(ref.size() / ch);
    const size_t frames = pcm.size() / ch;
    // Each reference channel can be claimed once, so two plug-in channels with the same content
    // need two matching reference channels. The first free match is taken.
    std::vector<bool> taken(ch, false);
    for (size_t c = 0; c < ch; ++c) {
        bool matched = false;
        for (size_t r = 0; r < ch && !matched; ++r) {
            if (taken[r]) continue;
            size_t f = 0;
            for (; f < frames; ++f) {
                // Scales to 16-bit steps and clamps: 0.5 becomes 16383.5, so a plug-in sample of
                // 16385 passes (1.5 away) and 16386 fails (2.5 away); 1.2 would be 39320.4 and is
                // held at 32767.
                float want = ref[f * ch + r] * 32767.0f;
                want = want > 32767.0f ? 32767.0f : want < -32768.0f ? -32768.0f : want;
                const float d = static_cast<float>(pcm[f * ch + c]) - want;
                if (d > 2.0f || d < -2.0f) break;
            }
            // Reached without a break only if all frames agreed; with zero frames the first free
            // channel matches at once.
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
    // The originals are compared with the end of the copy: with 1000 samples against 1400,
    // comparison starts at the copy's sample 400. The size check above keeps this subtraction from
    // wrapping.
    const float *tail = b.data() + (b.size() - a.size());
    // Bit-exact, since one library decoded both sides; the empty test avoids handing memcmp a null
    // pointer.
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

// Returns the process exit code: 0 after a full answer, 3 for a malformed request or failed I/O.
// isolated() accepts only 0.
int reference_worker_main() {
    std::string req;
    char buf[65536];
    for (ssize_t n; (n = read(0, buf, sizeof buf)) != 0;) {
        if (n < 0) return 3;
        req.append(buf, static_cast<size_t>(n));
    }
    // Skips the kind letter; the empty check below runs before any part is taken.
    size_t at = 1;
    std::string a, b, c, out;
    if (req.empty()) return 3;
    const auto bytes_of = [](const std::string &part) { return std::vector<uint8_t>(part.begin(), part.end()); };
    switch (req[0]) {
    case 'F':
        if (!take_part(req, &at, &a)) return 3;
        out = std::to_string(frames_here(bytes_of(a)));
        break;
    case 'P': {
        int32_t channels = 0;
        if (!take_part(req, &at, &a) || !take_part(req, &at, &b) || b.size() != sizeof channels ||
            !take_part(req, &at, &c) || c.size() % 2 != 0)
            return 3;
        memcpy(&channels, b.data(), sizeof channels);
        std::vector<int16_t> pcm(c.size() / 2);
        // Copied instead of cast, because the bytes inside a string need not be aligned for
        // int16_t.
        if (!pcm.empty()) memcpy(pcm.data(), c.data(), c.size());
        out = pcm_difference_here(bytes_of(a), pcm, channels);
        break;
    }
    case 'V': {
        if (!take_part(req, &at, &a) || !take_part(req, &at, &b)) return 3;
        const ReferenceVerdict r = verdict_here(bytes_of(a), bytes_of(b));
        // The detail goes last, after the newline, because it is free text with spaces in it.
        out = std::to_string(r.ok) + " " + std::to_string(r.identical) + " " + std::to_string(r.original_samples) +
              " " + std::to_string(r.copy_samples) + "\n" + r.detail;
        break;
    }
    default:
        return 3;
    }
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = write(1, out.data() + done, out.size() - done);
        if (n <= 0) return 3;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int64_t reference_frames(const std::vector<uint8_t> &bytes) {
    std::string req = "F", text, why;
    put_part(&req, bytes.data(), bytes.size());
    // A crashed worker and a file that cannot be opened both come back as -1.
    if (!isolated(req, &text, &why)) return -1;
    return strtoll(text.c_str(), nullptr, 10);
}

std::string reference_pcm_difference(const std::vector<uint8_t> &bytes, const std::vector<int16_t> &pcm, int channels) {
    std::string req = "P", text, why;
    // Fixed at 32 bits because the worker rejects a channel part of any other size.
    const int32_t ch = channels;
    put_part(&req, bytes.data(), bytes.size());
    put_part(&req, &ch, sizeof ch);
    put_part(&req, pcm.data(), pcm.size() * sizeof(int16_t));
    if (!isolated(req, &text, &why)) return "libvorbisfile on the copy: " + why;
    // An empty answer from a worker that exited normally means the PCM agrees.
    return text;
}

ReferenceVerdict reference_verdict(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy) {
    std::string req = "V", text, why;
    put_part(&req, original.data(), original.size());
    put_part(&req, copy.data(), copy.size());
    ReferenceVerdict v;
    const bool ran = isolated(req, &text, &why);
    if (!ran) {
        v.detail = "libvorbisfile: " + why;
        return v;
    }
    int ok = 0, identical = 0;
    unsigned long long a = 0, b = 0;
    int used = 0;
    // %n is not counted in the result, so 4 means all fields were read. For "1 1 88200 88200\n"
    // used becomes 16, the length of the text, and the detail is empty.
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
// The same code a real worker gives for a request it cannot handle.
int reference_worker_main() { return 3; }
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
