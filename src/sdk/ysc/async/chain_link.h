// The glue's part in chained files: taking over a new link whose first page
// the engine has found at the read position.
#ifndef ORV_CHAIN_LINK_H
#define ORV_CHAIN_LINK_H

#include <stdint.h>

struct CodecStream;

enum LinkOpen {
    LINK_OPENED = 1,      // the decoder now holds the new link's setup; input_read is past its headers
    LINK_NEEDS_INPUT = 0, // its headers are not all in the input buffer yet
    LINK_REFUSED = -1,    // other rate or channels, damaged headers, or no memory: the stream ends here
};

// Probes the headers at input_read; when they fit the stream's format, opens
// the decoder anew over them, in the same block or, when the link needs
// more, in a new block of exactly its size (the old one is freed once the
// new one is had, so a failed allocation leaves the stream as it was).
LinkOpen open_next_link(CodecStream *stream);

#endif
