// The decode pump through the built plug-in: the reservoir, zero-byte and
// end-of-data requests, seeks (with and without the reservoir, into the
// middle of pages), looping, and agreement of every request pattern and
// fetch size on the same PCM.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "orvel32_control.h"
#include "plugin_host.h"

using namespace plugin_host;

namespace {

// Sizes in bytes of the frames the pump decodes, learnt with one-frame
// requests: the reservoir after a frame's first request is the frame's rest.
std::vector<int32_t> frame_sizes(const std::vector<uint8_t> &bytes, size_t limit) {
    Session s(bytes);
    EXPECT_TRUE(s.open());
    const int32_t fb = s.frame_bytes();
    std::vector<uint8_t> buf(static_cast<size_t>(fb));
    std::vector<int32_t> sizes;
    while (sizes.size() < limit && s.process(buf.data(), fb) == fb) {
        sizes.push_back(s.property(ORV_PROP_OUTPUT_RESERVOIR) + fb);
        for (int32_t left = sizes.back() - fb; left > 0; left -= fb) s.process(buf.data(), fb);
        EXPECT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), 0);
    }
    return sizes;
}

std::vector<uint8_t> take(Session &s, int32_t count) { return s.take(count); }

// n bytes of a reference decode from a byte offset on, as samples.
std::vector<int16_t> ref_run(const std::vector<int16_t> &pcm, size_t from_byte, size_t n) {
    return std::vector<int16_t>(pcm.begin() + static_cast<ptrdiff_t>(from_byte / 2),
                                pcm.begin() + static_cast<ptrdiff_t>((from_byte + n) / 2));
}

// The same samples: the PCM does not depend on how it was asked for.
void expect_same(const std::vector<uint8_t> &got, const std::vector<int16_t> &want) {
    const int d = max_step(to_samples(got), want);
    EXPECT_EQ(d, 0) << got.size() / 2 << " samples, expected " << want.size() << " (-1: length differs)";
}

TEST(StreamPump, ReservoirKeepsTheOverflowOfAFrame) {
    const std::vector<uint8_t> bytes = sample("stereo.ogg");
    const std::vector<int32_t> sizes = frame_sizes(bytes, 64);
    // A long-block frame of 1024 stereo samples, followed by another frame.
    size_t k = 0;
    while (k + 1 < sizes.size() && sizes[k] != 4096) ++k;
    ASSERT_LT(k + 1, sizes.size()) << "no 1024-sample frame in the stream";
    const std::vector<int16_t> ref = decode_all(bytes, Request::bytes_65536);

    Session s(bytes);
    ASSERT_TRUE(s.open());
    size_t at = 0;
    for (size_t i = 0; i < k; ++i) {
        ASSERT_EQ(take(s, sizes[i]).size(), static_cast<size_t>(sizes[i]));
        at += static_cast<size_t>(sizes[i]);
        ASSERT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), 0);
    }
    // 1000 bytes delivered, 3096 held back.
    expect_same(take(s, 1000), ref_run(ref, at, 1000));
    EXPECT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), 3096);
    // The next 4096: the 3096 held back, then 1000 of the next frame.
    expect_same(take(s, 4096), ref_run(ref, at + 1000, 4096));
    EXPECT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), sizes[k + 1] - 1000);
}

TEST(StreamPump, ZeroByteRequestDecodesNothingButMaySignalTheEnd) {
    Session s(sample("stereo.ogg"));
    ASSERT_TRUE(s.open());
    uint8_t buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(s.process(buf, 0), 0);
    EXPECT_EQ(s.fetches.size(), 1u);  // only the open's
    EXPECT_EQ(s.notices, 0);
    EXPECT_EQ(buf[0], 9);
    // Once the position has reached the length, even a 0-byte call sends the notice.
    int32_t end = static_cast<int32_t>(s.bytes.size());
    ASSERT_EQ(api().stream_property(s.stream, ORV_PROP_STREAM_SEEK_POSITION, nullptr, &end, nullptr), 1);
    EXPECT_EQ(s.process(buf, 0), 0);
    EXPECT_EQ(s.notices, 1);
    EXPECT_EQ(s.fetches.back().offset, end);
    EXPECT_EQ(s.fetches.size(), 2u);
}

