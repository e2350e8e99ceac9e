// Side-by-side decoding speed: orvelogg through its plug-in, libvorbisfile, and
// libavcodec's Vorbis decoder fed by a libogg demuxer. Prints figures only.
//   compare_decoders [--repeat N] FILE.ogg...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "loader.h"
#include "orvel32_control.h"
#include "orvelogg/properties.h"

namespace {

std::vector<uint8_t> read_file(const char *path) {
    std::vector<uint8_t> v;
    FILE *f = fopen(path, "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

struct Mem {
    const std::vector<uint8_t> *bytes;
    size_t pos;
};

void *ORV_CALL cb_alloc(uint32_t n, uintptr_t, const char *, int32_t) { return malloc(n); }
void ORV_CALL cb_free(void *p, uintptr_t, const char *, int32_t) { free(p); }
int32_t ORV_CALL cb_fetch(uintptr_t user, void *dest, int32_t n, int32_t offset) {
    Mem *m = reinterpret_cast<Mem *>(user);
    if (!dest) return 0;
    if (offset >= 0) m->pos = static_cast<size_t>(offset);
    if (m->pos >= m->bytes->size()) return 0;
    size_t k = m->bytes->size() - m->pos;
    if (k > static_cast<size_t>(n)) k = static_cast<size_t>(n);
    memcpy(dest, m->bytes->data() + m->pos, k);
    m->pos += k;
    return static_cast<int32_t>(k);
}

long decode_orvelogg(const orv_loader::YscApi &api, const std::vector<uint8_t> &file, int64_t *memory) {
    Mem m{&file, 0};
    const int64_t before = orvel32_live_bytes();
    HSTREAM s = api.stream_open(cb_alloc, cb_free, reinterpret_cast<uintptr_t>(&m), cb_fetch,
                                static_cast<int32_t>(file.size()));
    if (!s) return -1;
    *memory = orvel32_live_bytes() - before;
    int32_t frame_bytes = 0;
    api.stream_property(s, ORV_PROP_OUTPUT_CHANNELS, &frame_bytes, nullptr, nullptr);
    frame_bytes *= 2;
    std::vector<uint8_t> out(65536);
    // Bytes, not frames, per call: a request need not hold whole frames.
    long long bytes = 0;
    for (;;) {
        const int32_t got = api.stream_process(s, out.data(), static_cast<int32_t>(out.size()));
        if (got <= 0) break;
        bytes += got;
    }
    api.stream_close(s);
    return frame_bytes > 0 ? static_cast<long>(bytes / frame_bytes) : 0;
}

size_t vf_read(void *p, size_t size, size_t count, void *user) {
    Mem *m = static_cast<Mem *>(user);
    size_t want = size * count, left = m->bytes->size() - m->pos;
    if (want > left) want = left;
    memcpy(p, m->bytes->data() + m->pos, want);
    m->pos += want;
    return size ? want / size : 0;
}

long decode_vorbisfile(const std::vector<uint8_t> &file) {
    Mem m{&file, 0};
    OggVorbis_File vf;
    ov_callbacks cb{vf_read, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) return -1;
    long frames = 0;
    int section;
    char buf[65536];
    const int channels = ov_info(&vf, -1)->channels;
    for (;;) {
        const long got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        frames += got / (2 * channels);
    }
    ov_clear(&vf);
    return frames;
}

long decode_avcodec(const std::vector<uint8_t> &file) {
    ogg_sync_state oy;
    ogg_stream_state os;
    ogg_sync_init(&oy);
    bool stream_init = false;
    std::vector<std::vector<uint8_t>> headers;
    AVCodecContext *ctx = nullptr;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_VORBIS);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    long frames = 0;
    char *buf = ogg_sync_buffer(&oy, static_cast<long>(file.size()));
    memcpy(buf, file.data(), file.size());
    ogg_sync_wrote(&oy, static_cast<long>(file.size()));
    ogg_page og;
    while (ogg_sync_pageout(&oy, &og) == 1) {
        if (!stream_init) {
            ogg_stream_init(&os, ogg_page_serialno(&og));
            stream_init = true;
        }
        ogg_stream_pagein(&os, &og);
        ogg_packet op;
        while (ogg_stream_packetout(&os, &op) == 1) {
            if (headers.size() < 3) {
                headers.emplace_back(op.packet, op.packet + op.bytes);
                if (headers.size() == 3) {
                    // Xiph-laced extradata: count - 1, two lacing-coded sizes, then the packets.
                    std::vector<uint8_t> extra{2};
                    for (int i = 0; i < 2; ++i) {
                        size_t n = headers[static_cast<size_t>(i)].size();
                        while (n >= 255) extra.push_back(255), n -= 255;
                        extra.push_back(static_cast<uint8_t>(n));
                    }
                    for (auto &h : headers) extra.insert(extra.end(), h.begin(), h.end());
                    ctx = avcodec_alloc_context3(codec);
                    ctx->extradata = static_cast<uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                    memcpy(ctx->extradata, extra.data(), extra.size());
                    ctx->extradata_size = static_cast<int>(extra.size());
                    if (avcodec_open2(ctx, codec, nullptr) < 0) return -1;
                }
                continue;
            }
            pkt->data = op.packet;
            pkt->size = static_cast<int>(op.bytes);
            if (avcodec_send_packet(ctx, pkt) == 0)
                while (avcodec_receive_frame(ctx, frame) == 0) frames += frame->nb_samples;
        }
    }
    avcodec_send_packet(ctx, nullptr);
    while (ctx && avcodec_receive_frame(ctx, frame) == 0) frames += frame->nb_samples;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    if (stream_init) ogg_stream_clear(&os);
    ogg_sync_clear(&oy);
    return frames;
}

template <typename F>
double seconds(int repeat, F f, long *frames) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) *frames = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeat;
}

}  // namespace

int main(int argc, char **argv) {
    int repeat = 5;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = atoi(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        fprintf(stderr, "usage: compare_decoders [--repeat N] FILE.ogg...\n");
        return 2;
    }
    orv_loader::Plugin plugin;
    orv_loader::YscApi api;
    std::string err;
    if (!plugin.load(orv_loader::plugin_path_beside_executable(), &err) || !plugin.resolve(&api)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    printf("%-40s %10s %12s %12s %12s %12s\n", "file", "frames", "orvelogg ms", "vorbisfile", "avcodec",
           "orv memory");
    for (const char *path : files) {
        const std::vector<uint8_t> file = read_file(path);
        if (file.empty()) {
            fprintf(stderr, "cannot read %s\n", path);
            continue;
        }
        long f1 = 0, f2 = 0, f3 = 0;
        int64_t mem = 0;
        const double t1 = seconds(repeat, [&] { return decode_orvelogg(api, file, &mem); }, &f1);
        const double t2 = seconds(repeat, [&] { return decode_vorbisfile(file); }, &f2);
        const double t3 = seconds(repeat, [&] { return decode_avcodec(file); }, &f3);
        const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
        printf("%-40s %10ld %12.2f %12.2f %12.2f %12lld%s\n", name, f1, t1 * 1e3, t2 * 1e3, t3 * 1e3,
               static_cast<long long>(mem), (f1 != f2) ? "  (frame counts differ)" : "");
    }
    return 0;
}
