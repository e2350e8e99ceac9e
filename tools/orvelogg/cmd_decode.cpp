// orvelogg decode: PCM through the plug-in into WAV or raw files, pipes included.
#include <stdio.h>

#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "file_io.h"
#include "plugin_runtime.h"
#include "stream_analysis.h"
#include "wav_writer.h"

namespace orvtool {

namespace {

// Turns each input stream into one WAV or raw PCM output and reduces the results to one exit code.
// run_decode settles the destination of each input and hands it to decode_one, which reads the
// whole input, opens a Stream on it, then an Output, and pumps PCM from one to the other. The WAV
// header goes out first, so its sizes must be known early or patched later: a seekable output has
// them rewritten at the end, a pipe gets them from a counting pass beforehand.
std::string default_output(const std::string &in, bool raw) {
    if (in == "-") return "-";
    const size_t slash = in.find_last_of("/\\");
    const size_t dot = in.find_last_of('.');
    // A dot before the last slash belongs to a directory, so dir.v1/song becomes dir.v1/song.wav
    // and not dir.wav.
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? in.substr(0, dot) : in;
    return stem + (raw ? ".raw" : ".wav");
}

std::string base_name(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The reason a refused stream will not open, as the tool finds it.
std::string refusal(const std::vector<uint8_t> &bytes) {
    const Analysis a = analyse(bytes, false);
    // Problems of kind chained-change are not taken as the reason for a refusal; if nothing else
    // was found, the general message below is returned.
    for (const Problem &p : a.problems)
        if (p.kind != "chained-change") return p.message + "\n  fix: " + p.fix;
    return "the plug-in refuses the stream (invalid setup header or an unsupported feature)\n"
           "  see: orvelogg check FILE";
}

class Progress {
public:
    Progress(bool on, const std::string &name) : on_(on), name_(name) {}
    void update(float percent) {
        if (!on_) return;
        // Redraws only when the tenth of a percent changes: 12.34 and 12.38 both give 123, so the
        // second call prints nothing.
        const int tenth = static_cast<int>(percent * 10.0f);
        if (tenth == last_) return;
        last_ = tenth;
        fprintf(stderr, "\r%5.1f%%  %s", static_cast<double>(percent), name_.c_str());
        fflush(stderr);
    }
    void done() {
        // The number takes five columns, the percent sign one and the gap two, hence 8 blanks more
        // than the name. last_ is still -1 if nothing was drawn, and then there is nothing to
        // erase.
        if (on_ && last_ >= 0) fprintf(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 8, "");
    }

private:
    bool on_;
    std::string name_;
    int last_ = -1;
};

int decode_one(const std::string &in, const std::string &out_path, const DecodeOptions &o, const PluginRuntime &rt) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_input(in, &bytes, &err)) {
        fprintf(stderr, "orvelogg decode: %s\n", err.c_str());
        return EXIT_INPUT;
    }
    // The limit is the largest signed 32-bit value. read_input stops soon after passing it, so an
    // oversized input still arrives here with a size above the limit.
    if (bytes.size() > 0x7FFFFFFFu) {
        fprintf(stderr, "orvelogg decode: %s is larger than 2 GiB; the plug-in takes 32-bit sizes\n", in.c_str());
        return EXIT_INPUT;
    }
    if (out_path != "-" && path_exists(out_path) && !o.force) {
        fprintf(stderr, "orvelogg decode: %s exists; use -f to overwrite it\n", out_path.c_str());
        return EXIT_EXISTS;
    }
    Stream s(rt, bytes, o.fetch_max);
    if (!s.ok()) {
        fprintf(stderr, "orvelogg decode: %s: refused by the plug-in (%s): %s\n", in.c_str(), s.open_error().c_str(),
                refusal(bytes).c_str());
        return EXIT_REFUSED;
    }
    const int channels = s.channels();
    const int rate = s.rate();
    const int bit_rate = s.property(ORV_PROP_INPUT_BIT_RATE);
    // A negative value means no seek was asked for; 0 is still passed on.
    if (o.seek >= 0) s.seek(static_cast<int32_t>(o.seek));

