// Ogg pager and header packet writer for the setup tests.
#include "stream_forge.h"

#include "ogg_page.h"

namespace setup_forge {

// Cuts the packet into 255-byte segments; a lacing value below 255 ends it, so 510 bytes lace as
// 255, 255, 0 and an empty packet as one 0.
void OggWriter::packet(const Bytes &p, bool end_page, int64_t granule) {
    size_t pos = 0;
    for (;;) {
        // Tested before a segment is added, so a page filled exactly by a packet's end stays open
        // until more data or flush().
        if (static_cast<int>(lacing_.size()) == max_lacing_) emit();
        const size_t n = p.size() - pos < 255 ? p.size() - pos : 255;
        lacing_.push_back(static_cast<uint8_t>(n));
        body_.insert(body_.end(), p.begin() + static_cast<long>(pos), p.begin() + static_cast<long>(pos + n));
        pos += n;
        if (n < 255) break;
    }
    // Set only after the last segment, so pages emitted inside the loop don't take the granule of
    // a packet still unfinished.
    granule_ = granule;
    if (end_page) emit();
}

void OggWriter::flush() {
    if (!lacing_.empty()) emit();
}

void OggWriter::emit() {
    uint8_t flags = 0;
    if (continued_) flags |= 1;
    if (pages_ == 0 && starts_stream_) flags |= 2;
    // A page on which no packet ends carries granule -1.
    const int64_t g = !lacing_.empty() && lacing_.back() == 255 ? -1 : granule_;
    const Bytes page = orv_test::ogg_page(flags, g, 0x5E7A9u, sequence_, lacing_, body_);
    out_.insert(out_.end(), page.begin(), page.end());
    // Worked out before lacing_ is cleared: a last value of 255 means the packet runs on into the
    // next page.
    continued_ = !lacing_.empty() && lacing_.back() == 255;
    lacing_.clear();
    body_.clear();
    ++pages_;
    ++sequence_;
}

Bytes OggWriter::take() {
    flush();
    return std::move(out_);
}

namespace {

// A comment packet of `total_bytes` bytes (at least the fixed fields and "A=").
Bytes comment_packet(int total_bytes) {
    orv_test::CommentHeader h;
    h.vendor = "setup-forge";
    // Comes to 31 with the 11-byte vendor string, so a request for 40 leaves 9 bytes of text: "A="
    // and seven x's.
    const int fixed = 7 + 4 + static_cast<int>(h.vendor.size()) + 4 + 4 + 1;
    const int text = total_bytes > fixed + 2 ? total_bytes - fixed : 2;
    h.comments.push_back("A=" + std::string(static_cast<size_t>(text - 2), 'x'));
    return orv_test::comment_packet(h);
}

}  // namespace

Bytes build_stream(const StreamPlan &s) {
    OggWriter first;
    Bytes ident = orv_test::identification_packet(s.ident);
    ident.resize(ident.size() + static_cast<size_t>(s.ident_extra_bytes), 0);
    first.packet(ident, !s.ident_extra_packet);
    if (s.ident_extra_packet) first.packet(Bytes{}, true);
    Bytes out = first.take();
    // Numbers pages from 1 without the first-of-stream flag, as the identification page took 0;
    // the lacing limit also applies to the setup packet.
    OggWriter w(s.comment_max_lacing, false);
    w.packet(comment_packet(s.comment_bytes), s.setup_own_page);
    w.packet(orv_test::setup_packet(s.setup, s.ident.channels), !s.packet_after_setup);
    if (s.packet_after_setup) w.packet(Bytes{0, 1, 2}, true);
    Bytes tail = w.take();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes single_packet_page(const Bytes &packet) {
    OggWriter w;
    w.packet(packet, true);
    return w.take();
}

}  // namespace setup_forge
