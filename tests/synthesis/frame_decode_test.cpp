// decode_frame on hand-made pages (header packets, partial packets, continued
// pages, failing packets) and the resync search's table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ogg_page.h"
#include "vorbis/record/decoder.h"
#include "vorbis/engine/engine.h"
#include "vorbis/engine/frame_decode.h"
#include "vorbis/engine/resync.h"

namespace {

// One Ogg page holding `packets` (each laced in full), CRC filled in.
std::vector<uint8_t> page(const std::vector<std::vector<uint8_t>>& packets, uint8_t flags, uint64_t granule,
                          bool crc_ok = true) {
    std::vector<uint8_t> lacing, body;
    for (const auto& p : packets) {
        size_t n = p.size();
        while (n >= 255) lacing.push_back(255), n -= 255;
        lacing.push_back(static_cast<uint8_t>(n));
        body.insert(body.end(), p.begin(), p.end());
    }
    std::vector<uint8_t> out = orv_test::ogg_page(flags, static_cast<int64_t>(granule), 0x11111111u, 0, lacing, body);
    if (!crc_ok) out[22] ^= 1;
    return out;
}

struct Frame {
    std::unique_ptr<VorbisDecoder> d{new VorbisDecoder()};
    Frame() {
        d->resync.candidates = VD_RESYNC_OFF;
        d->reader.next_lacing = VD_PAGE_DUE;
        d->setup.num_modes = 3;
    }
    int32_t samples = 99;
    int32_t feed(const std::vector<uint8_t>& bytes, size_t from = 0, size_t size = SIZE_MAX) {
        size = std::min(size, bytes.size() - from);
        float** outs = nullptr;
        return decode_frame(d.get(), bytes.data() + from, static_cast<int32_t>(size), nullptr, &outs, &samples);
    }
};

TEST(DecodeFrame, HeaderPacketsAreConsumedWithoutOutput) {
    Frame f;
    const auto pg = page({{0x01, 'v', 'o', 'r'}, {0x03, 1, 2}}, 0, 0);
    EXPECT_EQ(f.feed(pg), static_cast<int32_t>(27 + 2 + 4));
    EXPECT_EQ(f.samples, 0);
    EXPECT_EQ(f.d->last_error, 0);
    EXPECT_EQ(f.feed(pg, 33), 3);
    EXPECT_EQ(f.samples, 0);
    EXPECT_EQ(f.d->reader.next_lacing, -1);
}

TEST(DecodeFrame, PartialPacketNeedsMoreInputThenDecodes) {
    Frame f;
    const auto pg = page({std::vector<uint8_t>(600, 0xFF)}, 0, 0);
    for (size_t cut : {size_t{10}, size_t{27}, size_t{30}, pg.size() - 1}) {
        EXPECT_EQ(f.feed(pg, 0, cut), 0) << cut;
        EXPECT_EQ(f.d->last_error, VD_ERR_NEED_MORE_INPUT) << cut;
        EXPECT_EQ(f.samples, 0);
    }
    EXPECT_EQ(f.feed(pg), static_cast<int32_t>(pg.size()));
    EXPECT_EQ(f.d->last_error, 0);
}

TEST(DecodeFrame, ContinuedPages) {
    const auto cont = page({{0x80, 0x80}}, 1, 0);
    {
        Frame f;  // at the start of decoding: the continuation is dropped
        EXPECT_EQ(f.feed(cont), static_cast<int32_t>(cont.size()));
        EXPECT_EQ(f.samples, 0);
        EXPECT_EQ(f.d->last_error, 0);
    }
    {
        Frame f;  // mid-stream: a hole before it; the overlap ends and the continuation is dropped
        f.d->synthesis.overlap_len = 128;
        EXPECT_EQ(f.feed(cont), static_cast<int32_t>(cont.size()));
        EXPECT_EQ(f.samples, 0);
        EXPECT_EQ(f.d->last_error, 0);
        EXPECT_EQ(f.d->synthesis.overlap_len, 0);
    }
}

TEST(DecodeFrame, FailingAudioPacketRestartsAndReportsOneByte) {
    Frame f;
    f.d->synthesis.overlap_len = 64;
    // Audio packet (first bit 0) naming mode 3 of 3.
    const auto pg = page({{0x06, 0, 0}}, 0, 0);
    EXPECT_EQ(f.feed(pg), 1);
    EXPECT_EQ(f.samples, 0);
    EXPECT_EQ(f.d->resync.candidates, 0);
    EXPECT_EQ(f.d->synthesis.overlap_len, 0);
    EXPECT_EQ(f.d->last_error, 0) << "a mode beyond num_modes carries no code";
    // The next call searches from one byte on: no pattern, all but 3 bytes.
    EXPECT_EQ(f.feed(pg, 1), static_cast<int32_t>(pg.size() - 1 - 3));
    EXPECT_EQ(f.samples, 0);
}

// The engine's decode step: bytes that start no page where one is due hand
// over to the page resync within the step, and the page it finds is decoded.
TEST(EngineStep, BytesThatStartNoPageAreSearchedAndThePageFoundIsDecoded) {
    std::vector<uint8_t> junk(40, 0x5A);
    const auto pg = page({{0x03, 1, 2}}, 0, 1234);
    std::vector<uint8_t> bytes = junk;
    bytes.insert(bytes.end(), pg.begin(), pg.end());
    Frame f;
    f.d->link.serial = 0x11111111u;  // the page's own stream
    int32_t channels = 0, samples = 0;
    float** outs = nullptr;
    EngineStepNotes notes{};
    const int32_t used =
        engine_decode(f.d.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &channels, &outs, &samples, &notes);
    EXPECT_EQ(notes.restarts, 0);
    EXPECT_TRUE(notes.progressed);
    EXPECT_EQ(used, static_cast<int32_t>(bytes.size())) << "the page after the junk was found and its packet passed";
    EXPECT_EQ(engine_last_error(f.d.get()), 0);
    EXPECT_FALSE(engine_resyncing(f.d.get()));
    EXPECT_EQ(f.d->reader.next_lacing, VD_PAGE_DUE);
}

TEST(EngineStep, ASearchThatNeedsMoreInputIsNotRestarted) {
    const std::vector<uint8_t> junk(40, 0x5A);
    Frame f;
    int32_t channels = 0, samples = 0;
    float** outs = nullptr;
    EngineStepNotes notes{};
    // First step: the search begins and takes all but the last 3 bytes.
    EXPECT_EQ(engine_decode(f.d.get(), junk.data(), 40, &channels, &outs, &samples, &notes), 37);
    EXPECT_EQ(notes.restarts, 0);
    EXPECT_TRUE(engine_resyncing(f.d.get()));
    // Later steps are the search itself: nothing to restart, however little comes.
    for (int32_t size : {3, 2, 40}) {
        engine_decode(f.d.get(), junk.data(), size, &channels, &outs, &samples, &notes);
        EXPECT_EQ(notes.restarts, 0) << size;
        EXPECT_TRUE(engine_resyncing(f.d.get())) << size;
    }
}

TEST(EngineStep, SeekResetLeavesTheResyncToTheNextStepAndChecksTheLink) {
    Frame f;
    f.d->synthesis.overlap_len = 64;
    f.d->positions.sample_pos_valid = VD_POS_FROM_GRANULE;
    engine_seek_reset(f.d.get());
    EXPECT_EQ(f.d->synthesis.overlap_len, 0);
    EXPECT_EQ(f.d->positions.sample_pos_valid, VD_POS_UNKNOWN);
    EXPECT_EQ(f.d->positions.first_frame_pending, 1);
    EXPECT_EQ(f.d->reader.next_lacing, VD_PAGE_DUE);
    EXPECT_EQ(f.d->link.check_due, 1);
    EXPECT_FALSE(engine_resyncing(f.d.get()))
        << "a page is expected where the seek landed; the search starts only if none is there";
}

// ---------------------------------------------------------------- resync

// Low 32 bits of the granule position of the page that begins at `at`.
uint32_t granule_at(const std::vector<uint8_t>& b, size_t at) {
    if (at + 27 > b.size() || std::memcmp(b.data() + at, "OggS", 4) != 0) return 0xDEADu;
    uint32_t g = 0;
    for (int i = 0; i < 4; ++i) g |= static_cast<uint32_t>(b[at + 6 + static_cast<size_t>(i)]) << (8 * i);
    return g;
}

struct Search {
    std::unique_ptr<VorbisDecoder> d{new VorbisDecoder()};
    Search() { d->resync.candidates = 0; }
    int32_t run(const std::vector<uint8_t>& b, size_t from = 0, size_t size = SIZE_MAX) {
        size = std::min(size, b.size() - from);
        return resync_search(d.get(), b.data() + from, static_cast<int32_t>(size));
    }
};

TEST(ResyncSearch, TableOfCases) {
    const auto real = page({std::vector<uint8_t>(100, 7)}, 0, 12345);
    std::vector<uint8_t> junk(100, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t consumed;
        int candidates;  // after the call; -1 = confirmed
    };
    std::vector<Case> cases;
    cases.push_back({"no capture pattern: all but 3 bytes", junk, 97, 0});
    cases.push_back({"fewer than 4 bytes", {'O', 'g', 'g'}, 0, 0});
    {
        std::vector<uint8_t> b = junk;
        b.insert(b.end(), real.begin(), real.begin() + 20);
        cases.push_back({"header cut at the block end: up to the pattern", b, 100, 0});
    }
    {
        std::vector<uint8_t> b = junk;
        b.insert(b.end(), real.begin(), real.begin() + 27);  // segment count present, lacing not
        cases.push_back({"segment table cut: up to the pattern", b, 100, 0});
    }
    {
        std::vector<uint8_t> b = junk;
        b.insert(b.end(), real.begin(), real.end());
        b.insert(b.end(), junk.begin(), junk.begin() + 10);
        cases.push_back({"real page confirmed: up to its start", b, 100, -1});
    }
    {
        std::vector<uint8_t> b = junk;
        auto bad = page({std::vector<uint8_t>(100, 7)}, 0, 12345, false);
        b.insert(b.end(), bad.begin(), bad.end());
        b.insert(b.end(), junk.begin(), junk.begin() + 10);
        cases.push_back({"CRC mismatch: dropped, all but 3 consumed", b, static_cast<int32_t>(b.size() - 3), 0});
    }
    for (const Case& c : cases) {
        Search s;
        EXPECT_EQ(s.run(c.bytes), c.consumed) << c.what;
        EXPECT_EQ(s.d->resync.candidates, c.candidates) << c.what;
        if (c.candidates == -1) {
            EXPECT_EQ(granule_at(c.bytes, static_cast<size_t>(c.consumed)), 12345u) << c.what;
            EXPECT_EQ(s.d->reader.next_lacing, -1);
        }
    }
}

size_t resync_in_chunks(const std::vector<uint8_t>& stream, size_t chunk, uint32_t* granule);

TEST(ResyncSearch, FalsePatternInPacketDataIsRejectedByItsCrc) {
    // Packet data that happens to hold "OggS" and a plausible header, its
    // claimed page running over the real page that follows.
    std::vector<uint8_t> data = {'O', 'g', 'g', 'S', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9,
                                 0xAA, 0xBB, 0xCC, 0xDD, 1, 200};
    data.resize(60, 0x55);
    const auto before = page({data}, 0, 500);
    const auto real = page({std::vector<uint8_t>(300, 3)}, 0, 77777);
    std::vector<uint8_t> stream = before;
    stream.insert(stream.end(), real.begin(), real.end());
    stream.insert(stream.end(), 50, 0);
    // Start inside the first page's body, as after damage; 64 bytes more per call.
    const std::vector<uint8_t> from_damage(stream.begin() + 27 + 1, stream.end());
    uint32_t granule = 0;
    EXPECT_EQ(resync_in_chunks(from_damage, 64, &granule), before.size() - 28) << "resumes at the real page";
    EXPECT_EQ(granule, 77777u);
}

TEST(ResyncSearch, APatternMetWithFourCandidatesOpenWaitsUnconsumed) {
    // Five false patterns, each claiming a page longer than the block.
    std::vector<uint8_t> b;
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> h = {'O', 'g', 'g', 'S', 0};
        h.resize(26, 0x21);
        h.push_back(1);
        h.push_back(255);
        h.resize(30, 0x33);
        b.insert(b.end(), h.begin(), h.end());
    }
    b.resize(700, 0x44);
    Search s;
    EXPECT_EQ(s.run(b, 0, 200), 0) << "the open candidates keep their bytes";
    EXPECT_EQ(s.d->resync.candidates, 4);
    EXPECT_EQ(s.run(b, 0, 280), 0) << "no slot has freed: the fifth pattern still waits";
    EXPECT_EQ(s.d->resync.candidates, 4);
    // Their pages complete (255-byte bodies) with CRCs that do not match; the
    // fifth is examined once the first slot frees, and fails too.
    EXPECT_EQ(s.run(b, 0), static_cast<int32_t>(b.size() - 3));
    EXPECT_EQ(s.d->resync.candidates, 0);
}