// A 0-byte request with no destination, while the reservoir holds bytes:
// nothing is copied anywhere (the sanitizer build checks for the null
// pointer) and the stream goes on where it was.
TEST(StreamPump, NullDestinationForZeroBytesTouchesNothing) {
    const std::vector<uint8_t> bytes = sample("stereo.ogg");
    const std::vector<int16_t> want = decode_all(bytes, Request::bytes_4096);
    Session s(bytes);
    ASSERT_TRUE(s.open());
    std::vector<uint8_t> got = s.take(1000);
    ASSERT_EQ(got.size(), 1000u);
    ASSERT_GT(s.property(ORV_PROP_OUTPUT_RESERVOIR), 0) << "nothing held back in the reservoir";
    EXPECT_EQ(s.process(nullptr, 0), 0);
    for (;;) {
        const std::vector<uint8_t> more = s.take(4096);
        got.insert(got.end(), more.begin(), more.end());
        if (more.size() < 4096) break;
    }
    EXPECT_TRUE(to_samples(got) == want);
}

TEST(StreamPump, EndOfDataIsZeroFilledAndNoticedOnlyWhenNothingCame) {
    Session s(sample("stereo.ogg"));
    ASSERT_TRUE(s.open());
    // decode_rest checks every call: zero-fill past what was delivered, and a
    // notice exactly from the first call that delivered nothing.
    const std::vector<int16_t> pcm = decode_rest(s, Request::bytes_4096);
    EXPECT_GT(pcm.size(), 44100u);
    EXPECT_EQ(s.notices, 1);
    EXPECT_EQ(s.property(ORV_PROP_POSITION), static_cast<int32_t>(s.bytes.size()));
    EXPECT_EQ(s.percent_done(), 100.0f);
    // Every later call tries again, delivers nothing and notices again.
    for (int i = 2; i <= 3; ++i) {
        std::vector<uint8_t> buf(4096, 0xEE);
        EXPECT_EQ(s.process(buf.data(), 4096), 0);
        EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 4096);
        EXPECT_EQ(s.notices, i);
        EXPECT_EQ(s.fetches.back().offset, -1);
    }
}

TEST(StreamPump, SeekMinusTwoKeepsTheReservoirOthersDropIt) {
    const std::vector<uint8_t> bytes = sample("long.ogg");
    const std::vector<int16_t> ref = decode_all(bytes, Request::bytes_65536);
    clear_error_text();
    for (int32_t offset : {-2, -1, 0, 20000}) {
        SCOPED_TRACE(offset);
        Session s(bytes);
        ASSERT_TRUE(s.open());
        ASSERT_EQ(take(s, 8000).size(), 8000u);
        const int32_t held = s.property(ORV_PROP_OUTPUT_RESERVOIR);
        ASSERT_GT(held, 0);
        const size_t fetches_before = s.fetches.size();
        EXPECT_EQ(s.seek(offset), 0);
        EXPECT_EQ(s.fetches.size(), fetches_before);  // nothing happens until the next call
        if (offset == -2) {
            EXPECT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), held);
            expect_same(take(s, held), ref_run(ref, 8000, static_cast<size_t>(held)));
            EXPECT_EQ(s.fetches.size(), fetches_before);  // served from the reservoir alone
        } else {
            EXPECT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), 0);
            if (offset >= 0) {
                EXPECT_EQ(s.property(ORV_PROP_POSITION), offset);
            }
            take(s, 4);
            ASSERT_GT(s.fetches.size(), fetches_before);
            EXPECT_EQ(s.fetches[fetches_before].offset, offset < 0 ? -1 : offset);
        }
        EXPECT_EQ(api().error(), nullptr);
    }
}

