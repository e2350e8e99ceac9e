// Page walk, packet assembly, link grouping and codec naming for the tool.
#include "ogg_scan.h"

#include <string.h>

#include "ogg_crc.h"

namespace orvtool {

namespace {

// Takes a file's bytes apart from the outside in: walk_pages finds the pages and records damage,
// find_links groups them into chained links and names their codecs, and stream_packets joins the
// segments of one serial into packets. The later steps use page indexes into the PageWalk together
// with the data buffer, so they must get the same buffer the walk was made from. read_page has
// already checked page offsets and sizes against the file length, which is why those steps index
// the bytes without testing again.
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool is_capture(const uint8_t *data, size_t size, size_t at) {
    return at + 4 <= size && memcmp(data + at, "OggS", 4) == 0;
}

size_t next_capture(const uint8_t *data, size_t size, size_t from) {
    if (from >= size) return size;
    // memchr finds candidates fast; memmem is not on every target.
    size_t at = from;
    while (at + 4 <= size) {
        // The length stops at the last position where four bytes still fit: with size 10 and at 2
        // it covers 5 bytes, indexes 2 to 6, so the compare below cannot read past the end.
        const void *o = memchr(data + at, 'O', size - at - 3);
        if (!o) break;
        at = static_cast<size_t>(static_cast<const uint8_t *>(o) - data);
        if (memcmp(data + at, "OggS", 4) == 0) return at;
        ++at;
    }
    return size;
}

// A page whose header and body lie within the file; false otherwise.
bool read_page(const uint8_t *data, size_t size, size_t at, Page *p, bool *cut) {
    *cut = false;
    if (at + 27 > size) {
        *cut = true;
        return false;
    }
    // Fails without setting cut, so the walk skips such a page as garbage and searches on instead
    // of stopping as it does at a cut-off end.
    if (data[at + 4] != 0) return false;  // stream structure version
    const size_t segs = data[at + 26];
    if (at + 27 + segs > size) {
        *cut = true;
        return false;
    }
    size_t body = 0;
    for (size_t i = 0; i < segs; ++i) body += data[at + 27 + i];
    if (at + 27 + segs + body > size) {
        *cut = true;
        return false;
    }
    p->offset = at;
    p->size = 27 + segs + body;
    p->flags = data[at + 5];
    // Stored lowest byte first, so the loop goes from byte 13 of the page down to byte 6. Eight
    // bytes of 0xFF become -1 in the cast.
    uint64_t g = 0;
    for (int i = 7; i >= 0; --i) g = (g << 8) | data[at + 6 + static_cast<size_t>(i)];
    p->granule = static_cast<int64_t>(g);
    p->serial = le32(data + at + 14);
    p->sequence = le32(data + at + 18);
    p->segments = static_cast<uint8_t>(segs);
    return true;
}

bool page_crc_matches(const uint8_t *data, const Page &p) {
    return orv_loader::ogg_page_crc_matches(data + p.offset, p.size);
}

}  // namespace

PageWalk walk_pages(const uint8_t *data, size_t size, bool check_crc) {
    PageWalk w;
    w.first_capture = next_capture(data, size, 0);
    if (w.first_capture == size) {
        w.first_capture = static_cast<size_t>(-1);
        return w;
    }
    // Starts at 0 and not at first_capture, so that bytes in front of the first page are recorded
    // as garbage.
    size_t at = 0;
    bool skipped_page = false;  // a sequence gap right after it is the same damage
    size_t garbage_before = 0;  // 1 + index of the garbage just skipped
    while (at < size) {
        Page p;
        bool cut = false;
        if (is_capture(data, size, at) && read_page(data, size, at, &p, &cut)) {
            if (check_crc && !page_crc_matches(data, p)) {
                w.damage.push_back({at, "page " + std::to_string(p.sequence) + ": CRC mismatch", DamageKind::bad_crc});
                skipped_page = true;
                // The length in a page that fails its CRC may itself be wrong, so the search
                // resumes one byte on and not after p.size.
                at = next_capture(data, size, at + 1);
                continue;
            }
            // A sequence gap within one logical stream means pages went missing.
            const size_t garbage = garbage_before;
            garbage_before = 0;
            for (auto it = w.pages.rbegin(); it != w.pages.rend(); ++it) {
                if (it->serial != p.serial) continue;
                // Garbage between two pages that number on without a gap, say 7 and 8, cost no
                // page. If 10 follows 7 instead, the next test records missing pages, unless a CRC
                // failure just before already accounts for them.
                if (garbage && p.sequence == it->sequence + 1) w.damage[garbage - 1].nothing_lost = true;
                if (!(p.flags & PAGE_BOS) && p.sequence != it->sequence + 1 && !skipped_page)
                    w.damage.push_back({at, "page sequence jumps from " + std::to_string(it->sequence) + " to " +
                                                std::to_string(p.sequence) + " (pages missing)", DamageKind::pages_missing});
                break;
            }
            skipped_page = false;
            w.pages.push_back(p);
            at += p.size;
            continue;
        }
        if (cut && is_capture(data, size, at)) {
            w.cut_at_end = true;
            w.damage.push_back({at, "last page cut off by the end of the file (" + std::to_string(size - at) +
                                        " bytes)", DamageKind::cut_end});
            break;
        }
        const size_t next = next_capture(data, size, at + 1);
        // Silent in one case: a capture pattern at byte 0 that does not begin a readable page,
        // with no other in the file. For 12 stray bytes at 4096 with a capture pattern right after
        // them, the resync is reported at byte 4108.
        if (at > 0 || next < size)
            w.damage.push_back({at, std::to_string(next - at) + " bytes that are not an Ogg page skipped" +
                                        (next < size ? ", resync at byte " + std::to_string(next) : ""),
                                DamageKind::garbage});
        garbage_before = w.damage.size();
        at = next;
    }
    return w;
}

std::vector<Packet> stream_packets(const uint8_t *data, const PageWalk &walk, size_t first, uint32_t serial,
                                   size_t limit, bool *complete) {
    std::vector<Packet> out;
    std::vector<uint8_t> partial;
    bool in_packet = false;
    bool began = false;
    for (size_t i = first; i < walk.pages.size() && out.size() < limit; ++i) {
        const Page &p = walk.pages[i];
        if (began && (p.flags & PAGE_BOS)) break;  // the next link begins
        if (p.serial != serial) continue;
        began = true;
        const uint8_t *lacing = data + p.offset + 27;
        const uint8_t *body = data + p.offset + p.header_size();
        if (!(p.flags & PAGE_CONTINUED) && in_packet) {
            partial.clear();  // an unfinished packet the page does not continue is lost
            in_packet = false;
        }
        size_t pos = 0;
        for (size_t s = 0; s < p.segments && out.size() < limit; ++s) {
            if (!in_packet && s == 0 && (p.flags & PAGE_CONTINUED) && out.empty() && partial.empty()) {
                // Continuation of something we never saw the start of: skip to its end.
                size_t k = s;
                while (k < p.segments && lacing[k] == 255) pos += lacing[k++];
                // The segment under 255 ends the unseen packet. With lacing 255, 255, 40, 100 the
                // loop stops at k = 2, this brings pos to 550, and the next segment handled is the
                // 100.
                if (k < p.segments) pos += lacing[k];
                s = k;
                continue;
            }
            partial.insert(partial.end(), body + pos, body + pos + lacing[s]);
            pos += lacing[s];
            in_packet = true;
            if (lacing[s] < 255) {
                Packet pk;
                pk.bytes.swap(partial);
                pk.last_page = i;
                pk.page_has_more = s + 1 < p.segments;
                out.push_back(std::move(pk));
                partial.clear();
                in_packet = false;
            }
        }
    }
    *complete = out.size() >= limit;
    return out;
}

std::vector<Link> find_links(const uint8_t *data, const PageWalk &walk) {
    std::vector<Link> links;
    for (size_t i = 0; i < walk.pages.size(); ++i) {
        const Page &p = walk.pages[i];
        if (!(p.flags & PAGE_BOS)) continue;
        // end_page is one past the last BOS page so far, so equality means that this page follows
        // directly. With pages B B d d B d, where B is BOS, the links come out as pages 0 to 3 and
        // 4 to 5.
        const bool same_group = !links.empty() && links.back().end_page == i;
        if (!same_group) {
            if (!links.empty()) links.back().end_page = i;
            Link l;
            l.first_page = i;
            links.push_back(l);
        }
        Link &l = links.back();
        l.serials.push_back(p.serial);
        const size_t body = p.offset + p.header_size();
        // The first lacing value limits the look to the first segment, and a page without segments
        // gives 0, for which codec_of answers "unknown".
        const size_t first_len = p.segments ? data[p.offset + 27] : 0;
        l.codecs.push_back(codec_of(data + body, first_len));
        l.end_page = i + 1;  // grows while BOS pages follow each other
    }
    for (size_t k = 0; k < links.size(); ++k) {
        // The BOS group ends where its first non-BOS page is; the link runs to the next group.
        size_t end = walk.pages.size();
        for (size_t i = links[k].end_page; i < walk.pages.size(); ++i)
            if (walk.pages[i].flags & PAGE_BOS) {
                end = i;
                break;
            }
        links[k].end_page = end;
    }
    return links;
}

std::string codec_of(const uint8_t *p, size_t n) {
    auto starts = [&](const char *magic, size_t len) { return n >= len && memcmp(p, magic, len) == 0; };
    if (starts("\x01vorbis", 7)) return "Vorbis";
    if (starts("OpusHead", 8)) return "Opus";
    // The literal is split after \x7f because a hex escape takes in all hex digits that follow,
    // and F is one.
    if (starts("\x7f" "FLAC", 5) || starts("fLaC", 4)) return "FLAC";
    if (starts("Speex   ", 8)) return "Speex";
    if (starts("\x80theora", 7)) return "Theora";
    if (starts("fishead\0", 8)) return "Skeleton";
    if (starts("\x80kate\0\0\0", 8)) return "Kate";
    if (starts("CELT    ", 8)) return "CELT";
    if (starts("PCM     ", 8)) return "PCM";
    if (starts("OVP80", 5)) return "VP8";
    if (starts("BBCD", 4)) return "Dirac";
    return "unknown";
}

std::string describe_non_ogg(const uint8_t *p, size_t n) {
    auto starts = [&](const char *magic, size_t len) { return n >= len && memcmp(p, magic, len) == 0; };
    if (n == 0) return "an empty file";
    if (n >= 12 && starts("RIFF", 4) && memcmp(p + 8, "WAVE", 4) == 0) return "a WAV file";
    if (n >= 12 && starts("FORM", 4) && (memcmp(p + 8, "AIFF", 4) == 0 || memcmp(p + 8, "AIFC", 4) == 0))
        return "an AIFF file";
    // MPEG audio starts with eleven set bits. The mask keeps JPEG apart, though it also starts
    // with 0xFF: 0xD8 & 0xE0 is 0xC0, while 0xFB & 0xE0 is 0xE0.
    if (starts("ID3", 3) || (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)) return "an MP3 file (or other MPEG audio)";
    if (starts("fLaC", 4)) return "a native FLAC file";
    if (starts("MThd", 4)) return "a MIDI file";
    if (starts("\x89PNG", 4)) return "a PNG image";
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "a JPEG image";
    if (starts("PK\x03\x04", 4)) return "a ZIP archive";
    if (n >= 8 && memcmp(p + 4, "ftyp", 4) == 0) return "an MP4/M4A file";
    if (starts("\x1a\x45\xdf\xa3", 4)) return "a Matroska/WebM file";
    // Judges by the first 512 bytes at most. Bytes from 0x80 up count as printable, so UTF-8 text
    // passes, while a single control character other than tab, line feed or carriage return rules
    // text out.
    size_t printable = 0;
    const size_t look = n < 512 ? n : 512;
    for (size_t i = 0; i < look; ++i)
        if (p[i] == '\n' || p[i] == '\r' || p[i] == '\t' || (p[i] >= 0x20 && p[i] != 0x7F)) ++printable;
    if (printable == look) return "a text file";
    return "not a known format";
}

int64_t last_granule(const PageWalk &walk, const Link &link, uint32_t serial) {
    // Goes backward, so the first hit is the latest page of that serial with a position. i stays
    // one above the index used, which keeps the unsigned counter from wrapping when first_page is
    // 0. A granule of -1 marks a page on which no packet ends: 1024, 4096, -1 gives 4096.
    for (size_t i = link.end_page; i > link.first_page; --i) {
        const Page &p = walk.pages[i - 1];
        if (p.serial == serial && p.granule != -1) return p.granule;
    }
    return -1;
}

}  // namespace orvtool
