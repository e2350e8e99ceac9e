// Packets into pages: where pages break and what each one carries.
#include "ogg_pager.h"

#include <utility>

#include "ogg_page.h"

namespace orv_test {

// Segments of each packet gather in lacing_ and body_ until close_page turns them into one page,
// appends it to out_ and resets the per-page state. The body limit is drawn when it is set and
// again after every closed page. Taking the output closes the page in progress first.
OggPager::OggPager(uint32_t serial, uint32_t first_sequence, bool begins_stream, int max_lacing)
    : serial_(serial), sequence_(first_sequence), begins_stream_(begins_stream), max_lacing_(max_lacing) {}

void OggPager::set_body_limit(std::function<int()> next_limit) {
    next_limit_ = std::move(next_limit);
    limit_ = next_limit_ ? next_limit_() : 0;
}

void OggPager::packet(const std::vector<uint8_t>& data, int64_t granule, bool end_page) {
    // n bytes take n / 255 full segments and one short (possibly empty) one that ends the packet.
    const size_t segments = data.size() / 255 + 1;
    size_t pos = 0;
    for (size_t s = 0; s < segments; ++s) {
        // Tested before a segment is added, so a body can pass the limit: with 300, it grows to
        // 255, then 510, and closes there.
        if (static_cast<int>(lacing_.size()) >= max_lacing_ || (limit_ > 0 && static_cast<int>(body_.size()) >= limit_)) {
            close_page(false);
            // Must follow close_page, which clears the flag.
            continued_ = s > 0;
        }
        // 600 bytes give 255, 255, 90; 510 give 255, 255, 0.
        const size_t n = s + 1 == segments ? data.size() - pos : 255;
        lacing_.push_back(static_cast<uint8_t>(n));
        body_.insert(body_.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
        pos += n;
    }
    // Set after the last segment, so a page closed inside this packet keeps the previous packet's
    // granule, or -1.
    granule_ = granule;
    if (end_page) close_page(false);
}

void OggPager::close_page(bool last) {
    uint8_t flags = continued_ ? 1 : 0;
    if (pages_ == 0 && begins_stream_) flags |= 2;
    if (last) flags |= 4;
    const std::vector<uint8_t> page = ogg_page(flags, granule_, serial_, sequence_, lacing_, body_);
    out_.insert(out_.end(), page.begin(), page.end());
    lacing_.clear();
    body_.clear();
    continued_ = false;
    granule_ = -1;
    ++pages_;
    ++sequence_;
    if (next_limit_) limit_ = next_limit_();
}

void OggPager::flush(bool last) {
    if (!lacing_.empty()) close_page(last);
}

std::vector<uint8_t> OggPager::take(bool last) {
    flush(last);
    return std::move(out_);
}

}  // namespace orv_test
