// Header packet writer for the setup tests.
#include "stream_forge.h"

namespace setup_forge {

namespace {

// A comment packet of `total_bytes` bytes (at least the fixed fields and "A=").
Bytes comment_packet(int total_bytes) {
    orv_test::CommentHeader h;
    h.vendor = "setup-forge";
    // Type byte and "vorbis", vendor length, vendor, comment count, comment length, framing byte:
    // 7 + 4 + 11 + 4 + 4 + 1 = 31. A request for 40 leaves 9 bytes of text, "A=" and seven x; 33
    // or less gives 33.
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
    // The page stays open when an empty packet is to follow, so that both share it.
    first.packet(ident, !s.ident_extra_packet);
    if (s.ident_extra_packet) first.packet(Bytes{}, true);
    Bytes out = first.take();
    // Continues at page number 1 without the first-of-stream flag; the lacing limit applies to the
    // setup packet's pages too.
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
