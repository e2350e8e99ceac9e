// The Ogg page, packet and bit reader: page fields, segment walking across
// pages, the bit accumulator, and the whole-packet lookahead.
#include <gtest/gtest.h>

#include <vector>

#include "setup_harness.h"
#include "vorbis/ogg/ogg_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one page from its lacing values: the body length is their sum, and its bytes count up
// from fill, so a test can tell from a value where in the page it was read. The count is stored in
// one byte, so at most 255 lacing values fit.
Bytes page(uint8_t flags, const std::vector<uint8_t> &lacing, uint64_t granule = 0, uint8_t fill = 0) {
    Bytes p = {'O', 'g', 'g', 'S', 0, flags};
    // The granule position is stored low byte first, in bytes 6 to 13.
    for (int i = 0; i < 8; ++i) p.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    // Serial number, page sequence and checksum stay 0, and the reader takes such pages.
    p.resize(26, 0);
    p.push_back(static_cast<uint8_t>(lacing.size()));
    p.insert(p.end(), lacing.begin(), lacing.end());
    size_t body = 0;
    for (uint8_t v : lacing) body += v;
    // The count wraps at 256, so body byte 300 of a page with fill 0 is 44.
    for (size_t i = 0; i < body; ++i) p.push_back(static_cast<uint8_t>(fill + i));
    return p;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A decoder over an exactly sized copy of the bytes.
struct Reader {
    // Copies only the first n bytes, so a cut page really ends there and the reader's end checks
    // are put to use. The decoder is opened in the body, when both the input and the block exist.
    explicit Reader(const Bytes &b, size_t n) : in(b, n) {
        d = decoder_open(in.data.get(), static_cast<int32_t>(in.size), block.data(),
                         static_cast<uint32_t>(block.size() * 8));
    }
    explicit Reader(const Bytes &b) : Reader(b, b.size()) {}
    setup_harness::Input in;
    // Room for the decoder itself and up to 8 bytes more, as these tests read pages and packets
    // without building setup tables.
    std::vector<uint64_t> block = std::vector<uint64_t>(sizeof(VorbisDecoder) / 8 + 1);
    VorbisDecoder *d;
};

TEST(OggReader, PageHeaderFieldsAndGranule) {
    struct Case {
        const char *name;
        Bytes bytes;
        // Index of the last lacing value below 255, the place where the last packet of the page
        // ends. In {10, 255, 3, 255} that is index 2, since the final 255 runs on. The value -2
        // means no such packet, and differs from the -1 that next_lacing takes after the last
        // segment.
        int granule_lacing;
    };
    const Case cases[] = {
        {"last_packet_end", page(0, {10, 255, 3, 255}, 1234), 2},
        {"granule_all_ones", page(0, {10, 20}, ~0ull), -2},
        {"all_lacing_255", page(0, {255, 255}, 99), -2},
        {"no_lacing", page(0, {}, 5), -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        ASSERT_EQ(read_page_header(r.d), 1);
        EXPECT_EQ(r.d->reader.granule_lacing, c.granule_lacing);
        if (c.granule_lacing >= 0) {
            EXPECT_EQ(r.d->reader.granule_for_packet, 1234u);
        }
        EXPECT_EQ(r.d->reader.next_lacing, 0);
        // The reader stops at the body, just after the 27 fixed bytes and the segment table.
        EXPECT_EQ(r.d->reader.in_pos, r.in.data.get() + 27 + c.bytes[26]);
    }
}

TEST(OggReader, PageHeaderFailures) {
    const Bytes good = page(2, {30});
    struct Case {
        const char *name;
        Bytes bytes;
        size_t length;
        int code;
        // Set only where the input ran out; a page with wrong content leaves the flag at 0.
        bool at_end;
    };
    Bytes bad_capture = good;
    bad_capture[2] = 'h';
    Bytes bad_version = good;
    bad_version[4] = 1;
    // The cuts stop at each stage of the header: 26 is one byte short of the fixed fields, and 29
    // leaves two of the three lacing values.
    const Case cases[] = {
        {"capture", bad_capture, good.size(), VD_ERR_NO_CAPTURE_PATTERN, false},
        {"version", bad_version, good.size(), VD_ERR_BAD_STRUCTURE_VERSION, false},
        {"empty_input", good, 0, VD_ERR_TRUNCATED, true},
        {"inside_capture", good, 3, VD_ERR_TRUNCATED, true},
        {"inside_fixed_fields", good, 26, VD_ERR_TRUNCATED, true},
        {"inside_segment_table", page(0, {1, 2, 3}), 29, VD_ERR_TRUNCATED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes, c.length);
        EXPECT_EQ(read_page_header(r.d), 0);
        EXPECT_EQ(r.d->last_error, c.code);
        EXPECT_EQ(r.d->reader.at_end, c.at_end ? 1 : 0);
        EXPECT_LE(r.d->reader.in_pos, r.d->reader.in_end);
    }
    // at_end blocks every later page header.
    Reader r(join({good, good}), good.size() + 3);
    ASSERT_EQ(read_page_header(r.d), 1);
    // Steps over the 30-byte body by hand, so the next header read meets the second page, of which
    // 3 bytes are there.
    r.d->reader.in_pos += 30;
    EXPECT_EQ(read_page_header(r.d), 0);
    // Going back to the complete first page and clearing the error leaves at_end as the only
    // possible cause of the next failure.
    r.d->reader.in_pos = r.in.data.get();
    r.d->last_error = 0;
    EXPECT_EQ(read_page_header(r.d), 0);
    EXPECT_EQ(r.d->last_error, VD_ERR_TRUNCATED);
}

TEST(OggReader, PacketsAcrossSegmentsAndPages) {
    // A 510-byte packet ending in a zero lacing value, then a packet that runs
    // over an empty page onto the page after it.
    const Bytes bytes = join({page(2, {255, 255, 0, 255}, 0, 0), page(1, {}), page(1, {4}, 0, 100)});
    Reader r(bytes);
    ASSERT_EQ(read_page_header(r.d), 1);
    ASSERT_EQ(start_packet(r.d), 1);
    for (int i = 0; i < 510; ++i) ASSERT_EQ(read_packet_byte(r.d), static_cast<uint8_t>(i)) << i;
    // The end shows only once the zero lacing value is taken: after two segments of 255 the packet
    // could still go on. That is why the last lacing index is 2 and not 1.
    EXPECT_EQ(read_packet_byte(r.d), -1);
    EXPECT_EQ(r.d->reader.packet_complete, 1);
    EXPECT_EQ(r.d->reader.packet_last_lacing, 2);
    ASSERT_EQ(start_packet(r.d), 1);
    // The second packet starts at body byte 510 of the same page, so its first byte is 510 - 256 =
    // 254.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(read_packet_byte(r.d), static_cast<uint8_t>(510 + i)) << i;
    // Read on without a new start_packet: the reader passes the empty page by itself, and fill 100
    // marks the bytes of the third page.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_packet_byte(r.d), 100 + i);
    EXPECT_EQ(read_packet_byte(r.d), -1);
    EXPECT_EQ(r.d->reader.next_lacing, -1);
    EXPECT_EQ(r.d->reader.in_pos, r.d->reader.in_end);

    // The page after the empty one must again be flagged continued.
    Bytes broken = join({page(2, {255}), page(1, {}), page(0, {4})});
    Reader b(broken);
    ASSERT_EQ(read_page_header(b.d), 1);
    ASSERT_EQ(start_packet(b.d), 1);
    for (int i = 0; i < 255; ++i) read_packet_byte(b.d);
    // The same -1 stands for a normal packet end and for a failure, so the error code has to tell
    // them apart.
    EXPECT_EQ(read_packet_byte(b.d), -1);
    EXPECT_EQ(b.d->last_error, VD_ERR_BAD_CONTINUATION);

    // A fresh packet may not begin on a continued page.
    Reader c(join({page(2, {5}), page(1, {5})}));
    ASSERT_EQ(read_page_header(c.d), 1);
    ASSERT_EQ(start_packet(c.d), 1);
    // Uses up the 5 bytes and with them the page, so the next start_packet has to load the
    // continued page.
    skip_packet_rest(c.d);
    EXPECT_EQ(start_packet(c.d), 0);
    EXPECT_EQ(c.d->last_error, VD_ERR_BAD_CONTINUATION);
}

TEST(OggReader, BitReads) {
    Reader r(page(2, {7}, 0, 0x10));  // packet bytes 10 11 12 13 14 15 16
    ASSERT_EQ(read_page_header(r.d), 1);
    ASSERT_EQ(start_packet(r.d), 1);
    EXPECT_EQ(read_bits(r.d, 4), 0x0u);
    // A read of 0 bits takes nothing: the next 4 bits are still the high half of 0x10.
    EXPECT_EQ(read_bits(r.d, 0), 0u);
    EXPECT_EQ(read_bits(r.d, 4), 0x1u);
    EXPECT_EQ(read_bits(r.d, 32), 0x14131211u);  // 24 low bits first, then 8
    // Bits are taken from the low end: 0x15 is 10101b, and its low three bits are 101b = 5.
    EXPECT_EQ(read_bits(r.d, 3), 0x5u);
    EXPECT_EQ(read_packet_byte(r.d), 0x16);  // the other 5 bits of 0x15 are dropped
    EXPECT_EQ(read_bits(r.d, 1), 0u);        // past the end
    // A count of -1 marks the end of the packet as reached, and the reads after it go on giving 0.
    EXPECT_EQ(r.d->reader.bit_count, -1);
    EXPECT_EQ(read_bits(r.d, 0), 0u);
    EXPECT_EQ(read_bits(r.d, 8), 0u);
    // A full accumulator (after a refill) serves a 32-bit read directly.
    Reader f(page(2, {5}, 0, 0xA0));
    ASSERT_EQ(read_page_header(f.d), 1);
    ASSERT_EQ(start_packet(f.d), 1);
    refill_bits(f.d);
    EXPECT_EQ(f.d->reader.bit_count, 32);
    EXPECT_EQ(read_bits(f.d, 32), 0xA3A2A1A0u);
    EXPECT_EQ(read_bits(f.d, 8), 0xA4u);
    refill_bits(f.d);
    EXPECT_EQ(f.d->reader.bit_count, 0);  // the refill never latches the end
    EXPECT_FALSE(packet_has_data(f.d));
}

TEST(OggReader, WholePacketLookahead) {
    struct Case {
        const char *name;
        Bytes bytes;
        size_t cut;  // input length; 0 = all
        int header_mode;
        int overlap_len;
        int expect;  // 1 or an error code
    };
    const Bytes two = page(2, {3, 4});
    // In header mode a packet must be the last on its page, which audio packets need not be. The
    // first page of the joined cases is 27 + 1 + 255 = 283 bytes, so a cut 20 bytes later ends in
    // the next fixed header, and one 27 bytes later ends just before its segment table. Overlap
    // length 0 means decoding has not begun, and a continued page is let through only then.
    const Case cases[] = {
        {"one_page", page(2, {3}), 0, 1, 0, 1},
        {"followed_on_same_page_header_mode", two, 0, 1, 0, VD_ERR_BAD_STREAM},
        {"followed_on_same_page_audio", two, 0, 0, 0, 1},
        {"body_missing", page(2, {200}), 100, 1, 0, VD_ERR_NEED_MORE_INPUT},
        {"spans_pages", join({page(2, {255}), page(1, {10})}), 0, 1, 0, 1},
        {"next_page_header_missing", join({page(2, {255}), page(1, {10})}), 27 + 1 + 255 + 20, 1, 0,
         VD_ERR_NEED_MORE_INPUT},
        {"next_page_not_continued", join({page(2, {255}), page(0, {10})}), 0, 1, 0, VD_ERR_BAD_STREAM},
        {"next_page_bad_capture", join({page(2, {255}), Bytes{'O', 'g', 'g', 'X'}, Bytes(30, 0)}), 0, 1, 0,
         VD_ERR_BAD_STREAM},
        // The continuation ends with a zero-length segment and that page's
        // segment table ends exactly at the input's end: the packet is whole
        // (the last packet of a file can end like this).
        {"zero_segment_at_input_end", join({page(2, {255}), page(1, {0})}), 0, 1, 0, 1},
        {"zero_segment_table_cut", join({page(2, {255}), page(1, {0})}), 27 + 1 + 255 + 27, 1, 0,
         VD_ERR_NEED_MORE_INPUT},
        {"continued_first_page_at_start", join({page(2, {}), page(1, {5})}), 0, 0, 0, 1},
        {"continued_first_page_mid_stream", join({page(2, {}), page(1, {5})}), 0, 0, 256, VD_ERR_BAD_STREAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes, c.cut ? c.cut : c.bytes.size());
        ASSERT_EQ(read_page_header(r.d), 1);
        r.d->synthesis.overlap_len = c.overlap_len;
        const uint8_t *pos = r.d->reader.in_pos;
        const int got = packet_is_whole(r.d, c.header_mode);
        EXPECT_EQ(got ? 1 : r.d->last_error, c.expect);
        // The lookahead may not move the reader or set at_end, even when it fails, because at_end
        // would block later page headers.
        EXPECT_EQ(r.d->reader.in_pos, pos);
        EXPECT_EQ(r.d->reader.at_end, 0);
    }
}

TEST(OggReader, RawReadsAreBounded) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    Reader r(bytes, 5);
    EXPECT_EQ(read_raw_u32(r.d), 0x04030201u);
    // One byte is left, too few for a word: the read gives 0 and takes nothing.
    EXPECT_EQ(read_raw_u32(r.d), 0u);
    EXPECT_EQ(r.d->reader.at_end, 1);
    EXPECT_EQ(r.d->last_error, VD_ERR_TRUNCATED);
    uint8_t six[6];
    EXPECT_EQ(read_raw_bytes(r.d, six, 2), 0);
    // The fifth byte is still there after both failed reads, and at_end does not stop a raw read
    // that fits.
    EXPECT_EQ(read_raw_byte(r.d), 5);
    EXPECT_EQ(read_raw_byte(r.d), -1);
}

}  // namespace
