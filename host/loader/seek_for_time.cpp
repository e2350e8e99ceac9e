// Time to byte offset for hosts: the identification header's rate and long
// block size, then a bisection over CRC-checked pages of the first logical
// stream by granule position.
#include <string.h>

#include <vector>

#include "loader.h"
#include "ogg_crc.h"

namespace orv_loader {

namespace {

struct PageHead {
    int64_t offset = 0, end = 0;
    int64_t granule = -1;
    uint32_t serial = 0;
    uint8_t flags = 0;
};

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

class Reader {
public:
    Reader(YscFetchFn fetch, uintptr_t user, int32_t size) : fetch_(fetch), user_(user), size_(size) {}

    // Fetches [at, at + n) clipped to the file; false on a failed fetch.
    bool read(int64_t at, int64_t n, std::vector<uint8_t> *out) {
        if (at < 0 || at >= size_) {
            out->clear();
            return true;
        }
        if (n > size_ - at) n = size_ - at;
        out->resize(static_cast<size_t>(n));
        int64_t got = 0;
        while (got < n) {
            const int32_t r = fetch_(user_, out->data() + got, static_cast<int32_t>(n - got),
                                     static_cast<int32_t>(at + got));
            if (r <= 0) return false;
            got += r;
        }
        return true;
    }

    // The first whole page with a matching CRC starting at or after `from`
    // and before `limit`; false when there is none.
    bool next_page(int64_t from, int64_t limit, PageHead *p) {
        std::vector<uint8_t> buf, page;
        const int64_t window = 65536;
        for (int64_t at = from; at < limit && at < size_; at += window - 3) {
            if (!read(at, window, &buf)) return false;
            for (size_t i = 0; i + 4 <= buf.size(); ++i) {
                if (at + static_cast<int64_t>(i) >= limit) return false;
                if (memcmp(buf.data() + i, "OggS", 4) != 0) continue;
                if (check(at + static_cast<int64_t>(i), &page, p)) return true;
            }
        }
        return false;
    }

    int32_t size() const { return size_; }

private:
    bool check(int64_t at, std::vector<uint8_t> *page, PageHead *p) {
        if (!read(at, 27 + 255, page) || page->size() < 27 || (*page)[4] != 0) return false;
        const size_t segs = (*page)[26];
        if (page->size() < 27 + segs) return false;
        size_t body = 0;
        for (size_t i = 0; i < segs; ++i) body += (*page)[27 + i];
        const int64_t total = static_cast<int64_t>(27 + segs + body);
        if (!read(at, total, page) || static_cast<int64_t>(page->size()) != total) return false;
        if (!ogg_page_crc_matches(page->data(), page->size())) return false;
        uint64_t g = 0;
        for (int i = 7; i >= 0; --i) g = (g << 8) | (*page)[6 + static_cast<size_t>(i)];
        p->offset = at;
        p->end = at + total;
        p->granule = static_cast<int64_t>(g);
        p->serial = le32(page->data() + 14);
        p->flags = (*page)[5];
        return true;
    }

    YscFetchFn fetch_;
    uintptr_t user_;
    int32_t size_;
};

}  // namespace

bool seek_offset_for_time(YscFetchFn fetch, uintptr_t user, int32_t file_size, double seconds, TimeSeek *out) {
    if (!fetch || !out || file_size < 58) return false;
    Reader r(fetch, user, file_size);
    std::vector<uint8_t> head;
    PageHead first;
    if (!r.next_page(0, 1, &first) || !r.read(0, first.end, &head)) return false;
    // The identification packet alone on the first page: 30 bytes.
    if (head.size() < 28 + 30 || head[26] < 1 || memcmp(head.data() + 27 + head[26], "\x01vorbis", 7) != 0)
        return false;
    const uint8_t *id = head.data() + 27 + head[26];
    const uint32_t rate = le32(id + 12);
    const int64_t long_block = int64_t{1} << (id[28] >> 4);
    if (rate == 0) return false;
    out->rate = static_cast<int32_t>(rate);
    out->offset = 0;
    out->granule = 0;
    const double want = seconds * rate;
    if (!(want >= static_cast<double>(long_block))) return true;  // also NaN and negative times
    const int64_t target = want > 9.0e18 ? INT64_MAX : static_cast<int64_t>(want);

    // A page Q of the stream qualifies when its granule position plus one
    // long block is at or before the target: decoding from Q's end resumes
    // after Q's position by less than that. The last qualifying Q is wanted.
    auto usable = [&](const PageHead &p) {
        return p.serial == first.serial && !(p.flags & 2 && p.offset != 0) && p.granule != -1;
    };
    auto qualifies = [&](const PageHead &p) { return p.granule <= target - long_block; };
    PageHead best = first;
    int64_t lo = first.end, hi = file_size;
    while (hi - lo > 65536) {
        const int64_t mid = lo + (hi - lo) / 2;
        PageHead p;
        int64_t from = mid;
        bool found = false;
        // The first usable page at or after mid (pages of no position skipped).
        while (r.next_page(from, hi, &p)) {
            if (p.serial != first.serial || (p.flags & 2)) break;  // another stream or the next link
            if (usable(p)) {
                found = true;
                break;
            }
            from = p.end;
        }
        if (found && qualifies(p)) {
            best = p;
            lo = p.end;
        } else {
            hi = mid;
        }
    }
    PageHead p;
    for (int64_t from = lo; r.next_page(from, file_size, &p); from = p.end) {
        if (p.serial != first.serial || (p.flags & 2)) break;
        if (!usable(p)) continue;
        if (!qualifies(p)) break;
        best = p;
    }
    // Into the stream's last page, the plug-in cannot place the end it trims
    // to (it has no whole page before it since the seek): resume a page earlier.
    PageHead after;
    if (best.offset != first.offset && r.next_page(best.end, best.end + 1, &after) && (after.flags & 4) &&
        after.serial == first.serial) {
        PageHead earlier = first, q;
        const int64_t back = best.offset - 2 * 65536;
        for (int64_t from = back > first.end ? back : first.end; r.next_page(from, best.offset, &q); from = q.end)
            if (usable(q) && q.end <= best.offset) earlier = q;
        best = earlier;
    }
    if (best.offset == first.offset) return true;  // the start itself
    out->offset = static_cast<int32_t>(best.end);
    out->granule = best.granule;
    return true;
}

}  // namespace orv_loader
