// The one Ogg pager of the test code: lays packets into pages (RFC 3533)
// with lacing, the continued, first and last page flags and granule
// positions; the page bytes come from ogg_page.h. Callers choose where pages
// break: after a packet, at a lacing count, at a body size drawn per page.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orv_test {

class OggPager {
public:
    // Pages carry `serial` and number from `first_sequence`; the first is
    // flagged as beginning the stream when `begins_stream`. A page holds at
    // most `max_lacing` lacing values.
    explicit OggPager(uint32_t serial, uint32_t first_sequence = 0, bool begins_stream = true, int max_lacing = 255);

    // When given, a page is also closed before a segment once its body holds
    // this many bytes; asked anew for every page.
    void set_body_limit(std::function<int()> next_limit);

    // Adds a packet whose end gives granule position `granule` (-1: none);
    // the page is closed right after it when `end_page`.
    void packet(const std::vector<uint8_t>& data, int64_t granule, bool end_page);
    // Closes the page in progress, if any; `last` flags it the stream's last.
    void flush(bool last = false);
    // Everything paged so far (the page in progress closed first).
    std::vector<uint8_t> take(bool last = false);

    // Pages closed so far: the index of the page in progress.
    int pages() const { return pages_; }

private:
    void close_page(bool last);

    uint32_t serial_, sequence_;
    bool begins_stream_;
    int max_lacing_;
    std::function<int()> next_limit_;
    int limit_ = 0;  // 0: no body limit
    std::vector<uint8_t> out_, lacing_, body_;
    bool continued_ = false;  // the page in progress begins inside a packet
    int64_t granule_ = -1;    // of the last packet completed on the page in progress
    int pages_ = 0;
};

}  // namespace orv_test
