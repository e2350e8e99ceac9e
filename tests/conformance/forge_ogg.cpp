// Forged streams' pages: the shared pager with a page size drawn per page.
#include "forge_ogg.h"

#include "forge_rng.h"
#include "ogg_pager.h"

namespace orv_forge {

// Feeds packets in order to one pager, noting the page count after each, then takes the bytes
// before the final page total.
OggOutput paginate(const std::vector<OggPacketIn>& packets, uint32_t serial, const PagePolicy& policy, Rng& rng) {
    OggOutput out;
    orv_test::OggPager pager(serial);
    pager.set_body_limit([&] {
        const int m = policy.max_body_bytes < 1 ? 1 : policy.max_body_bytes;
        // Rounding the half up keeps the lower bound at least 1: m = 4096 draws 2048..4096, m = 1
        // gives 1.
        return policy.jitter ? rng.range((m + 1) / 2, m) : m;
    });
    for (size_t k = 0; k < packets.size(); ++k) {
        const OggPacketIn& pk = packets[k];
        const bool last_packet = k + 1 == packets.size();
        pager.packet(pk.data, pk.granule, false);
        out.packet_end_page.push_back(pager.pages());
        // The last packet's flush request is ignored, leaving its page to take(true).
        if (pk.flush_after && !last_packet) pager.flush();
    }
    out.bytes = pager.take(true);
    out.pages = pager.pages();
    return out;
}

}  // namespace orv_forge
