// Header-level verdicts: each test mirrors one way the plug-in's open or
// decode ends early, so the tool can name the reason the plug-in cannot.
#include "stream_analysis.h"

#include <algorithm>

#include "header_pages.h"

namespace orvtool {

namespace {

// Channels and rate are read last because they mean something only once the identification header
// has parsed; a link of another codec, or a Vorbis one with a bad header, returns before that.
std::string params_text(const LinkParams &p) {
    if (p.codec != "Vorbis") return p.codec;
    if (!p.id_ok) return "Vorbis with a bad identification header";
    return std::to_string(p.id.channels) + " ch " + std::to_string(p.id.rate) + " Hz";
}

// Problems keep the order in which they were found; the chain note at the end of analyse relies on
// this when it looks at the last one.
void add(Analysis &a, const char *kind, std::string message, std::string fix) {
    a.problems.push_back(Problem{kind, std::move(message), std::move(fix)});
}

// Needs the parsed headers and a filled a.layout. One file can get two problems here, the shared
// page and the length, and the final a.repairable depends on whether plan_comment finds a comment
// header that fits the window.
void check_header_layout(Analysis &a) {
    const HeaderLayout &h = a.layout;
    const std::string sizes = "identification " + std::to_string(h.sizes[0]) + ", comment " +
                              std::to_string(h.sizes[1]) + ", setup " + std::to_string(h.sizes[2]) + " bytes";
    bool shared_fixable = true;
    if (h.setup_shares_page)
        add(a, "shared-setup-page",
            "the setup header shares its last page (ending at byte " + std::to_string(h.end) +
                ") with audio packets; the plug-in wants audio to start on a fresh page",
            "orvelogg check --fix OUT FILE splits the page (lossless)");
    const std::vector<uint8_t> &idp = a.headers[0].bytes;
    const std::vector<uint8_t> &setup = a.headers[2].bytes;
    // An end equal to the window still fits, since h.end is one past the last byte: with a window
    // of 8192, an end of 8192 passes and 8193 is too long.
    bool too_long = h.end > a.open_window;
    // A shared page counts its audio too: the split alone may bring the end in.
    if (too_long && h.setup_shares_page &&
        header_pages(idp, a.headers[1].bytes, setup, 0, nullptr).size() <= a.open_window)
        too_long = false;
    // Returns with a.repairable as analyse set it, true, because the layout needs no repair.
    if (!too_long && !h.setup_shares_page) return;
    // Planned for a shared page even when the length is fine, since splitting that page rewrites
    // the headers and the result must still fit the window.
    const CommentPlan plan = plan_comment(idp, a.comment, setup, a.open_window, kOversizeField);
    if (too_long || !plan.fits) {
        if (plan.fits) {
            std::string dropped;
            // Names at most four dropped fields to keep the message short; with six dropped, the
            // list shows four names and then an ellipsis.
            for (size_t i = 0; i < plan.dropped.size() && i < 4; ++i) dropped += (i ? ", " : "") + plan.dropped[i];
            if (plan.dropped.size() > 4) dropped += ", ...";
            add(a, "headers-too-long",
                "headers end at byte " + std::to_string(h.end) + ", past the " + std::to_string(a.open_window) +
                    " bytes the plug-in reads at open (" + sizes + ")",
                "orvelogg check --fix OUT FILE rewrites the comment header (drops " +
                    (dropped.empty() ? std::string("nothing but page padding") : dropped) +
                    "; audio untouched), or remove the cover art / long tags with a tag editor");
        } else {
            // No comment header makes the three fit, so the shared page cannot be repaired either
            // and the whole file counts as not repairable.
            shared_fixable = false;
            add(a, "setup-too-large",
                "headers end at byte " + std::to_string(h.end) + ", past the " + std::to_string(a.open_window) +
                    " bytes the plug-in reads at open (" + sizes + "); the setup header alone is too large",
                "no lossless repair: re-encode at a lower quality (e.g. oggenc -q 4 or below for 5.1)");
        }
    }
    a.repairable = shared_fixable;
}

}  // namespace

// Checks run from the container inwards, and the first failure that makes later steps meaningless
// returns at once. Such an early return leaves repairable false and expected_frames at -1, which
// verify_repair takes as no frame count to compare. Layout and chain problems do not return, so
// they can add up.
Analysis analyse(const std::vector<uint8_t> &bytes, bool check_crc) {
    Analysis a;
    a.file_bytes = bytes.size();
    // The empty case is handled apart because size() - 1 would wrap around to a huge value. A
    // 5000-byte file gives a window of 4999, a 10000-byte file 8192.
    a.open_window = bytes.empty() ? 0 : std::min(bytes.size() - 1, kOpenWindow);
    const uint8_t *data = bytes.data();
    if (bytes.size() > 0x7FFFFFFFu) {
        add(a, "too-large", "larger than 2 GiB; the plug-in takes 32-bit file sizes", "split the file");
        return a;
    }
    // The size test must come first: begin() + 4 is valid only with at least four bytes.
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "OggS") {
        a.walk = walk_pages(data, bytes.size(), false);
        std::string fix = "convert it to Ogg Vorbis (e.g. ffmpeg -i FILE -c:a libvorbis OUT.ogg)";
        std::string what = "not Ogg: " + describe_non_ogg(data, bytes.size());
        // The largest size_t marks that no capture pattern was found. A pattern alone is not
        // enough for the strip advice; the walk must also have produced a page.
        if (a.walk.first_capture != static_cast<size_t>(-1) && !a.walk.pages.empty()) {
            what += "; an Ogg page begins at byte " + std::to_string(a.walk.first_capture) +
                    ", but the plug-in reads from byte 0";
            // tail counts bytes from 1, hence the + 1: a page at byte 128 needs tail -c +129.
            fix = "strip the " + std::to_string(a.walk.first_capture) +
                  " leading bytes (e.g. tail -c +" + std::to_string(a.walk.first_capture + 1) + " FILE > OUT.ogg)";
        }
        add(a, "not-ogg", what, fix);
        return a;
    }
    a.walk = walk_pages(data, bytes.size(), check_crc);
    a.links = find_links(data, a.walk);
    if (a.links.empty() || a.links[0].first_page != 0) {
        add(a, "truncated-headers", "Ogg, but the first page does not begin a stream (or the file is cut inside it)",
            "re-encode or re-download the file");
        return a;
    }
    // Adds exactly one entry to a.params per link, so the same index works for a.links and
    // a.params further down.
    for (const Link &l : a.links) {
        LinkParams p;
        p.offset = a.walk.pages[l.first_page].offset;
        size_t k = 0;
        while (k < l.codecs.size() && l.codecs[k] != "Vorbis") ++k;
        // k is the first Vorbis stream in the link and indexes codecs and serials alike; without
        // one, the link is described by its first stream's codec.
        p.codec = k < l.codecs.size() ? "Vorbis" : l.codecs[0];
        if (k < l.codecs.size()) {
            bool complete = false;
            const std::vector<Packet> first = stream_packets(data, a.walk, l.first_page, l.serials[k], 1, &complete);
            // Testing complete first keeps first[0] from being read when the packet was cut short.
            p.id_ok = complete && parse_identification(first[0].bytes, &p.id).empty();
            p.last_granule = last_granule(a.walk, l, l.serials[k]);
        }
        p.summary = params_text(p);
        a.params.push_back(p);
    }

