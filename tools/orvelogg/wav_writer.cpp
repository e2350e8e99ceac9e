// RIFF/WAVE header and channel layout.
#include "wav_writer.h"

#include <string.h>

namespace orvtool {

namespace {
void put_le(std::vector<uint8_t> &v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
}  // namespace

uint32_t wav_channel_mask(int channels) {
    // The plug-in writes L R C for 3 channels, FL FR RL RR for 4, FL FR C RL RR
    // for 5 and FL FR C LFE RL RR for 6; 7 and 8 are reordered to the layouts
    // ffmpeg writes: FL FR FC LFE BC SL SR and FL FR FC LFE BL BR SL SR.
    switch (channels) {
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x70F;
    case 8: return 0x63F;
    default: return 0;
    }
}

std::vector<int> wav_channel_order(int channels) {
    // The plug-in leaves 7 and 8 channels in Vorbis order:
    // 7: FL C FR SL SR RC LFE; 8: FL C FR SL SR RL RR LFE.
    if (channels == 7) return {0, 2, 1, 6, 5, 3, 4};
    if (channels == 8) return {0, 2, 1, 7, 5, 6, 3, 4};
    return {};
}

void reorder_frames(uint8_t *pcm, size_t bytes, const std::vector<int> &order) {
    if (order.empty()) return;
    const size_t frame = order.size() * 2;
    uint8_t tmp[32];
    for (size_t at = 0; at + frame <= bytes; at += frame) {
        memcpy(tmp, pcm + at, frame);
        for (size_t slot = 0; slot < order.size(); ++slot)
            memcpy(pcm + at + 2 * slot, tmp + 2 * static_cast<size_t>(order[slot]), 2);
    }
}

bool wav_fits(uint64_t data_bytes) { return data_bytes <= 0xFFFFFF00u; }

std::vector<uint8_t> wav_header(int channels, int rate, uint64_t data_bytes) {
    const uint32_t data = static_cast<uint32_t>(data_bytes);
    const bool ext = channels > 2;
    const uint32_t fmt_bytes = ext ? 40 : 16;
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put_le(h, 4 + (8 + fmt_bytes) + 8 + data + (data & 1), 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, fmt_bytes, 4);
    put_le(h, ext ? 0xFFFEu : 1u, 2);
    put_le(h, static_cast<uint32_t>(channels), 2);
    put_le(h, static_cast<uint32_t>(rate), 4);
    put_le(h, static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * 2u, 4);
    put_le(h, static_cast<uint32_t>(channels) * 2u, 2);
    put_le(h, 16, 2);
    if (ext) {
        put_le(h, 22, 2);
        put_le(h, 16, 2);
        put_le(h, wav_channel_mask(channels), 4);
        const uint8_t pcm_guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        h.insert(h.end(), pcm_guid, pcm_guid + 16);
    }
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data, 4);
    return h;
}

}  // namespace orvtool
