// The page test every page passes before it is decoded: the table-driven CRC
// against its bytewise definition, and the verdict on a page cut, bent or
// damaged anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ogg_page.h"
#include "vorbis/ogg/crc32.h"
#include "vorbis/ogg/ogg_page.h"

namespace {

uint32_t bytewise_crc(const uint8_t *p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

TEST(PageCrc, EightBytesAtATimeAgreesWithTheDefinitionForEveryLengthAndSplit) {
    std::mt19937 rng(3);
    std::vector<uint8_t> b(600);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    for (size_t n = 0; n <= b.size(); ++n) ASSERT_EQ(ogg_crc_update(0, b.data(), n), bytewise_crc(b.data(), n)) << n;
    // Carried across calls at any split, as the resync folds a page piece by piece.
    for (size_t split = 0; split <= 40; ++split)
        EXPECT_EQ(ogg_crc_update(ogg_crc_update(0, b.data(), split), b.data() + split, 500 - split),
                  bytewise_crc(b.data(), 500))
            << split;
}

std::vector<uint8_t> sample_page(size_t body_bytes) {
    std::vector<uint8_t> lacing, body(body_bytes);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + 1);
    size_t n = body_bytes;
    while (n >= 255) lacing.push_back(255), n -= 255;
    lacing.push_back(static_cast<uint8_t>(n));
    return orv_test::ogg_page(0, 4096, 0xABCDu, 9, lacing, body);
}

TEST(PageCheck, CutChangedAndForeignBytes) {
    for (size_t body : {size_t{0}, size_t{1}, size_t{254}, size_t{255}, size_t{1000}}) {
        const std::vector<uint8_t> page = sample_page(body);
        SCOPED_TRACE(body);
        size_t length = 0;
        ASSERT_EQ(check_page(page.data(), page.size(), &length), PageCheck::intact);
        EXPECT_EQ(length, page.size());
        // More bytes after the page change nothing.
        std::vector<uint8_t> longer = page;
        longer.insert(longer.end(), 50, 'O');
        EXPECT_EQ(check_page(longer.data(), longer.size(), &length), PageCheck::intact);
        EXPECT_EQ(length, page.size());
        // Every cut: not decidable yet.
        for (size_t cut = 0; cut < page.size(); ++cut)
            ASSERT_EQ(check_page(page.data(), cut, &length), PageCheck::incomplete) << "cut at " << cut;
        // Any byte after the version changed: the CRC says so (a changed
        // segment count or lacing value may instead claim more bytes than
        // there are).
        for (size_t at = 5; at < page.size(); ++at) {
            std::vector<uint8_t> bent = page;
            bent[at] ^= 0x10;
            const PageCheck c = check_page(bent.data(), bent.size(), &length);
            if (at >= 26 && at < 27u + page[26] && c == PageCheck::incomplete) continue;
            ASSERT_EQ(c, PageCheck::damaged) << "byte " << at;
        }
        // The capture pattern or the version changed: no page begins here,
        // however few bytes are present.
        for (size_t at = 0; at < 5; ++at) {
            std::vector<uint8_t> foreign = page;
            foreign[at] ^= 0x01;
            EXPECT_EQ(check_page(foreign.data(), foreign.size(), &length), PageCheck::not_a_page) << at;
            EXPECT_EQ(check_page(foreign.data(), at + 1, &length), PageCheck::not_a_page) << at;
        }
    }
}

TEST(PageCheck, IntactPagesAreFoundInsideOtherBytesAndJudgedOnce) {
    const std::vector<uint8_t> page = sample_page(300);
    std::vector<uint8_t> b(100 + page.size(), 'O');
    std::copy(page.begin(), page.end(), b.begin() + 100);
    size_t settled = 0;
    EXPECT_EQ(find_intact_page(b.data(), 0, b.size(), 0, nullptr, &settled), 100u);
    EXPECT_EQ(find_intact_page(b.data(), 0, b.size() - 1, 0, nullptr, &settled), OGG_NO_PAGE) << "the page is cut";
    EXPECT_EQ(settled, 100u) << "more bytes can still complete the page at 100";
    EXPECT_EQ(find_intact_page(b.data(), 0, b.size(), b.size(), nullptr, &settled), OGG_NO_PAGE)
        << "a page that ends where an earlier look judged is not looked at again";
    const uint32_t sequence = 9;
    EXPECT_EQ(find_intact_page(b.data(), 0, b.size(), 0, &sequence, &settled), OGG_NO_PAGE) << "a repeat";
    // A false header whose claimed bytes run over the page does not hide it.
    std::vector<uint8_t> nested = b;
    nested.insert(nested.begin(), page.begin(), page.begin() + 27);  // a header claiming 300 bytes more
    nested[26] = 2;
    nested.insert(nested.begin() + 27, {255, 45});
    EXPECT_EQ(find_intact_page(nested.data(), 0, nested.size(), 0, nullptr, &settled), 129u);
    b[150] ^= 1;
    EXPECT_EQ(find_intact_page(b.data(), 0, b.size(), 0, nullptr, &settled), OGG_NO_PAGE) << "the page is damaged";
    EXPECT_EQ(settled, b.size() - 3);
}

}  // namespace