    const Link &first = a.links[0];
    // The codec is Vorbis if any stream of the link is, so this catches a first link with no
    // Vorbis at all; Vorbis beside another stream goes on to the multiplexed check.
    if (a.params[0].codec != "Vorbis") {
        std::string names = first.codecs[0];
        for (size_t i = 1; i < first.codecs.size(); ++i) names += " + " + first.codecs[i];
        add(a, "other-codec", "Ogg, but " + names + ", not Vorbis",
            "convert it to Vorbis (e.g. ffmpeg -i FILE -c:a libvorbis OUT.ogg)");
        return a;
    }
    if (first.serials.size() > 1) {
        std::string names = first.codecs[0];
        for (size_t i = 1; i < first.codecs.size(); ++i) names += " + " + first.codecs[i];
        add(a, "multiplexed", "several logical streams multiplexed (" + names + "); the plug-in reads one",
            "extract the audio (e.g. ffmpeg -i FILE -vn -c:a copy OUT.ogg)");
        return a;
    }
    // With a single stream left, and that one Vorbis, index 0 is the right serial.
    a.serial = first.serials[0];
    bool complete = false;
    a.headers = stream_packets(data, a.walk, 0, a.serial, 3, &complete);
    a.headers_complete = complete;
    if (!complete) {
        const size_t got = a.headers.size();
        add(a, "truncated-headers",
            "truncated inside the headers: the file (" + std::to_string(bytes.size()) + " bytes) ends before the " +
                (got == 0 ? "identification" : got == 1 ? "comment" : "setup") + " header is complete",
            "re-encode or re-download the file");
        return a;
    }
    // Each parser runs only while the ones before it found nothing wrong, so the message names the
    // first bad header.
    std::string why = parse_identification(a.headers[0].bytes, &a.id);
    if (why.empty()) why = parse_comment(a.headers[1].bytes, &a.comment);
    if (why.empty() && !is_setup_packet(a.headers[2].bytes)) why = "the third packet is not a Vorbis setup header";
    if (!why.empty()) {
        add(a, "bad-headers", why, "re-encode the file");
        return a;
    }
    if (a.id.channels > kMaxChannels) {
        add(a, "too-many-channels",
            std::to_string(a.id.channels) + " channels; the plug-in decodes 1 to " + std::to_string(kMaxChannels),
            "re-encode with fewer channels");
        return a;
    }
    for (int i = 0; i < 3; ++i) a.layout.sizes[i] = a.headers[static_cast<size_t>(i)].bytes.size();
    a.layout.setup_page = a.headers[2].last_page;
    const Page &sp = a.walk.pages[a.layout.setup_page];
    // The end covers the whole page, including any audio packets on it: a setup page at offset
    // 4000 with 4500 bytes ends at 8500, however small the setup packet is.
    a.layout.end = sp.offset + sp.size;
    a.layout.setup_shares_page = a.headers[2].page_has_more;
    // Must precede check_header_layout, which leaves the flag alone when it finds nothing to
    // repair and may clear it otherwise.
    a.repairable = true;
    check_header_layout(a);

