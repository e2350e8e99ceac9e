// The tool's own reading of a file's Ogg structure (RFC 3533): pages with
// their CRC verdicts, skipped bytes, chained links with the logical streams
// each begins, and a stream's packets. Independent of the plug-in's reader,
// so the tool can say why the plug-in refuses a file.
#ifndef ORVELOGG_TOOL_OGG_SCAN_H
#define ORVELOGG_TOOL_OGG_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace orvtool {

enum PageFlag : uint8_t { PAGE_CONTINUED = 1, PAGE_BOS = 2, PAGE_EOS = 4 };

struct Page {
    size_t offset = 0;
    size_t size = 0;  // header, lacing and body
    uint8_t flags = 0;
    int64_t granule = -1;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    uint8_t segments = 0;
    bool crc_ok = true;  // only examined when the walk checks CRCs
    size_t header_size() const { return 27u + segments; }
};

// Something a player would stumble over, at a byte offset.
enum class DamageKind { bad_crc, garbage, pages_missing, cut_end };
struct Damage {
    size_t offset;
    std::string what;
    DamageKind kind;
    bool nothing_lost = false;  // garbage with the pages on either side consecutive
};

struct PageWalk {
    std::vector<Page> pages;
    std::vector<Damage> damage;
    size_t first_capture = static_cast<size_t>(-1);  // where "OggS" first appears
    bool cut_at_end = false;                        // the last page runs past the end of the file
};

// Walks every page. Bytes that do not begin a page are skipped to the next
// capture pattern and reported; with check_crc a page whose CRC does not
// match is reported and skipped the same way a decoder would.
PageWalk walk_pages(const uint8_t *data, size_t size, bool check_crc);

// One logical stream's packet, with where it ends in the file.
struct Packet {
    std::vector<uint8_t> bytes;
    size_t last_page = 0;        // index in PageWalk::pages of the page it ends on
    bool page_has_more = false;  // further segments follow it on that page
};

// Up to `limit` packets of the stream `serial`, from page index `first` on,
// stopping at the next beginning-of-stream group (a new link). Complete
// packets only; *complete tells whether `limit` were found.
std::vector<Packet> stream_packets(const uint8_t *data, const PageWalk &walk, size_t first, uint32_t serial,
                                   size_t limit, bool *complete);

// A chained link: the logical streams that begin together, and its pages.
struct Link {
    size_t first_page = 0;
    size_t end_page = 0;  // one past its last page
    std::vector<uint32_t> serials;
    std::vector<std::string> codecs;  // by the first packet's magic, one per serial
};
std::vector<Link> find_links(const uint8_t *data, const PageWalk &walk);

// "Vorbis", "Opus", "FLAC", "Speex", "Theora", ... or "unknown" from a first packet.
std::string codec_of(const uint8_t *packet, size_t size);
// What a file that is not Ogg at its start looks like, e.g. "an MP3 file".
std::string describe_non_ogg(const uint8_t *data, size_t size);

// Last granule position of `serial` among the link's pages; -1 if none.
int64_t last_granule(const PageWalk &walk, const Link &link, uint32_t serial);

}  // namespace orvtool

#endif
