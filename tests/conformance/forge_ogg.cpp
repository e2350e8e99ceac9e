// Ogg pager for forged streams: where pages break and what each one carries.
#include "forge_ogg.h"

#include "forge_rng.h"
#include "ogg_page.h"

namespace orv_forge {

namespace {

// Splits each packet into segments of up to 255 bytes and gathers them in a PageBuilder until a
// size rule or a flush closes the page. paginate's emit turns the builder into page bytes,
// advances the sequence number and resets the builder, so all page state lives in that one object.
// No packets means no pages, and so no end-of-stream flag either.
struct PageBuilder {
    std::vector<uint8_t> lacing;
    std::vector<uint8_t> body;
    bool continued = false;  // page begins inside a packet
    int64_t granule = -1;
};

}  // namespace

OggOutput paginate(const std::vector<OggPacketIn>& packets, uint32_t serial, const PagePolicy& policy, Rng& rng) {
    OggOutput out;
    uint32_t sequence = 0;
    PageBuilder page;
    int limit = 0;
    auto new_limit = [&] {
        int m = policy.max_body_bytes < 1 ? 1 : policy.max_body_bytes;
        // With jitter, 4096 gives a limit between 2048 and 4096, drawn afresh for each page.
        limit = policy.jitter ? rng.range((m + 1) / 2, m) : m;
    };
    new_limit();

    auto emit = [&](bool eos) {
        uint8_t flags = 0;
        if (page.continued) flags |= 0x01;
        if (sequence == 0) flags |= 0x02;
        if (eos) flags |= 0x04;
        const std::vector<uint8_t> p = orv_test::ogg_page(flags, page.granule, serial, sequence, page.lacing, page.body);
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
            // The test runs before a segment is added, so a body may pass the limit by up to 254
            // bytes.
            if (page.lacing.size() == 255 || static_cast<int>(page.body.size()) >= limit) {
                emit(false);
                // emit has just reset the builder, so the flag must be set after it.
                page.continued = s > 0;
            }
            size_t len = (s + 1 == segments) ? pk.data.size() - pos : 255;
            page.lacing.push_back(static_cast<uint8_t>(len));
            page.body.insert(page.body.end(), pk.data.begin() + static_cast<long>(pos),
                             pk.data.begin() + static_cast<long>(pos + len));
            pos += len;
        }
        page.granule = pk.granule;
        // sequence still names the open page here; after emit it would be one too high.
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