    for (size_t k = 0; k < a.links.size(); ++k) {
        const Link &l = a.links[k];
        // end_page stands for no end-of-stream page seen yet. With the flag on page 7 of pages 0
        // to 9, pages 8 and 9 are counted and after becomes 2.
        size_t eos = l.end_page, after = 0;
        for (size_t i = l.first_page; i < l.end_page; ++i) {
            const Page &p = a.walk.pages[i];
            if (p.serial != l.serials[0]) continue;
            if (eos != l.end_page) ++after;
            else if (p.flags & PAGE_EOS) eos = i;
        }
        if (after)
            a.notes.push_back("warning: " + std::to_string(after) + (after == 1 ? " page" : " pages") +
                              " of the stream after its end-of-stream page (byte " +
                              std::to_string(a.walk.pages[eos].offset) + "); the file is malformed there");
    }
    a.expected_frames = 0;
    // Each link is divided by its own rate, and links past a parameter change count too: 441000
    // frames at 44100 Hz plus 480000 at 48000 Hz make 20 seconds. A missing or negative granule
    // position adds nothing.
    for (const LinkParams &p : a.params)
        if (p.id_ok && p.id.rate) a.duration_s += static_cast<double>(p.last_granule > 0 ? p.last_granule : 0) / p.id.rate;
    if (a.duration_s > 0) a.average_bitrate = static_cast<double>(bytes.size()) * 8.0 / a.duration_s;
    size_t plays = a.params.size();
    if (a.links.size() > 1) {
        std::string list;
        for (size_t i = 0; i < a.params.size(); ++i)
            list += (i ? "; " : "") + std::string("link ") + std::to_string(i + 1) + " at byte " +
                    std::to_string(a.params[i].offset) + ": " + params_text(a.params[i]);
        // Every later link is compared with the first, not with its neighbour, and by codec,
        // channels and rate alone.
        for (size_t i = 1; i < a.params.size(); ++i) {
            const LinkParams &p = a.params[i];
            if (p.codec != "Vorbis" || !p.id_ok || p.id.channels != a.id.channels || p.id.rate != a.id.rate) {
                add(a, "chained-change",
                    "chained, " + std::to_string(a.links.size()) + " links (" + list + "); the plug-in stops at link " +
                        std::to_string(i + 1) + ", whose parameters differ",
                    "split the links into separate files, or re-encode them with the same rate and channels");
                // Overrides the header verdict, so a chain with a change is not repairable even if
                // its header pages could be rewritten.
                a.repairable = false;
                a.changed_link = i;
                // Links before i are counted: a change at index 2 leaves links 1 and 2 in
                // expected_frames, while the message names link 3.
                plays = i;
                break;
            }
        }
    }
    for (size_t i = 0; i < plays; ++i) a.expected_frames += a.params[i].last_granule > 0 ? a.params[i].last_granule : 0;
    if (a.links.size() > 1) {
        std::string list;
        for (size_t i = 0; i < a.params.size(); ++i)
            list += (i ? "; " : "") + std::string("link ") + std::to_string(i + 1) + " at byte " +
                    std::to_string(a.params[i].offset) + ": " + params_text(a.params[i]);
        // Looking at the last problem suffices because nothing is added after chained-change.
        if (a.problems.empty() || a.problems.back().kind != "chained-change")
            a.notes.push_back("chained, " + std::to_string(a.links.size()) + " links with the same parameters (" +
                              list + ")");
    }
    return a;
}

}  // namespace orvtool
