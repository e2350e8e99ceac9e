// orvelogg decode: PCM through the plug-in into WAV or raw files, pipes included.
#include <stdio.h>

#include <filesystem>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "file_io.h"
#include "loader.h"
#include "memory_source.h"
#include "plugin_runtime.h"
#include "stream_analysis.h"
#include "wav_writer.h"

namespace orvtool {

namespace {

// Standard input maps to standard output. Otherwise the extension is replaced, but only if the
// last dot comes after the last slash: a/x.ogg gives a/x.wav, while a.b/x has its dot in the
// directory part and gives a.b/x.wav.
std::string default_output(const std::string &in, bool raw) {
    if (in == "-") return "-";
    const size_t slash = in.find_last_of("/\\");
    const size_t dot = in.find_last_of('.');
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? in.substr(0, dot) : in;
    return stem + (raw ? ".raw" : ".wav");
}

std::string base_name(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The reason a refused stream will not open, as the tool finds it.
std::string refusal(const std::vector<uint8_t> &bytes) {
    // This runs only after the plug-in has refused the stream, to put a reason and a fix to it. A
    // chained-change is passed over because it explains where playback stops, not why an open
    // fails.
    const Analysis a = analyse(bytes, false);
    for (const Problem &p : a.problems)
        if (p.kind != "chained-change") return p.message + "\n  fix: " + p.fix;
    return "the plug-in refuses the stream (invalid setup header or an unsupported feature)\n"
           "  see: orvelogg check FILE";
}

// Redraws one line on the terminal, at most once for each tenth of a percent: 12.34 and 12.38 both
// give 123, so the second prints nothing. A last_ of -1 means nothing has been drawn, and done()
// then has nothing to wipe.
class Progress {
public:
    Progress(bool on, const std::string &name) : on_(on), name_(name) {}
    void update(float percent) {
        if (!on_) return;
        const int tenth = static_cast<int>(percent * 10.0f);
        if (tenth == last_) return;
        last_ = tenth;
        fprintf(stderr, "\r%5.1f%%  %s", static_cast<double>(percent), name_.c_str());
        fflush(stderr);
    }
    void done() {
        // The 8 extra columns are the part before the name: five for the number, one for the
        // percent sign and two spaces. Blanks over that width clear the line, and the last \r puts
        // the cursor back at its start.
        if (on_ && last_ >= 0) fprintf(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 8, "");
    }

private:
    bool on_;
    std::string name_;
    int last_ = -1;
};

std::string rate_text(int32_t bits) {
    return bits > 0 ? std::to_string(bits) + " bit/s" : std::string("not set");
}

// The input bit rate to report: the header's nominal one, else the average
// over the file; never the plug-in's stand-in for an unset one.
std::string input_rate(const Analysis &a) {
    if (a.id.bitrate_nominal > 0) return "nominal " + rate_text(a.id.bitrate_nominal);
    if (a.average_bitrate > 0) return "average " + rate_text(static_cast<int32_t>(a.average_bitrate));
    return "not set";
}

// Everything that can be refused early, by size, existing output, the plug-in's open or the time
// lookup, is settled before the output is opened, so those failures leave no file behind. For a
// single link of a split chain whole_file is false, which turns off the message about where a
// chain stops.
int decode_bytes(const std::string &in, const std::vector<uint8_t> &bytes, const std::string &out_path,
                 const DecodeOptions &o, const PluginRuntime &rt, bool whole_file) {
    std::string err;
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
    const Analysis a = analyse(bytes, false);
    // A value of -1 means decoding from the beginning. A start time, if given, replaces a byte
    // offset given with it, because the lookup below overwrites this variable.
    int32_t seek = o.seek >= 0 ? static_cast<int32_t>(o.seek) : -1;
    orv_loader::TimeSeek ts;
    if (o.start >= 0) {
        orv_loader::MemorySource src(bytes);
        if (!orv_loader::seek_offset_for_time(orv_loader::MemorySource::fetch_cb, reinterpret_cast<uintptr_t>(&src),
                                              static_cast<int32_t>(bytes.size()), o.start, &ts)) {
            fprintf(stderr, "orvelogg decode: %s: no Ogg Vorbis pages to seek by time in\n", in.c_str());
            return EXIT_REFUSED;
        }
        seek = ts.offset;
    }
    if (seek >= 0) s.seek(seek);
    const uint64_t frame_bytes = static_cast<uint64_t>(channels) * 2;
    // The limit is in bytes and cut down to whole frames: 1.5 s at 44100 Hz in stereo is 66150
    // frames of 4 bytes, so 264600. All bits set stands for no limit.
    const uint64_t limit = o.duration >= 0 ? static_cast<uint64_t>(o.duration * rate) * frame_bytes : ~0ull;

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
            if (seek >= 0) count.seek(seek);
            announced = 0;
            // Counting must use the same seek, chunk size and limit as the real pass, or the sizes
            // would differ. The last chunk can overshoot: with a limit of 264600 and chunks of
            // 65536 it stops at 327680 and is clamped below.
            count.pump(o.chunk, [&](uint8_t *, size_t n) {
                announced += n;
                return announced < limit;
            });
            if (announced > limit) announced = limit;
        }
        // For a seekable output announced is still 0 here, so this test only bites on a pipe. A
        // file's size is tested chunk by chunk in the pump, and its header is rewritten at the
        // end.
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
        // The last chunk is trimmed to the duration limit and, on a pipe, to the size already
        // promised in the header, which can no longer be changed. Reordering comes first, while
        // the chunk still has its full length.
        if (written + n > limit) n = static_cast<size_t>(limit - written);
        if (!o.raw && !out.seekable() && written + n > announced) n = static_cast<size_t>(announced - written);
        written += n;
        if (!o.raw && !wav_fits(written)) {
            too_big = true;
            return false;
        }
        progress.update(s.percent_done());
        // Returning false ends the pump, either because a write failed or because the limit is
        // reached.
        return out.write(p, n) && written < limit;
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
        // If the header promised 1000 bytes and 900 came, this writes 64 and then 36 zero bytes.
        // For a seekable file announced is 0 and the loop does not run.
        while (written < announced) {
            const size_t n = announced - written < sizeof zero ? static_cast<size_t>(announced - written) : sizeof zero;
            out.write(zero, n);
            written += n;
        }
        // RIFF chunks are padded to an even length. The pad byte is not added to written, so
        // neither the header's size nor the frame count includes it.
        if (written & 1) out.write("", 1);
        // All bits set in written marks a failed header rewrite, so that the check after close can
        // treat both failures alike and discard the output.
        if (out.seekable() && !out.rewrite_start(wav_header(channels, rate, written))) written = ~0ull;
    }
    if (!out.close() || written == ~0ull) {
        fprintf(stderr, "orvelogg decode: writing %s failed\n", out_path.c_str());
        out.discard();
        return EXIT_WRITE;
    }
    if (!o.quiet) {
        const uint64_t frames = written / frame_bytes;
        fprintf(stderr, "orvelogg decode: wrote %s (%s, %d Hz, %d %s, %llu frames, %.3f s; input %s)\n",
                out_path == "-" ? "standard output" : out_path.c_str(), o.raw ? "raw 16-bit PCM" : "WAV", rate,
                channels, channels == 1 ? "channel" : "channels", static_cast<unsigned long long>(frames),
                rate > 0 ? static_cast<double>(frames) / rate : 0.0, input_rate(a).c_str());
        if (o.start >= 0)
            fprintf(stderr, "orvelogg decode: started at byte %d, after frame %lld (%.3f s; asked for %.3f s)\n",
                    ts.offset, static_cast<long long>(ts.granule), static_cast<double>(ts.granule) / rate, o.start);
        // Where playback of a chain stops, and why.
        for (const Problem &p : a.problems) {
            if (!whole_file || p.kind != "chained-change") continue;
            const LinkParams &l = a.params[a.changed_link];
            std::string why = "it is " + l.codec;
            // The reason is built from whatever differs. A 48000 Hz mono link after a 44100 Hz
            // stereo one gives "its rate is 48000 Hz, not 44100 and it has 1 channels, not 2".
            if (l.codec == "Vorbis" && l.id_ok) {
                why = "";
                if (l.id.rate != a.id.rate)
                    why = "its rate is " + std::to_string(l.id.rate) + " Hz, not " + std::to_string(a.id.rate);
                if (l.id.channels != a.id.channels)
                    why += (why.empty() ? "it has " : " and it has ") + std::to_string(l.id.channels) +
                           " channels, not " + std::to_string(a.id.channels);
            } else if (l.codec == "Vorbis") {
                why = "its identification header is bad";
            }
            fprintf(stderr,
                    "orvelogg decode: %s: playback stopped at link %zu of %zu (byte %zu): %s; the plug-in plays a "
                    "chain in its first link's format\n  the rest is not in the output; decode --split-links "
                    "writes each link\n",
                    in.c_str(), a.changed_link + 1, a.params.size(), l.offset, why.c_str());
        }
    }
    return EXIT_OK;
}

int decode_one(const std::string &in, const std::string &out_path, const DecodeOptions &o, const PluginRuntime &rt) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_input(in, &bytes, &err)) {
        fprintf(stderr, "orvelogg decode: %s\n", err.c_str());
        return EXIT_INPUT;
    }
    if (!o.split_links) return decode_bytes(in, bytes, out_path, o, rt, true);
    // Each link from its first byte, as a host opens a stream there.
    const Analysis a = analyse(bytes, false);
    if (a.params.empty()) return decode_bytes(in, bytes, out_path, o, rt, true);
    const size_t dot = out_path.find_last_of('.');
    const std::string stem = dot == std::string::npos ? out_path : out_path.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : out_path.substr(dot);
    int result = EXIT_OK;
    for (size_t k = 0; k < a.params.size(); ++k) {
        const size_t from = a.params[k].offset;
        // A link ends where the next begins, and the last one at the end of the file: offsets 0
        // and 5000 in a file of 9000 bytes give the ranges 0 to 5000 and 5000 to 9000. The outputs
        // are numbered from 1, so song.wav becomes song.1.wav and song.2.wav.
        const size_t to = k + 1 < a.params.size() ? a.params[k + 1].offset : bytes.size();
        const std::vector<uint8_t> link(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
        const int r = decode_bytes(in + " link " + std::to_string(k + 1), link, stem + "." + std::to_string(k + 1) + ext,
                                   o, rt, false);
        // The first failure is kept as the result, but the remaining links are still decoded.
        if (result == EXIT_OK) result = r;
    }
    return result;
}

