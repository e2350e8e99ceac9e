// Ogg pager for forged streams (RFC 3533 page layout and CRC).
#include "forge_ogg.h"

#include <array>

#include "forge_rng.h"

namespace orv_forge {

namespace {

std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[i] = r;
    }
    return t;
}

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct PageBuilder {
    std::vector<uint8_t> lacing;
    std::vector<uint8_t> body;
    bool continued = false;  // page begins inside a packet
    int64_t granule = -1;
};

}  // namespace

uint32_t ogg_crc(const uint8_t* data, size_t n) {
    static const std::array<uint32_t, 256> table = make_crc_table();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

OggOutput paginate(const std::vector<OggPacketIn>& packets, uint32_t serial, const PagePolicy& policy, Rng& rng) {
    OggOutput out;
    uint32_t sequence = 0;
    PageBuilder page;
    int limit = 0;
    auto new_limit = [&] {
        int m = policy.max_body_bytes < 1 ? 1 : policy.max_body_bytes;
        limit = policy.jitter ? rng.range((m + 1) / 2, m) : m;
    };
    new_limit();

    auto emit = [&](bool eos) {
        std::vector<uint8_t> p;
        p.insert(p.end(), {'O', 'g', 'g', 'S', 0});
        uint8_t flags = 0;
        if (page.continued) flags |= 0x01;
        if (sequence == 0) flags |= 0x02;
        if (eos) flags |= 0x04;
        p.push_back(flags);
        put_le(p, static_cast<uint64_t>(page.granule), 8);
        put_le(p, serial, 4);
        put_le(p, sequence, 4);
        put_le(p, 0, 4);
        p.push_back(static_cast<uint8_t>(page.lacing.size()));
        p.insert(p.end(), page.lacing.begin(), page.lacing.end());
        p.insert(p.end(), page.body.begin(), page.body.end());
        uint32_t crc = ogg_crc(p.data(), p.size());
        for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        out.bytes.insert(out.bytes.end(), p.begin(), p.end());
        ++out.pages;
        ++sequence;
        page = PageBuilder{};
        new_limit();
    };

    for (size_t k = 0; k < packets.size(); ++k) {
        const OggPacketIn& pk = packets[k];
        const bool last_packet = k + 1 == packets.size();
        size_t pos = 0;
        // A packet of n bytes takes n/255 full segments plus one short
        // (possibly empty) segment that terminates it.
        size_t segments = pk.data.size() / 255 + 1;
        for (size_t s = 0; s < segments; ++s) {
            if (page.lacing.size() == 255 || static_cast<int>(page.body.size()) >= limit) {
                emit(false);
                page.continued = s > 0;
            }
            size_t len = (s + 1 == segments) ? pk.data.size() - pos : 255;
            page.lacing.push_back(static_cast<uint8_t>(len));
            page.body.insert(page.body.end(), pk.data.begin() + static_cast<long>(pos),
                             pk.data.begin() + static_cast<long>(pos + len));
            pos += len;
        }
        page.granule = pk.granule;
        out.packet_end_page.push_back(static_cast<int>(sequence));
        if (last_packet) {
            emit(true);
        } else if (pk.flush_after) {
            emit(false);
        }
    }
    return out;
}

}  // namespace orv_forge
