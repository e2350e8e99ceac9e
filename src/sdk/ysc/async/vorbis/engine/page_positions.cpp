// Sample positions from one page: its granule position is where the last
// packet ending on it ends, and each packet before that ends a quarter of its
// own and its predecessor's block sizes earlier.
#include "page_positions.h"

#include "../ogg/ogg_page.h"
#include "../ogg/ogg_reader.h"

namespace {

// The block size and left window start of the audio packet at p[0, len), as
// the packet decode reads them (bits past the packet's end read as 0).
// *usable is false for a packet passed over without a frame (empty, or a
// header); the result is false for a mode that does not exist, on which the
// packet's decode fails.
bool peek_block(const VorbisDecoder *d, const uint8_t *p, size_t len, bool *usable, int32_t *n, int32_t *left) {
    *usable = false;
    if (len == 0 || (p[0] & 1)) return true;  // passed over without a frame
    uint32_t bits = 0;
    for (size_t i = 0; i < 2 && i < len; ++i) bits |= static_cast<uint32_t>(p[i]) << (8 * i);
    const int mode_bits = ilog(static_cast<uint32_t>(d->setup.num_modes - 1));
    const uint32_t mode = (bits >> 1) & ((1u << mode_bits) - 1u);
    if (mode >= static_cast<uint32_t>(d->setup.num_modes)) return false;
    const int blockflag = d->setup.modes[mode].vorbis_mode_blockflag ? 1 : 0;
    *n = blockflag ? d->setup.blocksize_1 : d->setup.blocksize_0;
    const uint32_t prev = (bits >> (1 + mode_bits)) & 1u;
    *left = blockflag && !prev ? (*n - d->setup.blocksize_0) / 4 : 0;
    *usable = true;
    return true;
}

}  // namespace

bool positions_from_page(VorbisDecoder *d, const uint8_t *page, int64_t *start) {
    const uint32_t granule_lo = ogg_le32(page + OGG_PAGE_GRANULE);
    const uint32_t granule_hi = ogg_le32(page + OGG_PAGE_GRANULE + 4);
    if (granule_lo == 0xFFFFFFFFu && granule_hi == 0xFFFFFFFFu) return false;
    const int segs = page[OGG_PAGE_SEGMENTS];
    const uint8_t *lacing = page + OGG_PAGE_HEADER_BYTES;
    const uint8_t *body = lacing + segs;
    int i = 0;
    size_t off = 0;
    if (page[OGG_PAGE_HEADER_TYPE] & OGG_PAGE_CONTINUED) {  // the tail of a packet not decoded
        while (i < segs && lacing[i] == 255) off += lacing[i++];
        if (i == segs) return false;
        off += lacing[i++];
    }
    // Centres of consecutive blocks lie a quarter of each block size apart.
    int32_t first_n = 0, first_left = 0, prev_n = 0, last_step = 0;
    int64_t span = 0;  // from the first block's centre to the last one's
    int blocks = 0;
    while (i < segs) {
        const size_t at = off;
        size_t len = 0;
        while (i < segs && lacing[i] == 255) len += lacing[i++];
        if (i == segs) break;  // ends on a later page: after the granule position
        len += lacing[i++];
        off += len;
        bool usable;
        int32_t n = 0, left = 0;
        if (!peek_block(d, body + at, len, &usable, &n, &left)) return false;
        if (!usable) continue;
        if (blocks++ == 0) {
            first_n = n;
            first_left = left;
        } else {
            last_step = (prev_n + n) / 4;
            span += last_step;
        }
        prev_n = n;
    }
    if (blocks == 0) return false;
    // On the last page the granule position may end the final frame early,
    // by an amount the page does not say: the final packet is then taken to
    // yield nothing, so no frame past the stream's end is delivered.
    if (page[OGG_PAGE_HEADER_TYPE] & OGG_PAGE_LAST) span -= last_step;
    const int64_t granule = static_cast<int64_t>(static_cast<uint64_t>(granule_hi) << 32 | granule_lo);
    *start = granule - span;
    // The first packet only primes the overlap; its frame counts from its
    // left window start up to its centre.
    d->positions.sample_pos = static_cast<uint32_t>(granule_lo - static_cast<uint32_t>(span)) -
                              static_cast<uint32_t>(first_n / 2 - first_left);
    d->positions.sample_pos_valid = VD_POS_FROM_GRANULE;
    return true;
}