// After a seek the PCM is a contiguous run of the full decode, starting at
// the first page boundary at or after the offset (plus the priming packet).
TEST(StreamSeek, FiftyOffsetsResumeAtAPageBoundary) {
    const std::vector<uint8_t> bytes = sample("long.ogg");
    const std::vector<Page> pg = pages(bytes);
    ASSERT_GT(pg.size(), 10u);
    const int channels = 2;
    const std::vector<int16_t> ref = decode_all(bytes, Request::bytes_65536);
    const int64_t ref_frames = static_cast<int64_t>(ref.size()) / channels;
    const int b1 = blocksize_1(bytes);

    std::vector<int32_t> offsets;
    for (int i = 0; i < 45; ++i) offsets.push_back(static_cast<int32_t>(bytes.size() * static_cast<size_t>(i) / 45));
    for (size_t i : {size_t{3}, size_t{5}, pg.size() / 2, pg.size() - 2, pg.size() - 1})
        offsets.push_back(static_cast<int32_t>(pg[i].offset));  // exactly on a page

    clear_error_text();
    Session s(bytes);
    ASSERT_TRUE(s.open());
    take(s, 40000);
    for (int32_t offset : offsets) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        s.seek(offset);
        const std::vector<uint8_t> got = take(s, 4 * 4096);
        EXPECT_EQ(api().error(), nullptr);
        // First page starting at or after the offset; the run starts no
        // earlier than the granule of the page before it and no later than
        // one long block after that page's own granule.
        size_t p = 0;
        while (p < pg.size() && pg[p].offset < static_cast<size_t>(offset)) ++p;
        if (p + 2 >= pg.size()) continue;  // too little left for a primed frame; anything goes but a crash
        const int64_t lo = p > 0 ? pg[p - 1].granule : 0;
        const int64_t hi = pg[p].granule + b1;
        ASSERT_GT(got.size(), 0u);
        ASSERT_EQ(got.size() % 4, 0u);
        const std::vector<int16_t> run = to_samples(got);
        bool found = false;
        for (int64_t start = std::max<int64_t>(lo, 0); start <= hi && !found; ++start) {
            if (start * 4 + static_cast<int64_t>(got.size()) > ref_frames * 4) break;
            const size_t at = static_cast<size_t>(start) * 2;
            found = true;
            for (size_t i = 0; i < run.size() && found; ++i) found = abs(run[i] - ref[at + i]) <= 1;
        }
        EXPECT_TRUE(found) << "PCM after the seek is not the reference run from samples " << lo << ".." << hi;
    }
}

TEST(StreamSeek, LoopingToZeroRepeatsTheDecodeExactly) {
    for (const char *file : {"mono.ogg", "stereo.ogg", "ch6.ogg"}) {
        SCOPED_TRACE(file);
        Session s(sample(file));
        ASSERT_TRUE(s.open());
        const std::vector<int16_t> first = decode_rest(s, Request::bytes_4096);
        ASSERT_FALSE(first.empty());
        for (int loop = 0; loop < 2; ++loop) {
            EXPECT_EQ(s.seek(0), 0);
            EXPECT_EQ(decode_rest(s, Request::bytes_4096), first) << "loop " << loop + 1;
        }
    }
}

