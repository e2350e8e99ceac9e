// Identification and comment header fields, read with every length checked.
#include "vorbis_headers.h"

#include <ctype.h>
#include <string.h>

namespace orvtool {

namespace {

// The size test must stay first: it covers the type byte and the six signature bytes read after
// it.
bool has_signature(const std::vector<uint8_t> &p, uint8_t type) {
    return p.size() >= 7 && p[0] == type && memcmp(p.data() + 1, "vorbis", 6) == 0;
}

// Each byte is widened before shifting, so a high top byte cannot overflow a signed int. Bytes 44
// AC 00 00 (hex) give 44100.
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

// Fields are stored before they are checked, so after an error the output may be partly filled;
// callers must go by the returned text.
std::string parse_identification(const std::vector<uint8_t> &p, Identification *id) {
    if (!has_signature(p, 1)) return "the first packet is not a Vorbis identification header";
    if (p.size() < 30) return "the identification header is cut short";
    // Offsets from b skip type and signature. The last one read, b[22], is packet byte 29, hence
    // the minimum of 30.
    const uint8_t *b = p.data() + 7;
    if (le32(b) != 0) return "the identification header gives Vorbis version " + std::to_string(le32(b));
    id->channels = b[4];
    id->rate = le32(b + 5);
    id->bitrate_max = static_cast<int32_t>(le32(b + 9));
    id->bitrate_nominal = static_cast<int32_t>(le32(b + 13));
    id->bitrate_min = static_cast<int32_t>(le32(b + 17));
    // The low four bits hold the exponent of the short block and the high four that of the long
    // one: 0xB8 gives 256 and 2048.
    const int e0 = b[21] & 15, e1 = b[21] >> 4;
    id->blocksize_0 = 1 << e0;
    id->blocksize_1 = 1 << e1;
    if (id->channels == 0) return "the identification header gives 0 channels";
    if (id->rate == 0) return "the identification header gives a sample rate of 0";
    if (e0 < 6 || e0 > 13 || e1 < 6 || e1 > 13 || e0 > e1)
        return "the identification header gives invalid block sizes";
    if (!(b[22] & 1)) return "the identification header has no framing bit";
    return "";
}

std::string parse_comment(const std::vector<uint8_t> &p, Comment *c) {
    if (!has_signature(p, 3)) return "the second packet is not a Vorbis comment header";
    size_t at = 7;
    // Reads one length-prefixed string and moves on. Comparing n with the bytes left, rather than
    // adding it to the position, avoids overflow.
    auto take = [&](std::string *s) {
        if (at + 4 > p.size()) return false;
        const uint32_t n = le32(p.data() + at);
        at += 4;
        if (n > p.size() - at) return false;
        s->assign(reinterpret_cast<const char *>(p.data() + at), n);
        at += n;
        return true;
    };
    if (!take(&c->vendor)) return "the comment header is cut short";
    if (at + 4 > p.size()) return "the comment header is cut short";
    const uint32_t count = le32(p.data() + at);
    at += 4;
    // The count comes from the packet and reserves nothing; each field uses at least four bytes,
    // so an inflated count ends in an error once the data runs out.
    for (uint32_t i = 0; i < count; ++i) {
        std::string f;
        if (!take(&f)) return "the comment header is cut short";
        c->fields.push_back(std::move(f));
    }
    return "";
}

std::vector<uint8_t> build_comment(const Comment &c) {
    std::vector<uint8_t> p = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    put32(p, static_cast<uint32_t>(c.vendor.size()));
    p.insert(p.end(), c.vendor.begin(), c.vendor.end());
    put32(p, static_cast<uint32_t>(c.fields.size()));
    for (const std::string &f : c.fields) {
        put32(p, static_cast<uint32_t>(f.size()));
        p.insert(p.end(), f.begin(), f.end());
    }
    p.push_back(1);  // framing bit
    return p;
}

bool is_setup_packet(const std::vector<uint8_t> &p) { return has_signature(p, 5); }

// Without an equals sign, the whole field is taken as the name. Upper-casing makes the match
// ignore case, and the unsigned char cast keeps toupper defined for bytes above 127.
bool is_picture_field(const std::string &field) {
    const size_t eq = field.find('=');
    std::string name = field.substr(0, eq);
    for (char &ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return name == "METADATA_BLOCK_PICTURE" || name == "COVERART" || name == "COVERARTMIME";
}

}  // namespace orvtool
