// Side-by-side decoding: the plug-in against libvorbisfile, libavcodec (libogg
// demuxing; 16-bit through libswresample, and planar float as decoded),
// stb_vorbis and Tremor. Times the
// decode loop only (open excluded) in interleaved rounds and prints minima,
// ratios with their spread, the heap each decoder holds, and the time from
// open to the first request of PCM. Prints figures only.
//   compare_decoders [--rounds N] [--request BYTES] [--csv FILE] FILE.ogg...
//   compare_decoders --once DECODER FILE.ogg   (one decode, for callgrind)
//   compare_decoders --open-once DECODER FILE.ogg   (open and the first request, for callgrind)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "peer.h"
#include "vorbis/engine/probe.h"

namespace bench {

// Runs decoders over files already held in memory, all through the same Peer calls, and prints
// Markdown tables of speed, heap and start-up time. main builds the decoder list, then either does
// one decode or one open for a named decoder, or fills times, latency and frames round by round
// and derives the tables from them afterwards. Peers and the request buffer are reused throughout,
// so a measurement opens the stream, reads it and closes it before the next one starts. In the
// tables index 0 is the plug-in, and the ratios divide by its times.
int64_t heap_in_use() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 m = mallinfo2();
    // uordblks covers blocks in use inside the arenas and hblkhd those mapped on their own, so
    // large allocations would be missed without the second term.
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
#else
    return 0;
#endif
}

}  // namespace bench

