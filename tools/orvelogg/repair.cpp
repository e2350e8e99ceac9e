// Rebuilds the first link's header pages and carries every other page over.
#include "repair.h"

#include <stdint.h>
#include <string.h>

#include "header_pages.h"
#include "ogg_crc.h"

namespace orvtool {

namespace {

// Writes a copy of an Ogg file with shorter or separately paged headers, and can check that the
// audio came through unchanged. repair() settles whether the problems can be repaired, trims the
// comment header if it must, writes the header pages, moves audio off the setup's page and then
// appends the remaining pages. One sequence counter runs through those steps, so pages must be
// emitted in that order. audio_difference() reads both files afresh and compares packets, not
// pages, so new page numbers do not count as differences.
void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes 18 to 21 hold the sequence number and 22 to 25 the CRC, which Ogg computes with its own
// field zeroed; hence number, zero, then CRC. `page` must not point into `out`, whose storage may
// move on insert.
void append_renumbered(std::vector<uint8_t> &out, const uint8_t *page, size_t size, uint32_t sequence) {
    const size_t at = out.size();
    out.insert(out.end(), page, page + size);
    uint8_t *p = out.data() + at;
    put_le32(p + 18, sequence);
    put_le32(p + 22, 0);
    put_le32(p + 22, orv_loader::ogg_crc(p, size));
}

}  // namespace

Repair repair(const std::vector<uint8_t> &in, const Analysis &a) {
    Repair r;
    bool needed = false;
    // One problem of another kind stops the repair with its own message, even if a repairable one
    // came before it.
    for (const Problem &p : a.problems) {
        if (p.kind == "headers-too-long" || p.kind == "shared-setup-page") {
            needed = true;
            continue;
        }
        r.error = p.message + " -- " + p.fix;
        return r;
    }
    if (!needed) {
        r.error = "nothing to repair: the plug-in reads this file as it is";
        return r;
    }
    // The three headers, and links[0] further down, are read without a check, so an Analysis that
    // lists only the repairable kinds must contain them.
    const std::vector<uint8_t> &idp = a.headers[0].bytes;
    const std::vector<uint8_t> &setup = a.headers[2].bytes;
    std::vector<uint8_t> comment = a.headers[1].bytes;
    // The comment is cut only if the headers end beyond the window now, or would when laid out
    // afresh. The trial layout is used for its size alone, so serial 0 will do.
    if (a.layout.end > a.open_window || header_pages(idp, comment, setup, 0, nullptr).size() > a.open_window) {
        const CommentPlan plan = plan_comment(idp, a.comment, setup, a.open_window, kOversizeField);
        if (!plan.fits) {
            r.error = "the setup header alone is too large for the plug-in's open window; re-encode at a lower quality";
            return r;
        }
        comment = build_comment(plan.kept);
        std::string dropped;
        for (const std::string &d : plan.dropped) dropped += (dropped.empty() ? "" : ", ") + d;
        if (!dropped.empty())  // otherwise the split alone brought the end in
            r.changes.push_back("comment header " + std::to_string(a.layout.sizes[1]) + " -> " +
                                std::to_string(comment.size()) + " bytes: kept " +
                                std::to_string(plan.kept.fields.size()) + " tags, dropped " + dropped);
    }
    uint32_t sequence = 0;
    // Leaves `sequence` at the number the pages appended below carry on from.
    r.bytes = header_pages(idp, comment, setup, a.serial, &sequence);
    r.changes.push_back("headers end at byte " + std::to_string(r.bytes.size()) + " (was " +
                        std::to_string(a.layout.end) + ")");

    const Link &link = a.links[0];
    const std::vector<Page> &pages = a.walk.pages;
    const size_t sp = a.layout.setup_page;
    if (a.layout.setup_shares_page) {
        // The audio packets that followed the setup move to a page of their own,
        // keeping the original page's granule position and end-of-stream flag.
        const Page &p = pages[sp];
        const uint8_t *lacing = in.data() + p.offset + 27;
        size_t skip_segments = 0, skip_bytes = 0;
        {
            // Segments up to the setup's end: count packets ending on this page
            // until the one that completes the setup.
            bool complete = false;
            // Earlier headers may end on this page too; if the comment and the setup both do,
            // ends_here is 2.
            const std::vector<Packet> hdr = stream_packets(in.data(), a.walk, 0, a.serial, 3, &complete);
            size_t ends_here = 0;
            for (const Packet &pk : hdr)
                if (pk.last_page == sp) ++ends_here;
            size_t seen = 0;
            while (skip_segments < p.segments && seen < ends_here) {
                // A lacing value below 255 ends a packet. With lacing 255, 100, 255, 40, 60 and
                // ends_here 2, four segments and 650 bytes are skipped, and the 60-byte audio
                // packet moves.
                if (lacing[skip_segments] < 255) ++seen;
                skip_bytes += lacing[skip_segments++];
            }
        }
        std::vector<uint8_t> rest_lacing(lacing + skip_segments, lacing + p.segments);
        const uint8_t *body = in.data() + p.offset + p.header_size() + skip_bytes;
        const size_t body_bytes = p.size - p.header_size() - skip_bytes;
        // The moved audio starts with a new packet and is not the stream's beginning, so the
        // continued and beginning flags are dropped.
        const uint8_t flags = static_cast<uint8_t>(p.flags & PAGE_EOS);
        const std::vector<uint8_t> page = make_page(flags, p.granule, a.serial, sequence++, rest_lacing, body, body_bytes);
        r.bytes.insert(r.bytes.end(), page.begin(), page.end());
        r.changes.push_back("setup page split: " + std::to_string(p.segments - skip_segments) +
                            " audio segments moved to a new page with granule position " + std::to_string(p.granule));
    }
    size_t skipped_bytes = 0;
    size_t covered = pages.empty() ? 0 : pages[sp].offset + pages[sp].size;
    for (size_t i = sp + 1; i < pages.size(); ++i) {
        const Page &p = pages[i];
        // Counts the gap since the previous page: one ending at 5000 and the next starting at 5040
        // add 40 bytes.
        skipped_bytes += p.offset - covered;
        covered = p.offset + p.size;
        // Sequence numbers count per stream, so pages of other streams and of later links are
        // copied byte for byte.
        if (i < link.end_page && p.serial == a.serial)
            append_renumbered(r.bytes, in.data() + p.offset, p.size, sequence++);
        else
            r.bytes.insert(r.bytes.end(), in.data() + p.offset, in.data() + p.offset + p.size);
    }
    skipped_bytes += in.size() - covered;
    r.changes.push_back("audio pages copied with their packets untouched, renumbered, CRCs recomputed");
    if (skipped_bytes)
        r.changes.push_back(std::to_string(skipped_bytes) + " bytes outside any page dropped");
    r.ok = true;
    return r;
}

std::string audio_difference(const std::vector<uint8_t> &original, const std::vector<uint8_t> &copy) {
    struct Audio {
        std::vector<Packet> packets;
        std::vector<int64_t> granules;  // of the page each packet ends on, when it ends the page
    };
    auto audio_of = [](const std::vector<uint8_t> &bytes, Audio *out) {
        // CRCs are not examined, so a page with a bad one still contributes its packets to the
        // comparison.
        const PageWalk w = walk_pages(bytes.data(), bytes.size(), false);
        const std::vector<Link> links = find_links(bytes.data(), w);
        if (links.empty() || links[0].serials.empty()) return false;
        bool complete = false;
        // Covers only the first link's first stream. The limit is never meant to be reached, so
        // `complete` is ignored.
        out->packets = stream_packets(bytes.data(), w, links[0].first_page, links[0].serials[0], SIZE_MAX, &complete);
        if (out->packets.size() < 3) return false;
        // A Vorbis stream opens with three header packets, which a repair may change; the rest is
        // audio.
        out->packets.erase(out->packets.begin(), out->packets.begin() + 3);
        // -2 marks a packet with more segments after it on its page, where the granule position is
        // not its own; -1 is a value Ogg itself uses. Comparing these also shows whether a page
        // now ends after a different packet.
        for (const Packet &p : out->packets) out->granules.push_back(p.page_has_more ? -2 : w.pages[p.last_page].granule);
        return true;
    };
    Audio a, b;
    if (!audio_of(original, &a)) return "the original's audio packets cannot be read";
    if (!audio_of(copy, &b)) return "the copy's audio packets cannot be read";
    if (a.packets.size() != b.packets.size())
        return "the copy has " + std::to_string(b.packets.size()) + " audio packets, the original " +
               std::to_string(a.packets.size());
    for (size_t i = 0; i < a.packets.size(); ++i) {
        if (a.packets[i].bytes != b.packets[i].bytes) return "audio packet " + std::to_string(i) + " differs";
        if (a.granules[i] != b.granules[i])
            return "the page ending audio packet " + std::to_string(i) + " has another granule position";
    }
    return "";
}

}  // namespace orvtool