// Same file, whether or not it exists yet.
bool same_file(const std::string &a, const std::string &b) {
    namespace fs = std::filesystem;
    std::error_code e1, e2;
    // equivalent() sees through links and differing spellings but needs both files to exist.
    // Otherwise the paths are resolved as far as they exist and then compared, which catches
    // out.wav against ./out.wav.
    if (fs::exists(a, e1) && fs::exists(b, e2)) return fs::equivalent(a, b, e1);
    return fs::weakly_canonical(a, e1) == fs::weakly_canonical(b, e2);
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
    if (o.split_links && o.output == "-") {
        fprintf(stderr, "orvelogg decode: --split-links writes files; give -o DIR or no -o\n");
        return EXIT_USAGE;
    }
    // Output names are all worked out before the first decode, so a clash can stop the run with
    // nothing written. outs[i] belongs to inputs[i]; the checks and the decode loop rely on that
    // pairing.
    std::vector<std::string> outs;
    for (const std::string &in : o.inputs) {
        std::string out = o.output;
        if (out.empty()) out = default_output(in, o.raw);
        else if (to_dir || (o.split_links && is_directory(out)))
            out = o.output + "/" + base_name(default_output(in == "-" ? "stdin" : in, o.raw));
        outs.push_back(out);
    }
    // Refused before anything is written: two inputs onto one output, or an
    // output that is an input, whatever -f says.
    for (size_t i = 0; i < outs.size(); ++i) {
        if (outs[i] == "-") continue;
        for (size_t k = 0; k < i; ++k)
            if (outs[k] != "-" && same_file(outs[i], outs[k])) {
                fprintf(stderr, "orvelogg decode: %s and %s would both be written to %s; decode them apart\n",
                        o.inputs[k].c_str(), o.inputs[i].c_str(), outs[i].c_str());
                return EXIT_USAGE;
            }
        // Each output is held against all the inputs, not just its own, since an early output
        // could otherwise overwrite a file that is still waiting to be read.
        for (const std::string &in : o.inputs)
            if (in != "-" && same_file(outs[i], in)) {
                fprintf(stderr, "orvelogg decode: the output %s is the input %s; give another -o\n", outs[i].c_str(),
                        in.c_str());
                return EXIT_USAGE;
            }
    }
    int result = EXIT_OK;
    // One bad input does not stop the rest; the exit code is that of the first failure.
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        const int r = decode_one(o.inputs[i], outs[i], o, rt);
        if (result == EXIT_OK) result = r;
    }
    return result;
}

}  // namespace orvtool