// Feeds [0, size) the way the pump does: every call sees all unconsumed bytes
// plus `chunk` more. Returns where decoding resumes, at the confirmed page's
// start (0 = never confirmed), and that page's granule position.
size_t resync_in_chunks(const std::vector<uint8_t>& stream, size_t chunk, uint32_t* granule) {
    Search s;
    size_t pos = 0, fed = 0;
    for (;;) {
        fed = std::min(stream.size(), fed + chunk);
        const int32_t r = s.run(stream, pos, fed - pos);
        pos += static_cast<size_t>(r);
        if (s.d->resync.candidates < 0) {
            *granule = granule_at(stream, pos);
            return pos;
        }
        if (r == 0 && fed == stream.size()) return 0;
    }
}

// Which page the search settles on, and where, must not depend on how the
// bytes arrive: the first page to end with a matching CRC wins, and a fifth
// pattern is never passed over because four candidates were open.
TEST(ResyncSearch, TheOutcomeIsTheSameForEveryBlockSize) {
    const auto real = page({std::vector<uint8_t>(60, 5)}, 0, 999);
    // A false header claiming a page of 1 + 255 + 255 bytes.
    std::vector<uint8_t> false_header = {'O', 'g', 'g', 'S', 0, 0};
    false_header.resize(26, 0x21);
    false_header.push_back(2);
    false_header.push_back(255);
    false_header.push_back(255);
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        size_t resume;  // expected place decoding resumes at: the start of the page found
        uint32_t granule;
    };
    std::vector<Case> cases;
    {
        // A valid page whose body holds another whole valid page: the inner
        // one ends first.
        const auto inner = page({std::vector<uint8_t>(40, 1)}, 0, 321);
        std::vector<uint8_t> body(30, 9);
        body.insert(body.end(), inner.begin(), inner.end());
        body.resize(500, 9);
        const auto outer = page({body}, 0, 654);
        std::vector<uint8_t> st(17, 'x');
        st.insert(st.end(), outer.begin(), outer.end());
        st.resize(st.size() + 20, 'x');
        cases.push_back({"page inside a page", st, 17 + 27 + 2 + 30, 321});
    }
    {
        // Four long false candidates, then the real page before any of them ends.
        std::vector<uint8_t> st(5, 'x');
        for (int k = 0; k < 4; ++k) {
            st.insert(st.end(), false_header.begin(), false_header.end());
            st.resize(st.size() + 3, 0x33);
        }
        const size_t at = st.size() + 40;
        st.resize(at, 0x44);
        st.insert(st.end(), real.begin(), real.end());
        st.resize(st.size() + 600, 0x44);
        // The real page ends after the false pages' first one fails.
        cases.push_back({"fifth pattern behind four open candidates", st, at, 999});
    }
    {
        // Four false candidates claiming pages that run past the stream's
        // end: the real page behind them is still found.
        std::vector<uint8_t> st(5, 'x');
        std::vector<uint8_t> long_header = false_header;
        long_header[26] = 40;
        long_header.resize(27 + 40, 255);
        for (int k = 0; k < 4; ++k) {
            st.insert(st.end(), long_header.begin(), long_header.end());
            st.resize(st.size() + 3, 0x33);
        }
        const size_t at = st.size() + 10;
        st.resize(at, 0x44);
        st.insert(st.end(), real.begin(), real.end());
        st.resize(st.size() + 50, 0x44);
        cases.push_back({"four candidates that never end, then the real page", st, at, 999});
    }
    {
        std::vector<uint8_t> st = false_header;
        st.resize(60, 0x55);
        st.insert(st.end(), real.begin(), real.end());
        st.resize(st.size() + 700, 0x55);
        cases.push_back({"false candidate spanning the real page", st, 60, 999});
    }
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{29}, size_t{64}, size_t{1000},
                             c.stream.size()}) {
            uint32_t pos = 0;
            EXPECT_EQ(resync_in_chunks(c.stream, chunk, &pos), c.resume) << c.what << ", blocks of " << chunk;
            EXPECT_EQ(pos, c.granule) << c.what << ", blocks of " << chunk;
        }
    }
}

TEST(ResyncSearch, CandidateWhoseHeaderSpansACutOffPatternIsCarriedOver) {
    // A real page whose serial number field reads "OggS": scanning a block
    // that ends 20 bytes after it finds that pattern's header cut off.
    auto real = page({std::vector<uint8_t>(40, 9)}, 0, 4242);
    std::memcpy(real.data() + 14, "OggS", 4);
    for (int i = 0; i < 4; ++i) real[22 + static_cast<size_t>(i)] = 0;
    const uint32_t crc = orv_test::ogg_crc(real.data(), real.size());
    for (int i = 0; i < 4; ++i) real[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    Search s;
    EXPECT_EQ(s.run(real, 0, 34), 0) << "stops at the second pattern, keeping the first candidate's bytes";
    EXPECT_EQ(s.d->resync.candidates, 1);
    real.insert(real.end(), 8, 0);  // the search keeps 3 bytes back
    EXPECT_EQ(s.run(real, 0), 0) << "the first page is still confirmed";
    EXPECT_EQ(s.d->resync.candidates, -1);
    EXPECT_EQ(granule_at(real, 0), 4242u);
}

}  // namespace