// Neither how the host asks nor how the source delivers changes a byte.
TEST(StreamDecode, RequestPatternsAndFetchSizesGiveTheSamePcm) {
    const Request requests[] = {Request::one_frame, Request::bytes_1000, Request::bytes_4096, Request::bytes_1mib};
    for (const char *file : {"mono.ogg", "stereo.ogg", "stereo8k.ogg", "ch3.ogg", "ch6.ogg", "ch16.ogg"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = sample(file);
        const std::vector<int16_t> want = decode_all(bytes, Request::bytes_65536);
        ASSERT_FALSE(want.empty());
        for (Request r : requests) EXPECT_TRUE(decode_all(bytes, r) == want) << request_name(r);
        for (int32_t limit : {1, 7, 100, 1024})
            EXPECT_TRUE(decode_all(bytes, Request::bytes_4096, limit) == want) << "fetch limit " << limit;
    }
}

// Requests that end inside a sample frame get the first bytes of it and the
// next call the rest: the byte stream is the whole-frame one, on every channel
// count, on the scalar and the SIMD path.
TEST(StreamDecode, RequestsThatSplitSampleFramesKeepTheByteStream) {
    const struct {
        const char *file;
        int channels;
    } files[] = {{"mono.ogg", 1}, {"stereo.ogg", 2}, {"ch3.ogg", 3}, {"ch5.ogg", 5},
                 {"ch6.ogg", 6},  {"ch8.ogg", 8},    {"ch16.ogg", 16}};
    for (const uint32_t bits : {ORV_FEATURE_SSE2, 0u}) {
        for (const auto &f : files) {
            SCOPED_TRACE(testing::Message() << f.file << (bits ? ", SSE2" : ", scalar"));
            orvel32_reset();
            orvel32_set_mmx(bits);
            const std::vector<uint8_t> bytes = sample(f.file);
            Asking whole;
            whole.requests = {65536 - 65536 % (2 * f.channels)};
            const std::vector<uint8_t> want = decode_asking(bytes, whole);
            ASSERT_FALSE(want.empty());
            for (const int32_t request : {1, 5, 4096, 4099}) {
                Asking a;
                a.requests = {request};
                const std::vector<uint8_t> got = decode_asking(bytes, a);
                ASSERT_EQ(got.size(), want.size()) << request << "-byte requests";
                EXPECT_TRUE(got == want) << request << "-byte requests";
            }
        }
    }
    orvel32_reset();
}

// Hosts whose allocators align to 4 bytes only, for the stream records (the
// host's callbacks) and the engine's blocks (the host library): the plug-in
// aligns what it needs itself (the sanitizer build traps any misaligned
// access) and the PCM is the same.
TEST(StreamDecode, BlocksAlignedToFourBytesOnlyDecodeTheSame) {
    for (const char *file : {"mono.ogg", "stereo.ogg", "ch6.ogg"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = sample(file);
        Asking plain;
        plain.requests = {4096};
        const std::vector<uint8_t> want = decode_asking(bytes, plain);
        ASSERT_FALSE(want.empty());
        for (uint32_t offset : {4u, 12u}) {
            orvel32_reset();
            orvel32_set_alloc_offset(offset);
            Asking a = plain;
            a.block_offset = offset;
            EXPECT_TRUE(decode_asking(bytes, a) == want) << "blocks at +" << offset;
        }
        orvel32_reset();
    }
}

// Feature bit 3 picks the SSE2 block routines: the PCM may differ from the
// scalar one only where the two roundings part, and by one step.
TEST(StreamDecode, ScalarAndSimdConversionDifferByAtMostOneStep) {
    const std::vector<uint8_t> bytes = sample("stereo.ogg");
    orvel32_set_mmx(0);
    const std::vector<int16_t> scalar = decode_all(bytes, Request::bytes_4096);
    orvel32_reset();
    orvel32_set_mmx(8);
    const std::vector<int16_t> simd = decode_all(bytes, Request::bytes_4096);
    EXPECT_GT(orvel32_mmx_calls(), 0) << "the feature bits were never asked";
    orvel32_reset();
    ASSERT_EQ(scalar.size(), simd.size());
    for (size_t i = 0; i < scalar.size(); ++i) ASSERT_LE(abs(scalar[i] - simd[i]), 1) << i;
}

}  // namespace

namespace {

// A stream whose first audio packet (garbage, 70000 bytes over two pages) is
// larger than the 64 KiB input buffer, followed by the stream's real audio.
std::vector<uint8_t> with_giant_packet(const std::vector<uint8_t> &bytes) {
    const std::vector<Page> pg = pages(bytes);
    size_t header_pages = 0;
    for (int packets = 0; header_pages < pg.size() && packets < 3; ++header_pages)
        for (size_t i = 0; i < bytes[pg[header_pages].offset + 26]; ++i)
            if (bytes[pg[header_pages].offset + 27 + i] < 255) ++packets;
    const size_t audio_at = pg[header_pages].offset;
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(audio_at));
    uint32_t noise = 12345;
    auto page = [&](uint8_t flags, int64_t granule, const std::vector<uint8_t> &lacing) {
        const size_t at = out.size();
        out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(audio_at),
                   bytes.begin() + static_cast<ptrdiff_t>(audio_at) + 26);  // capture, version, serial, sequence
        out[at + 5] = flags;
        for (int i = 0; i < 8; ++i) out[at + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(granule >> (8 * i));
        out.push_back(static_cast<uint8_t>(lacing.size()));
        out.insert(out.end(), lacing.begin(), lacing.end());
        for (uint8_t l : lacing)
            for (int i = 0; i < l; ++i) {
                noise = noise * 1103515245u + 12345u;
                out.push_back(static_cast<uint8_t>(noise >> 24) & 0x7E);  // never "OggS": bit 0 clear is audio
            }
        fix_page_crc(out, at);
    };
    page(0, -1, std::vector<uint8_t>(255, 255));
    std::vector<uint8_t> rest(19, 255);
    rest.push_back(130);
    page(1, 0, rest);
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(audio_at), bytes.end());
    return out;
}

// A packet that cannot fit the input buffer is dropped: the pump never writes
// past the buffer, does not hang, and resumes with the audio that follows.
TEST(StreamPump, PacketLargerThanTheInputBufferIsSkipped) {
    const std::vector<uint8_t> plain = sample("long.ogg");
    const std::vector<uint8_t> giant = with_giant_packet(plain);
    ASSERT_GT(giant.size(), plain.size() + 70000);
    const std::vector<int16_t> ref = decode_all(plain, Request::bytes_4096);
    const std::vector<int16_t> got = decode_all(giant, Request::bytes_4096, 1024);
    ASSERT_GT(got.size(), ref.size() / 2);
    ASSERT_LE(got.size(), ref.size());
    // What comes out is the reference's tail.
    const size_t tail = std::min<size_t>(got.size(), 100000);
    int worst = 0;
    for (size_t i = 1; i <= tail; ++i) worst = std::max(worst, abs(got[got.size() - i] - ref[ref.size() - i]));
    EXPECT_LE(worst, 1);
}

}  // namespace
