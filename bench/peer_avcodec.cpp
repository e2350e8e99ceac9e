// libavcodec's Vorbis decoder, demuxed with libogg, in its two output modes:
// converted to 16-bit interleaved PCM by libswresample, as a player built on
// them would do, or taken as the decoder gives it (planar float, no copy),
// its own best case. The float mode counts what it delivers in 16-bit bytes
// so that every decoder's frames are counted alike.
#include <string.h>

#include <ogg/ogg.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "peer.h"

namespace bench {
namespace {

// Decodes Ogg Vorbis with libogg and libavcodec behind the Peer interface, pulling data on demand.
// When read has nothing left it asks decode_more for a frame, which asks next_packet for input,
// which draws up to kFeed bytes at a time from the file in memory. open must come first: it takes
// the three header packets through next_packet and builds the codec's extradata from them. taken_
// and have_ hold the position in the current frame and the bytes left of it. close frees only what
// exists and resets it, so it may run twice.
constexpr size_t kFeed = 4096;

class Avcodec final : public Peer {
public:
    explicit Avcodec(bool planar_float) : planar_float_(planar_float) {}
    ~Avcodec() override { close(); }
    bool open(const Bytes &file) override {
        source_.reset(file);
        flushed_ = false;
        taken_ = 0;
        have_ = 0;
        ogg_sync_init(&oy_);
        synced_ = true;
        Bytes headers[3];
        int have = 0;
        while (have < 3) {
            ogg_packet op;
            if (!next_packet(&op)) return false;
            // Copied at once, because op.packet points into libogg's own storage, which fetching
            // the next packet may reuse.
            headers[have++].assign(op.packet, op.packet + op.bytes);
        }
        // Xiph-laced extradata: count - 1, two lacing-coded sizes, then the packets.
        Bytes extra{2};
        // Only the first two sizes are written; the third is whatever remains. A size of 600
        // becomes 255, 255, 90, and exactly 255 becomes 255, 0, since the closing byte below 255
        // is needed even when zero.
        for (int i = 0; i < 2; ++i) {
            size_t n = headers[i].size();
            while (n >= 255) extra.push_back(255), n -= 255;
            extra.push_back(static_cast<uint8_t>(n));
        }
        for (auto &h : headers) extra.insert(extra.end(), h.begin(), h.end());
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_VORBIS);
        ctx_ = avcodec_alloc_context3(codec);
        // Must come from libav's allocator, as avcodec_free_context frees it. The zeroed padding
        // is there because the codec's readers may run past the end of the data.
        ctx_->extradata = static_cast<uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(ctx_->extradata, extra.data(), extra.size());
        ctx_->extradata_size = static_cast<int>(extra.size());
        if (avcodec_open2(ctx_, codec, nullptr) < 0) return false;
        channels_ = ctx_->ch_layout.nb_channels;
        // Layout and rate are the same on both sides, so only the sample format changes. In float
        // mode swr_ stays null.
        if (!planar_float_ && (swr_alloc_set_opts2(&swr_, &ctx_->ch_layout, AV_SAMPLE_FMT_S16, ctx_->sample_rate, &ctx_->ch_layout,
                                ctx_->sample_fmt, ctx_->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0))
            return false;
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return true;
    }
    long read(uint8_t *out, int bytes) override {
        long done = 0;
        while (done < bytes) {
            if (have_ > 0) {
                // With 4096 bytes left and a request of 3000, k is 3000 and the other 1096 wait
                // for the next read. In float mode out is left untouched and only the counts move.
                const long k = have_ < bytes - done ? have_ : bytes - done;
                if (!planar_float_) memcpy(out + done, pcm_.data() + taken_, static_cast<size_t>(k));
                taken_ += static_cast<size_t>(k);
                have_ -= k;
                done += k;
                continue;
            }
            if (!decode_more()) break;
        }
        return done;
    }
    void close() override {
        if (frame_) av_frame_free(&frame_);
        if (pkt_) av_packet_free(&pkt_);
        if (swr_) swr_free(&swr_);
        if (ctx_) avcodec_free_context(&ctx_);
        if (stream_) ogg_stream_clear(&os_);
        if (synced_) ogg_sync_clear(&oy_);
        stream_ = synced_ = false;
    }
    int channels() const override { return channels_; }

private:
    bool next_packet(ogg_packet *op) {
        for (;;) {
            if (stream_ && ogg_stream_packetout(&os_, op) == 1) return true;
            ogg_page og;
            if (ogg_sync_pageout(&oy_, &og) == 1) {
                if (!stream_) {
                    // The stream takes the serial number of the first page; libogg then rejects
                    // pages that carry another one.
                    ogg_stream_init(&os_, ogg_page_serialno(&og));
                    stream_ = true;
                }
                ogg_stream_pagein(&os_, &og);
                continue;
            }
            const size_t k = source_.read(ogg_sync_buffer(&oy_, static_cast<long>(kFeed)), kFeed);
            if (k == 0) return false;
            ogg_sync_wrote(&oy_, static_cast<long>(k));
        }
    }
    // One decoded frame into pcm_; false at the end.
    bool decode_more() {
        for (;;) {
            // Tried before sending input, so frames the codec already holds come out first.
            // Failure means either that it wants a packet or, once flushed_ is set, that decoding
            // is over.
            if (avcodec_receive_frame(ctx_, frame_) == 0) {
                if (planar_float_) {  // the samples stay in the frame's planes
                    taken_ = 0;
                    // Counted as 16-bit: 1024 stereo samples give 1024 * 2 * 2 = 4096.
                    have_ = static_cast<long>(frame_->nb_samples) * channels_ * 2;
                    return true;
                }
                const size_t need = static_cast<size_t>(frame_->nb_samples) * static_cast<size_t>(channels_) * 2;
                if (pcm_.size() < need) pcm_.resize(need);
                uint8_t *dst = pcm_.data();
                const int n = swr_convert(swr_, &dst, frame_->nb_samples,
                                          const_cast<const uint8_t **>(frame_->extended_data), frame_->nb_samples);
                if (n < 0) return false;
                taken_ = 0;
                have_ = static_cast<long>(n) * channels_ * 2;
                return true;
            }
            if (flushed_) return false;
            ogg_packet op;
            if (next_packet(&op)) {
                // Borrowed from libogg; the codec copies packet data that is not
                // reference-counted.
                pkt_->data = op.packet;
                pkt_->size = static_cast<int>(op.bytes);
                avcodec_send_packet(ctx_, pkt_);
            } else {
                // A null packet starts draining, which releases the frames still held.
                avcodec_send_packet(ctx_, nullptr);
                flushed_ = true;
            }
        }
    }

    const bool planar_float_;
    MemorySource source_;
    ogg_sync_state oy_;
    ogg_stream_state os_;
    bool synced_ = false, stream_ = false, flushed_ = false;
    AVCodecContext *ctx_ = nullptr;
    SwrContext *swr_ = nullptr;
    AVPacket *pkt_ = nullptr;
    AVFrame *frame_ = nullptr;
    Bytes pcm_;
    size_t taken_ = 0;
    long have_ = 0;
    int channels_ = 0;
};

}  // namespace

std::unique_ptr<Peer> make_avcodec() { return std::make_unique<Avcodec>(false); }
std::unique_ptr<Peer> make_avcodec_float() { return std::make_unique<Avcodec>(true); }

}  // namespace bench
