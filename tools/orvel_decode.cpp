// orvel_decode: decodes an Ogg Vorbis file through the plug-in beside this
// executable into a WAV (or raw PCM) file and prints the stream's properties.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "loader.h"
#include "orvelogg/host_abi.h"

namespace {

// These values are the contract with calling scripts and are repeated in the text of usage(), so
// change both together. EXIT_INPUT also covers a read that fails part-way through decoding, after
// the input was opened without trouble.
enum Exit {
    EXIT_OK = 0,
    EXIT_USAGE = 2,
    EXIT_INPUT = 3,    // input file missing or unreadable
    EXIT_PLUGIN = 4,   // plug-in file missing or not loadable
    EXIT_OPEN = 5,     // the plug-in cannot open the stream
    EXIT_WRITE = 6,    // output cannot be written
};

void usage() {
    fprintf(stderr,
            "usage: orvel_decode [--raw] [--chunk BYTES] [--fetch-max BYTES] IN.ogg OUT.wav\n"
            "  --raw          write bare interleaved 16-bit PCM instead of WAV\n"
            "  --chunk N      bytes per YSC_stream_process call, rounded down to whole\n"
            "                 sample frames (default 65536)\n"
            "  --fetch-max N  deliver at most N bytes per fetch callback after the open's\n"
            "                 first one, which must hold the headers (default: all asked)\n"
            "exit codes: 0 ok, 2 usage, 3 input unreadable, 4 plug-in not loadable,\n"
            "            5 stream not decodable, 6 write failure\n");
}

// State behind the fetch callback, passed to the plug-in as an integer handle. pos is the next
// byte to deliver and stays within 0 to size when a seek is asked for. A fetch_max of 0 means no
// limit.
struct Source {
    FILE *file = nullptr;
    long size = 0;
    long pos = 0;
    int32_t fetch_max = 0;
    bool opened = false;  // the open's own fetch is always served whole
    bool read_error = false;
};

// malloc(0) may return null, which would look like a lack of memory, so a request for nothing
// still gets one byte.
void *ORV_CALL host_alloc(uint32_t bytes, uintptr_t, const char *, int32_t) { return malloc(bytes ? bytes : 1); }
void ORV_CALL host_free(void *block, uintptr_t, const char *, int32_t) { free(block); }

// Serves up to the asked number of bytes from the input and returns how many were delivered. An
// offset of -1 continues at pos, while another value moves pos first. A short count alone may just
// be the end of the file, so failures are recorded in read_error for main to report.
int32_t ORV_CALL host_fetch(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    Source *src = reinterpret_cast<Source *>(user);
    if (!dest || bytes <= 0) return 0;  // the end-of-data notice, or nothing asked
    // Offsets are clamped to the file: with a size of 1000, an offset of 1200 becomes 1000 and the
    // read then delivers 0 bytes.
    if (offset != -1) src->pos = offset < 0 ? 0 : (offset > src->size ? src->size : offset);
    if (src->opened && src->fetch_max > 0 && bytes > src->fetch_max) bytes = src->fetch_max;
    // The file position is set from pos on every call, so pos alone decides what is read next.
    if (fseek(src->file, src->pos, SEEK_SET) != 0) {
        src->read_error = true;
        return 0;
    }
    const size_t got = fread(dest, 1, static_cast<size_t>(bytes), src->file);
    if (got < static_cast<size_t>(bytes) && ferror(src->file)) src->read_error = true;
    src->pos += static_cast<long>(got);
    return static_cast<int32_t>(got);
}

// Appends the low bytes of x, least significant first, whatever the byte order of the machine:
// 0x1234 in 2 bytes gives 34 12. At most 4 bytes make sense for a 32-bit value.
void put_le(std::vector<uint8_t> &v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// RIFF header for 16-bit PCM; more than two channels use the extensible form
// with the stream's speaker mask, so players map the channels right.
std::vector<uint8_t> wav_header(int32_t channels, int32_t rate, uint32_t mask, uint32_t data_bytes) {
    const bool ext = channels > 2;
    const uint32_t fmt_bytes = ext ? 40 : 16;
    std::vector<uint8_t> h;
    const char *riff = "RIFF";
    h.insert(h.end(), riff, riff + 4);
    // The RIFF size counts everything after its own field: "WAVE", the whole fmt chunk, the data
    // chunk's header, the samples and a pad byte if their number is odd. Stereo with no samples
    // gives 4 + 24 + 8 = 36, for a header of 44 bytes in all.
    put_le(h, 4 + (8 + fmt_bytes) + 8 + data_bytes + (data_bytes & 1), 4);
    const char *wave = "WAVEfmt ";
    h.insert(h.end(), wave, wave + 8);
    put_le(h, fmt_bytes, 4);
    put_le(h, ext ? 0xFFFEu : 1u, 2);
    put_le(h, static_cast<uint32_t>(channels), 2);
    put_le(h, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per sample frame: 44100 Hz stereo gives 176400 and 4.
    put_le(h, static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * 2u, 4);
    put_le(h, static_cast<uint32_t>(channels) * 2u, 2);
    put_le(h, 16, 2);
    if (ext) {
        // The extension holds 22 bytes: 2 for the valid bits, 4 for the speaker mask and 16 for
        // the format GUID. With its own 2-byte length field it brings the fmt chunk from 16 to 40.
        put_le(h, 22, 2);
        put_le(h, 16, 2);
        put_le(h, mask, 4);
        // KSDATAFORMAT_SUBTYPE_PCM
        const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        h.insert(h.end(), guid, guid + 16);
    }
    const char *data = "data";
    h.insert(h.end(), data, data + 4);
    put_le(h, data_bytes, 4);
    return h;
}

// Accepts a whole decimal number from 1 to 2^30 and leaves *out alone otherwise. "12k" fails on
// the leftover text and an empty string on the value 0. The upper limit lets callers narrow the
// result to int32_t.
bool parse_count(const char *text, long *out) {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno || !end || *end || v <= 0 || v > (1L << 30)) return false;
    *out = v;
    return true;
}

// Looks the property's id up by name, starting from fallback_id, then asks the stream for its
// value. The result starts at 0, so that is what comes back if the query stores nothing.
int32_t prop(const orv_loader::Plugin &plugin, const orv_loader::YscApi &api, HSTREAM s, const char *name,
             int32_t fallback_id) {
    int32_t id = fallback_id;
    uint32_t type = 0;
    plugin.property(name, &id, &type);
    int32_t v = 0;
    api.stream_property(s, id, &v, nullptr, nullptr);
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    bool raw = false;
    long chunk = 65536;
    long fetch_max = 0;
    std::vector<const char *> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--raw") {
            raw = true;
        } else if ((a == "--chunk" || a == "--fetch-max") && i + 1 < argc) {
            if (!parse_count(argv[++i], a == "--chunk" ? &chunk : &fetch_max)) {
                fprintf(stderr, "orvel_decode: %s needs a positive byte count\n", a.c_str());
                usage();
                return EXIT_USAGE;
            }
        } else if (a == "-h" || a == "--help") {
            usage();
            return EXIT_OK;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            fprintf(stderr, "orvel_decode: unknown option %s\n", a.c_str());
            usage();
            return EXIT_USAGE;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) {
        usage();
        return EXIT_USAGE;
    }
    const char *in_path = paths[0];
    const char *out_path = paths[1];

    Source src;
    src.fetch_max = static_cast<int32_t>(fetch_max);
    src.file = fopen(in_path, "rb");
    if (!src.file) {
        fprintf(stderr, "orvel_decode: cannot open input %s: %s\n", in_path, strerror(errno));
        return EXIT_INPUT;
    }
    if (fseek(src.file, 0, SEEK_END) != 0 || (src.size = ftell(src.file)) < 0) {
        fprintf(stderr, "orvel_decode: cannot read input %s\n", in_path);
        fclose(src.file);
        return EXIT_INPUT;
    }
    // The plug-in takes the file size and the fetch offsets as int32_t, so a larger file could not
    // be addressed.
    if (src.size > 0x7FFFFFFFL) {
        fprintf(stderr, "orvel_decode: input %s is larger than 2 GiB\n", in_path);
        fclose(src.file);
        return EXIT_INPUT;
    }

    orv_loader::Plugin plugin;
    orv_loader::YscApi api;
    std::string err;
    const std::string plugin_path = orv_loader::plugin_path_beside_executable();
    // err stays empty when the file loads but resolve() fails, and the message then says that
    // functions are missing.
    if (!plugin.load(plugin_path, &err) || !plugin.resolve(&api)) {
        fprintf(stderr, "orvel_decode: cannot load plug-in %s: %s\n", plugin_path.c_str(),
                err.empty() ? "functions missing" : err.c_str());
        fclose(src.file);
        return EXIT_PLUGIN;
    }
    api.startup();

    HSTREAM s = api.stream_open(&host_alloc, &host_free, reinterpret_cast<uintptr_t>(&src), &host_fetch,
                                static_cast<int32_t>(src.size));
    if (!s) {
        const char *why = api.error();
        fprintf(stderr, "orvel_decode: %s: %s%s\n", in_path, why ? why : "YSC_stream_open() failed",
                src.read_error ? " (read error)" : "");
        api.shutdown();
        fclose(src.file);
        return EXIT_OPEN;
    }
    // From here on host_fetch applies fetch_max. Setting this before the open would cut short the
    // fetch that must hold the headers.
    src.opened = true;
    const int32_t rate = prop(plugin, api, s, "Output sample rate", 9);
    const int32_t channels = prop(plugin, api, s, "Output channels", 11);
    const int32_t bit_rate = prop(plugin, api, s, "Input bit rate", 4);
    int32_t mask = 0;
    api.stream_property(s, 12, &mask, nullptr, nullptr);  // speaker mask: answered, not registered

    int result = EXIT_OK;
    FILE *out = fopen(out_path, "wb");
    if (!out) {
        fprintf(stderr, "orvel_decode: cannot create %s: %s\n", out_path, strerror(errno));
        result = EXIT_WRITE;
    }
    const int32_t frame_bytes = channels * 2;
    // Rounds the request down to whole frames, but never below one: with six channels a frame is
    // 12 bytes, so 65536 becomes 65532.
    int32_t request = static_cast<int32_t>(chunk - chunk % frame_bytes);
    if (request < frame_bytes) request = frame_bytes;
    uint64_t pcm_bytes = 0;
    if (out && !raw) {
        // Placeholder with a data size of 0, as the length is not known yet. It is overwritten
        // after decoding with a header of the same length, so the samples need not move, but the
        // output must allow seeking.
        const std::vector<uint8_t> h = wav_header(channels, rate, static_cast<uint32_t>(mask), 0);
        if (fwrite(h.data(), 1, h.size(), out) != h.size()) result = EXIT_WRITE;
    }
    // Which samples get the block rounding follows the destination's alignment;
    // a 16-byte aligned buffer makes the output the same on every target.
    std::vector<uint8_t> storage(static_cast<size_t>(request) + 16);
    // Moves forward to the next multiple of 16: an address ending in 8 moves by 8, an aligned one
    // by 0. The shift is at most 15, which the 16 spare bytes cover.
    uint8_t *const buf = storage.data() + ((16u - (reinterpret_cast<uintptr_t>(storage.data()) & 15u)) & 15u);
    while (result == EXIT_OK) {
        const int32_t got = api.stream_process(s, buf, request);
        if (got <= 0) break;
        if (fwrite(buf, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) result = EXIT_WRITE;
        pcm_bytes += static_cast<uint64_t>(got);
        // The limit lies a little below 2^32, so that the RIFF size, which adds up to 60 bytes of
        // headers, still fits in 32 bits.
        if (!raw && pcm_bytes > 0xFFFFFF00u) {
            fprintf(stderr, "orvel_decode: output exceeds the 4 GiB WAV limit\n");
            result = EXIT_WRITE;
        }
    }
    if (out && result == EXIT_OK && !raw) {
        if (pcm_bytes & 1) fputc(0, out);
        const std::vector<uint8_t> h =
            wav_header(channels, rate, static_cast<uint32_t>(mask), static_cast<uint32_t>(pcm_bytes));
        if (fseek(out, 0, SEEK_SET) != 0 || fwrite(h.data(), 1, h.size(), out) != h.size()) result = EXIT_WRITE;
    }
    // Buffered data may reach the disk only now, so a failing close counts as a failed write.
    if (out && fclose(out) != 0) result = EXIT_WRITE;
    if (result == EXIT_WRITE) fprintf(stderr, "orvel_decode: writing %s failed\n", out_path);

    const uint64_t frames = frame_bytes > 0 ? pcm_bytes / static_cast<uint64_t>(frame_bytes) : 0;
    printf("input:       %s\n", in_path);
    printf("sample rate: %d Hz\n", rate);
    printf("channels:    %d\n", channels);
    printf("bit rate:    %d bit/s\n", bit_rate);
    printf("frames:      %llu\n", static_cast<unsigned long long>(frames));
    printf("duration:    %.3f s\n", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    // A read error looks like an early end of data to the decoding loop, so it is reported here.
    // An earlier write failure keeps its own exit code.
    if (src.read_error) {
        fprintf(stderr, "orvel_decode: reading %s failed part-way; the output is incomplete\n", in_path);
        if (result == EXIT_OK) result = EXIT_INPUT;
    }

    // The stream is closed before the plug-in shuts down, and the input file goes last because the
    // stream's fetch callback reads from it.
    api.stream_close(s);
    api.shutdown();
    fclose(src.file);
    return result;
}
