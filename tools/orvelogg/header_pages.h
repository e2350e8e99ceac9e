// Header pages as a repair writes them: the identification packet alone on the
// first page, then comment and setup, the setup ending its page; and the
// comment a repair keeps so that all of them fit the plug-in's open window.
#ifndef ORVELOGG_TOOL_HEADER_PAGES_H
#define ORVELOGG_TOOL_HEADER_PAGES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "vorbis_headers.h"

namespace orvtool {

// One page from lacing and body, CRC filled in.
std::vector<uint8_t> make_page(uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
                               const std::vector<uint8_t> &lacing, const uint8_t *body, size_t body_bytes);

// The three header packets as pages numbered from 0; *pages gets their count.
std::vector<uint8_t> header_pages(const std::vector<uint8_t> &identification, const std::vector<uint8_t> &comment,
                                  const std::vector<uint8_t> &setup, uint32_t serial, uint32_t *pages);

struct CommentPlan {
    Comment kept;
    std::vector<std::string> dropped;  // field names with their sizes, for the report
    size_t headers_end = 0;            // where the rewritten header pages end
    bool fits = false;                 // headers_end within the window
};

// Drops picture fields and fields over `oversize` bytes; if the headers still
// end past `window`, drops the largest remaining fields until they fit.
CommentPlan plan_comment(const std::vector<uint8_t> &identification, const Comment &comment,
                         const std::vector<uint8_t> &setup, size_t window, size_t oversize);

}  // namespace orvtool

#endif