    // Opening truncates an existing file, so it waits until the stream has been accepted: a
    // refused input leaves the old file as it was, even with -f.
    Output out;
    if (!out.open(out_path, &err)) {
        fprintf(stderr, "orvelogg decode: %s\n", err.c_str());
        return EXIT_WRITE;
    }
    const std::vector<int> order = o.raw ? std::vector<int>() : wav_channel_order(channels);
    uint64_t announced = 0;
    if (!o.raw) {
        if (!out.seekable()) {
            // A pipe cannot be rewound to fill in the sizes: a counting pass
            // over the same bytes gives them first (decoding is deterministic).
            Stream count(rt, bytes, o.fetch_max);
            // The counting pass must start where the real one does, or the announced size would
            // cover different PCM.
            if (o.seek >= 0) count.seek(static_cast<int32_t>(o.seek));
            announced = count.pump(o.chunk, [](uint8_t *, size_t) { return true; });
        }
        // For a seekable output announced is still 0 here, and the header written below only
        // reserves the space that rewrite_start fills in later.
        if (!wav_fits(announced)) {
            fprintf(stderr, "orvelogg decode: %s: the PCM exceeds the 4 GiB WAV limit; use --raw\n", in.c_str());
            out.discard();
            return EXIT_WRITE;
        }
        const std::vector<uint8_t> h = wav_header(channels, rate, announced);
        out.write(h.data(), h.size());
    }
    Progress progress(!o.quiet && stderr_is_terminal(), in);
    bool too_big = false;
    uint64_t written = 0;
    s.pump(o.chunk, [&](uint8_t *p, size_t n) {
        reorder_frames(p, n, order);  // in the pump's own buffer
        // A pipe gets no more than its header promised: with 1000 bytes announced and 960 written,
        // a block of 100 is cut to 40.
        if (!o.raw && !out.seekable() && written + n > announced) n = static_cast<size_t>(announced - written);
        written += n;
        if (!o.raw && !wav_fits(written)) {
            too_big = true;
            return false;
        }
        progress.update(s.percent_done());
        return out.write(p, n);
    });
    progress.done();
    if (too_big) {
        fprintf(stderr, "orvelogg decode: %s: the PCM exceeds the 4 GiB WAV limit; use --raw\n", in.c_str());
        out.discard();
        return EXIT_WRITE;
    }
    if (!o.raw) {
        // Pad a short second pass so the sizes announced to the pipe hold.
        static const uint8_t zero[64] = {};
        // With 1000 announced and 900 written this adds 64 and then 36 bytes. For a seekable
        // output announced is 0 and nothing is added. written advances even when a write fails, so
        // the loop ends and close() reports the failure.
        while (written < announced) {
            const size_t n = announced - written < sizeof zero ? static_cast<size_t>(announced - written) : sizeof zero;
            out.write(zero, n);
            written += n;
        }
        // RIFF chunks are padded to an even length. The pad byte is not counted in written, so the
        // data size stays exact, and it must go out before rewrite_start moves the file position
        // back to the start.
        if (written & 1) out.write("", 1);
        // All ones in written marks a failed rewrite for the check after close().
        if (out.seekable() && !out.rewrite_start(wav_header(channels, rate, written))) written = ~0ull;
    }
    if (!out.close() || written == ~0ull) {
        fprintf(stderr, "orvelogg decode: writing %s failed\n", out_path.c_str());
        out.discard();
        return EXIT_WRITE;
    }
    if (!o.quiet) {
        // Samples are two bytes wide: 192000 bytes in 2 channels are 48000 frames, or 1.000 s at
        // 48000 Hz.
        const uint64_t frames = written / static_cast<uint64_t>(channels * 2);
        fprintf(stderr, "orvelogg decode: wrote %s (%s, %d Hz, %d channels, %llu frames, %.3f s; input %d bit/s)\n",
                out_path == "-" ? "standard output" : out_path.c_str(), o.raw ? "raw 16-bit PCM" : "WAV", rate,
                channels, static_cast<unsigned long long>(frames), rate > 0 ? static_cast<double>(frames) / rate : 0.0,
                bit_rate);
    }
    return EXIT_OK;
}

}  // namespace

int run_decode(const DecodeOptions &o, const PluginRuntime &rt) {
    const bool to_dir = !o.output.empty() && o.output != "-" && is_directory(o.output);
    if (o.inputs.size() > 1 && !o.output.empty() && !to_dir) {
        fprintf(stderr, "orvelogg decode: several inputs need -o DIR (an existing directory) or no -o\n");
        return EXIT_USAGE;
    }
    if (o.output == "-" && stdout_is_terminal()) {
        fprintf(stderr, "orvelogg decode: standard output is a terminal; give -o FILE or pipe it somewhere\n");
        return EXIT_USAGE;
    }
    int result = EXIT_OK;
    for (const std::string &in : o.inputs) {
        std::string out = o.output;
        // In a directory, a/b.ogg becomes b.wav. Standard input is named stdin there, because
        // default_output would turn "-" into standard output.
        if (out.empty()) out = default_output(in, o.raw);
        else if (to_dir) out = o.output + "/" + base_name(default_output(in == "-" ? "stdin" : in, o.raw));
        const int r = decode_one(in, out, o, rt);
        // Later inputs are still decoded after a failure, and the first failure is the one kept:
        // results 0, 5, 3 return 5.
        if (result == EXIT_OK) result = r;
    }
    return result;
}

}  // namespace orvtool