namespace {

using bench::Bytes;
using bench::Peer;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty vector, the same as an empty file; the comparison in
// main refuses both alike.
Bytes read_file(const char *path) {
    Bytes v;
    FILE *f = fopen(path, "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

struct Named {
    const char *name;
    std::unique_ptr<Peer> peer;
};

// Factories give null for an absent decoder, and those entries are erased at the end with the
// order of the rest kept. The plug-in is pushed first so that, when it loads, it lands at index 0,
// which main checks by name.
std::vector<Named> all_decoders(bool engine_only) {
    std::vector<Named> v;
    v.push_back({"orvelogg", bench::make_orvelogg()});
    if (!engine_only) {
        v.push_back({"vorbisfile", bench::make_vorbisfile()});
        v.push_back({"avcodec", bench::make_avcodec()});
        v.push_back({"avcodec_fltp", bench::make_avcodec_float()});
        v.push_back({"stb_vorbis", bench::make_stb()});
        v.push_back({"tremor", bench::make_tremor()});
    }
    v.erase(std::remove_if(v.begin(), v.end(), [](const Named &n) { return !n.peer; }), v.end());
    return v;
}

// The timed part: every request until the end. Out of line and unmangled so
// callgrind can count it alone (--toggle-collect=orv_bench_decode_loop).
extern "C" __attribute__((noinline)) long long orv_bench_decode_loop(Peer *p, uint8_t *buf, int request) {
    long long bytes = 0;
    for (;;) {
        const long got = p->read(buf, request);
        if (got <= 0) break;
        bytes += got;
    }
    return bytes;
}

// frames stays -1 when open fails, which tells that case apart from a stream that opened but gave
// no PCM.
struct Run {
    double loop_s = 0;
    long long frames = -1;
};

Run decode_once(Peer *p, const Bytes &file, std::vector<uint8_t> &buf, int request) {
    Run r;
    if (!p->open(file)) return r;
    const auto t0 = Clock::now();
    const long long bytes = orv_bench_decode_loop(p, buf.data(), request);
    r.loop_s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Two bytes per sample and channel: 4096 bytes of stereo make 4096 / (2 * 2) = 1024 frames.
    // The channel count is asked for while the stream is still open.
    r.frames = bytes / (2 * p->channels());
    p->close();
    return r;
}

}  // namespace

// Open and the first `request` bytes of PCM; out of line and unmangled so
// callgrind can count it alone (--toggle-collect=orv_bench_open_first).
extern "C" __attribute__((noinline)) int orv_bench_open_first(Peer *p, const Bytes &file, uint8_t *buf, int request) {
    if (!p->open(file)) return -1;
    int have = 0;
    while (have < request) {
        const long got = p->read(buf + have, request - have);
        if (got <= 0) break;
        have += static_cast<int>(got);
    }
    return have;
}

namespace {

// Seconds from the start of open to the first `request` bytes of PCM.
double open_latency(Peer *p, const Bytes &file, std::vector<uint8_t> &buf, int request) {
    const auto t0 = Clock::now();
    if (orv_bench_open_first(p, file, buf.data(), request) < 0) return -1;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    p->close();
    return s;
}

// The most heap the decoder holds at once over open and a whole decode.
int64_t peak_heap(Peer *p, const Bytes &file, std::vector<uint8_t> &buf, int request) {
    const int64_t base = bench::heap_in_use();
    if (!p->open(file)) return -1;
    int64_t peak = bench::heap_in_use();
    for (;;) {
        const long got = p->read(buf.data(), request);
        // Sampled before the end test, so the heap after the last call, which delivers nothing, is
        // counted too.
        peak = std::max(peak, bench::heap_in_use());
        if (got <= 0) break;
    }
    p->close();
    return peak - base;
}

uint32_t decoder_block(const Bytes &file) {
    DecoderInfo info{};
    // The probe gets a prefix of at most 1 MiB, which also keeps the size within int32_t.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(file.size(), 1u << 20));
    return probe_stream(&info, file.data(), n) ? info.bytes_needed : 0;
}

// Sorts its own copy, so the caller's order stays, and interpolates between neighbours. With 15
// values and q = 0.1, at is 1.4 and the result is 0.6 * v[1] + 0.4 * v[2]. v must not be empty;
// the last index has no neighbour and returns its value alone.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const size_t i = static_cast<size_t>(at);
    const double f = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

const char *base_name(const char *path) {
    const char *s = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') s = p + 1;
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15, request = 4096;
    bool engine_only = false, open_only = false;
    const char *csv = nullptr, *once = nullptr;
    std::vector<const char *> paths;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--request") && i + 1 < argc)
            request = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--csv") && i + 1 < argc)
            csv = argv[++i];
        else if (!strcmp(argv[i], "--once") && i + 1 < argc)
            once = argv[++i];
        else if (!strcmp(argv[i], "--open-once") && i + 1 < argc)
            once = argv[++i], open_only = true;
        else if (!strcmp(argv[i], "--engine-only"))
            engine_only = true;
        else
            paths.push_back(argv[i]);
    }
    // atoi gives 0 for text that is not a number, so that is refused here as well. At least one
    // round is needed because the tables take minima and quantiles of the per-round times, which
    // must not be empty.
    if (paths.empty() || rounds < 1 || request < 16) {
        fprintf(stderr, "usage: compare_decoders [--rounds N] [--request BYTES] [--csv FILE] [--engine-only] FILE...\n"
                        "       compare_decoders --once DECODER FILE\n"
                        "       compare_decoders --open-once DECODER FILE\n");
        return 2;
    }
    // With once set, this first list is thrown away below, so only the plug-in is built for it.
    std::vector<Named> decoders = all_decoders(engine_only || once);
    if (once) {
        decoders.clear();
        auto all = all_decoders(false);
        for (auto &d : all)
            if (!strcmp(d.name, once)) decoders.push_back(std::move(d));
        if (decoders.empty()) {
            fprintf(stderr, "no decoder %s\n", once);
            return 2;
        }
        std::vector<uint8_t> buf(static_cast<size_t>(request));
        const Bytes file = read_file(paths[0]);
        if (open_only) {
            const int have = orv_bench_open_first(decoders[0].peer.get(), file, buf.data(), request);
            printf("bytes %d\n", have);
            return have > 0 ? 0 : 1;
        }
        const Run r = decode_once(decoders[0].peer.get(), file, buf, request);
        printf("frames %lld\n", r.frames);
        return r.frames > 0 ? 0 : 1;
    }
    // Without the plug-in a peer would sit at index 0, and the ratios would be taken against that
    // peer.
    if (decoders.empty() || strcmp(decoders[0].name, "orvelogg") != 0) {
        fprintf(stderr, "cannot load the plug-in\n");
        return 1;
    }
    const size_t nd = decoders.size(), nf = paths.size();
    std::vector<Bytes> files;
    for (const char *p : paths) {
        files.push_back(read_file(p));
        if (files.back().empty()) {
            fprintf(stderr, "cannot read %s\n", p);
            return 1;
        }
    }
    std::vector<uint8_t> buf(static_cast<size_t>(request));
    // times[f][d][round]
    std::vector<std::vector<std::vector<double>>> times(nf, std::vector<std::vector<double>>(nd));
    std::vector<std::vector<double>> latency(nf, std::vector<double>(nd, 1e9));
    std::vector<std::vector<long long>> frames(nf, std::vector<long long>(nd, -1));
    // Decoders take turns within a round instead of running all their rounds in a row, so a slow
    // spell of the machine tends to fall on all of them alike.
    for (int r = 0; r < rounds; ++r) {
        for (size_t f = 0; f < nf; ++f) {
            for (size_t d = 0; d < nd; ++d) {
                const Run run = decode_once(decoders[d].peer.get(), files[f], buf, request);
                times[f][d].push_back(run.loop_s);
                frames[f][d] = run.frames;
                latency[f][d] = std::min(latency[f][d], open_latency(decoders[d].peer.get(), files[f], buf, request));
            }
        }
    }

    printf("Decode loop, milliseconds (minimum of %d interleaved rounds, %d-byte requests, file in memory)\n\n",
           rounds, request);
    printf("| file | frames |");
    for (auto &d : decoders) printf(" %s |", d.name);
    printf("\n|---|---|");
    for (size_t d = 0; d < nd; ++d) printf("---|");
    printf("\n");
    for (size_t f = 0; f < nf; ++f) {
        printf("| %s | %lld |", base_name(paths[f]), frames[f][0]);
        for (size_t d = 0; d < nd; ++d)
            printf(" %.2f%s |", 1e3 * *std::min_element(times[f][d].begin(), times[f][d].end()),
                   frames[f][d] != frames[f][0] ? " (frames differ)" : "");
        printf("\n");
    }
    if (nd > 1) {
        printf("\nSpeed of the plug-in relative to each peer (peer time / plug-in time): ratio of the minima,\n"
               "then the 10-90 %% range of the per-round ratios\n\n| file |");
        for (size_t d = 1; d < nd; ++d) printf(" vs %s |", decoders[d].name);
        printf("\n|---|");
        for (size_t d = 1; d < nd; ++d) printf("---|");
        printf("\n");
        for (size_t f = 0; f < nf; ++f) {
            printf("| %s |", base_name(paths[f]));
            const double own = *std::min_element(times[f][0].begin(), times[f][0].end());
            for (size_t d = 1; d < nd; ++d) {
                std::vector<double> per_round;
                // Pairs times of the same round, which lie close together, so a slowdown shared by
                // both largely cancels out.
                for (int r = 0; r < rounds; ++r) per_round.push_back(times[f][d][r] / times[f][0][r]);
                const double peer = *std::min_element(times[f][d].begin(), times[f][d].end());
                // Above 1 the plug-in is the faster: a peer minimum of 30 ms against 20 ms prints
                // 1.50.
                printf(" %.2f× (%.2f–%.2f) |", peer / own, quantile(per_round, 0.1), quantile(per_round, 0.9));
            }
            printf("\n");
        }
    }

    printf("\nHeap per stream, bytes (the plug-in's decoder block as the probe sizes it; every decoder's whole\n"
           "heap at its peak over open and a full decode, as glibc counts it, allocator overhead included)\n\n"
           "| file | orvelogg decoder block |");
    for (auto &d : decoders) printf(" %s whole heap |", d.name);
    printf("\n|---|---|");
    for (size_t d = 0; d < nd; ++d) printf("---|");
    printf("\n");
    for (size_t f = 0; f < nf; ++f) {
        printf("| %s | %u |", base_name(paths[f]), decoder_block(files[f]));
        // A further full decode per cell, run after the timed rounds so that sampling the heap
        // does not slow them.
        for (size_t d = 0; d < nd; ++d)
            printf(" %lld |", static_cast<long long>(peak_heap(decoders[d].peer.get(), files[f], buf, request)));
        printf("\n");
    }

    printf("\nOpen to the first %d bytes of PCM, milliseconds (minimum over the rounds)\n\n| file |", request);
    for (auto &d : decoders) printf(" %s |", d.name);
    printf("\n|---|");
    for (size_t d = 0; d < nd; ++d) printf("---|");
    printf("\n");
    for (size_t f = 0; f < nf; ++f) {
        printf("| %s |", base_name(paths[f]));
        for (size_t d = 0; d < nd; ++d) printf(" %.3f |", 1e3 * latency[f][d]);
        printf("\n");
    }

    // Written last, so a path that cannot be opened still leaves the printed tables, though the
    // exit status is 1. Fields are separated by spaces.
    if (csv) {
        FILE *out = fopen(csv, "w");
        if (!out) {
            fprintf(stderr, "cannot write %s\n", csv);
            return 1;
        }
        fprintf(out, "file");
        for (auto &d : decoders) fprintf(out, " %s", d.name);
        fprintf(out, "\n");
        // Speed comes from the fastest round: 2,646,000 frames in 0.020 s print as 132.300.
        for (size_t f = 0; f < nf; ++f) {
            fprintf(out, "%s", base_name(paths[f]));
            // Millions of sample frames per second of decode loop.
            for (size_t d = 0; d < nd; ++d)
                fprintf(out, " %.3f",
                        1e-6 * static_cast<double>(frames[f][d]) / *std::min_element(times[f][d].begin(), times[f][d].end()));
            fprintf(out, "\n");
        }
        fclose(out);
    }
    return 0;
}
