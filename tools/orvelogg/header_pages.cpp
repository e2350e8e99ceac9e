// Header pagination and the comment a repair keeps.
#include "header_pages.h"

#include <algorithm>

#include "ogg_scan.h"
#include "ogg_crc.h"

namespace orvtool {

namespace {

// Lays packets into Ogg pages and decides which comment fields fit. header_pages calls paginate
// twice with one running sequence number; paginate cuts the packets into segments and has
// make_page assemble each page with its CRC. plan_comment measures by the same path: it builds the
// pages for a candidate comment and takes their length, so the size it compares with the window is
// that of real pages, headers and lacing included.
void put_le(std::vector<uint8_t> &v, uint64_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Packets laid into pages of at most 255 segments; a page that ends a packet
// carries granule 0 (headers), one that only continues one carries -1.
void paginate(const std::vector<const std::vector<uint8_t> *> &packets, uint32_t serial, uint8_t first_flags,
              uint32_t *sequence, std::vector<uint8_t> *out) {
    std::vector<uint8_t> lacing, body;
    bool page_continues = false;  // this page's first segment continues a packet
    bool mid_packet = false;      // the last segment laced was 255: the packet goes on
    bool ended_packet = false;
    // Runs when a page is full and once at the end. It reads mid_packet as the last laced segment
    // left it, so the next page is marked continued when the packet goes on; ended_packet starts
    // afresh for each page.
    auto flush = [&]() {
        uint8_t flags = page_continues ? PAGE_CONTINUED : 0;
        if (*sequence == 0) flags = static_cast<uint8_t>(flags | first_flags);
        const std::vector<uint8_t> page =
            make_page(flags, ended_packet ? 0 : -1, serial, (*sequence)++, lacing, body.data(), body.size());
        out->insert(out->end(), page.begin(), page.end());
        lacing.clear();
        body.clear();
        ended_packet = false;
        page_continues = mid_packet;
    };
    for (const std::vector<uint8_t> *p : packets) {
        size_t at = 0;
        for (;;) {
            if (lacing.size() == 255) flush();
            // A packet ends with a segment under 255, so a length that is a multiple of 255 needs
            // a closing empty one: 510 bytes give 255, 255, 0 and 600 bytes give 255, 255, 90.
            const size_t seg = std::min<size_t>(p->size() - at, 255);
            lacing.push_back(static_cast<uint8_t>(seg));
            body.insert(body.end(), p->data() + at, p->data() + at + seg);
            at += seg;
            mid_packet = seg == 255;
            if (!mid_packet) {
                ended_packet = true;
                break;
            }
        }
    }
    if (!lacing.empty()) flush();
}

}  // namespace

std::vector<uint8_t> make_page(uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
                               const std::vector<uint8_t> &lacing, const uint8_t *body, size_t body_bytes) {
    std::vector<uint8_t> p = {'O', 'g', 'g', 'S', 0, flags};
    p.reserve(27 + lacing.size() + body_bytes);
    put_le(p, static_cast<uint64_t>(granule), 8);
    put_le(p, serial, 4);
    put_le(p, sequence, 4);
    // The CRC is computed with its own field zero, so four zero bytes hold the place at offset 22
    // until the sum over the finished page is written there.
    put_le(p, 0, 4);
    p.push_back(static_cast<uint8_t>(lacing.size()));
    p.insert(p.end(), lacing.begin(), lacing.end());
    p.insert(p.end(), body, body + body_bytes);
    const uint32_t crc = orv_loader::ogg_crc(p.data(), p.size());
    for (int i = 0; i < 4; ++i) p[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return p;
}

std::vector<uint8_t> header_pages(const std::vector<uint8_t> &identification, const std::vector<uint8_t> &comment,
                                  const std::vector<uint8_t> &setup, uint32_t serial, uint32_t *pages) {
    std::vector<uint8_t> out;
    uint32_t sequence = 0;
    // A call of its own, because paginate flushes at its end, which keeps the comment packet off
    // this page.
    paginate({&identification}, serial, PAGE_BOS, &sequence, &out);
    paginate({&comment, &setup}, serial, 0, &sequence, &out);
    if (pages) *pages = sequence;
    return out;
}

CommentPlan plan_comment(const std::vector<uint8_t> &identification, const Comment &comment,
                         const std::vector<uint8_t> &setup, size_t window, size_t oversize) {
    CommentPlan plan;
    plan.kept.vendor = comment.vendor;
    auto name_of = [](const std::string &f) {
        return f.substr(0, f.find('=')) + " (" + std::to_string(f.size()) + " bytes)";
    };
    for (const std::string &f : comment.fields) {
        if (is_picture_field(f) || f.size() > oversize)
            plan.dropped.push_back(name_of(f));
        else
            plan.kept.fields.push_back(f);
    }
    auto measure = [&]() {
        return header_pages(identification, build_comment(plan.kept), setup, 0, nullptr).size();
    };
    plan.headers_end = measure();
    // Each pass removes one field, so the loop ends even if nothing fits; with no field left and
    // the headers still too long, fits becomes false. Among equally large fields the first one
    // goes.
    while (plan.headers_end > window && !plan.kept.fields.empty()) {
        auto largest = std::max_element(plan.kept.fields.begin(), plan.kept.fields.end(),
                                        [](const std::string &a, const std::string &b) { return a.size() < b.size(); });
        // The name has to be taken before erase, which invalidates the iterator.
        plan.dropped.push_back(name_of(*largest));
        plan.kept.fields.erase(largest);
        plan.headers_end = measure();
    }
    plan.fits = plan.headers_end <= window;
    return plan;
}

}  // namespace orvtool
