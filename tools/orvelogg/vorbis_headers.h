// The Vorbis I identification and comment headers as the tool reads them:
// stream parameters, vendor and tags, and a comment header rebuilt without
// pictures and oversize fields.
#ifndef ORVELOGG_TOOL_VORBIS_HEADERS_H
#define ORVELOGG_TOOL_VORBIS_HEADERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace orvtool {

struct Identification {
    int channels = 0;
    uint32_t rate = 0;
    int32_t bitrate_max = 0, bitrate_nominal = 0, bitrate_min = 0;
    int blocksize_0 = 0, blocksize_1 = 0;
};

// Empty string when valid, otherwise what is wrong with it.
std::string parse_identification(const std::vector<uint8_t> &packet, Identification *out);

struct Comment {
    std::string vendor;
    std::vector<std::string> fields;  // "NAME=value", as stored
};
std::string parse_comment(const std::vector<uint8_t> &packet, Comment *out);
std::vector<uint8_t> build_comment(const Comment &c);

// Whether a setup packet at least carries its type and signature.
bool is_setup_packet(const std::vector<uint8_t> &packet);

// A field that holds picture data (METADATA_BLOCK_PICTURE, COVERART...).
bool is_picture_field(const std::string &field);

}  // namespace orvtool

#endif
