// The whole-page test: capture pattern, version, length and CRC.
#include "ogg_page.h"

#include <string.h>

#include "crc32.h"

// Bytes are judged as far as they have arrived: the five fixed ones, the segment table, the
// length, and last the CRC over the whole page. find_intact_page applies this test at capture
// patterns inside a longer run of bytes and keeps the intact page that ends first.
PageCheck check_page(const uint8_t *p, size_t avail, size_t *length) {
    for (size_t i = 0; i < 5 && i < avail; ++i)
        if (p[i] != "OggS"[i]) return PageCheck::not_a_page;  // the version byte is 0 too
    if (avail < static_cast<size_t>(OGG_PAGE_HEADER_BYTES)) return PageCheck::incomplete;
    if (avail < static_cast<size_t>(OGG_PAGE_HEADER_BYTES) + p[OGG_PAGE_SEGMENTS]) return PageCheck::incomplete;
    const size_t n = ogg_page_length(p);
    if (avail < n) return PageCheck::incomplete;
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    // The page's CRC is computed with its own field as zero, so four zeros stand in for bytes 22
    // to 25.
    uint32_t crc = ogg_crc_update(0, p, OGG_PAGE_CRC);
    crc = ogg_crc_update(crc, zeros, 4);
    crc = ogg_crc_update(crc, p + OGG_PAGE_CRC + 4, n - OGG_PAGE_CRC - 4);
    if (crc != ogg_le32(p + OGG_PAGE_CRC)) return PageCheck::damaged;
    *length = n;
    return PageCheck::intact;
}

size_t find_intact_page(const uint8_t *p, size_t from, size_t avail, size_t judged_to, const uint32_t *repeat_of,
                        size_t *settled) {
    *settled = avail > from + 3 ? avail - 3 : from;
    bool pending = false;
    size_t best = OGG_NO_PAGE, best_end = OGG_NO_PAGE;
    for (size_t q = from; q + 4 <= avail; ++q) {
        const void *o = memchr(p + q, 'O', avail - q - 3);
        if (!o) break;
        q = static_cast<size_t>(static_cast<const uint8_t *>(o) - p);
        if (memcmp(p + q, "OggS", 4) != 0 || (q + 4 < avail && p[q + 4] != 0)) continue;
        const bool header_whole = q + OGG_PAGE_HEADER_BYTES <= avail &&
                                  q + OGG_PAGE_HEADER_BYTES + p[q + OGG_PAGE_SEGMENTS] <= avail;
        const size_t end = header_whole ? q + ogg_page_length(p + q) : OGG_NO_PAGE;
        if (end > avail) {
            // Only the first unfinished page sets the restart point; the scan goes on, since an
            // intact page may begin inside the length this header claims.
            if (!pending) *settled = q;
            pending = true;
            continue;
        }
        // Of intact pages at 10 to 200 and 50 to 120, the second replaces the first as best.
        if (end <= judged_to || end >= best_end) continue;
        size_t length;
        if (check_page(p + q, avail - q, &length) != PageCheck::intact) continue;
        if (repeat_of && ogg_page_repeats(ogg_le32(p + q + OGG_PAGE_SEQUENCE), *repeat_of)) continue;
        best = q;
        best_end = end;
    }
    return best;
}
