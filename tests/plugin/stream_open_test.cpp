// Stream open and close through the built plug-in: every allocation with its
// tag and line, each failure's message and unwinding, the first fetch, the
// state of a fresh stream, and the stream property table.
#include <gtest/gtest.h>
#include <string.h>

#include <limits>

#include "orvel32_control.h"
#include "orvelogg/alloc_tags.h"
#include "orvelogg/error_texts.h"
#include "plugin_host.h"

using namespace plugin_host;

namespace {

const char kOutOfMemory[] = ORV_MSG_OPEN_OUT_OF_MEMORY;
const char kTruncated[] = ORV_MSG_OPEN_TRUNCATED;
const char kDecoder[] = ORV_MSG_OPEN_DECODER;
const char kFrameTag[] = ORV_TAG_FRAME;
const char kGlueTag[] = ORV_TAG_GLUE;

// A null error pointer becomes an empty string, so tests can compare the text or stream it into a
// failure message without a null check.
std::string error_text() {
    const char *e = api().error();
    return e ? e : "";
}

// SetUp resets the host library and then notes how many of its blocks are live. Leaks are judged
// against that count rather than against zero, and the reset in TearDown keeps injected failures
// from reaching the next test.
class StreamOpen : public ::testing::Test {
protected:
    void SetUp() override {
        orvel32_reset();
        baseline_blocks = orvel32_live_blocks();
    }
    void TearDown() override { orvel32_reset(); }
    // Nothing of a failed or closed stream may stay with either allocator.
    void expect_nothing_outstanding(const Session &s) {
        // Two allocators are in play: the session tracks the blocks given out through its
        // callbacks, while the host library counts its own. A leak in one does not show in the
        // other, so both are checked.
        EXPECT_TRUE(s.live.empty()) << s.live.size() << " callback blocks still held";
        EXPECT_EQ(orvel32_live_blocks(), baseline_blocks) << "host library blocks still held";
    }
    int32_t baseline_blocks = 0;
};

TEST_F(StreamOpen, OpenDecodeCloseTakesFourBlocksAndReturnsThemAll) {
    Session s(sample("stereo.ogg"));
    ASSERT_TRUE(s.open()) << error_text();
    ASSERT_EQ(s.allocations.size(), 2u);
    EXPECT_EQ(s.allocations[0].tag, kFrameTag);
    EXPECT_EQ(s.allocations[0].line, ORV_LINE_ALLOC_STREAM);
    EXPECT_GT(s.allocations[0].size, 65536u);  // the reservoir is inline
    EXPECT_EQ(s.allocations[1].tag, kFrameTag);
    EXPECT_EQ(s.allocations[1].line, ORV_LINE_ALLOC_GLUE);
    // The input buffer and the decoder block; the engine takes nothing else.
    EXPECT_EQ(orvel32_alloc_calls(), 2);
    EXPECT_EQ(orvel32_live_blocks(), baseline_blocks + 2);
    // The last library allocation on record is the decoder block, which also pins the order: the
    // input buffer was taken before it.
    EXPECT_EQ(orvel32_last_line(), ORV_LINE_DECODER_BLOCK);
    EXPECT_STREQ(orvel32_last_tag(), kGlueTag);
    ASSERT_GE(s.fetches.size(), 1u);
    EXPECT_EQ(s.fetches[0].bytes, 8192);
    EXPECT_EQ(s.fetches[0].offset, 0);

    // Decoding, seeking and looping allocate nothing more.
    const auto pcm = decode_rest(s, Request::bytes_4096);
    EXPECT_FALSE(pcm.empty());
    // Seeking and decoding again runs the restart path too; the two counts below must still be
    // those of the open.
    s.seek(3000);
    decode_rest(s, Request::bytes_1000);
    EXPECT_EQ(orvel32_alloc_calls(), 2);
    EXPECT_EQ(s.allocations.size(), 2u);

    EXPECT_EQ(api().stream_close(s.stream), 0);
    // The handle is dead after the close, so the session must not go on holding it.
    s.stream = nullptr;
    // Release runs in reverse order of allocation: the glue record goes first, then the stream
    // record. That is why the sizes are compared crosswise, release 0 with allocation 1 and
    // release 1 with allocation 0.
    ASSERT_EQ(s.releases.size(), 2u);
    EXPECT_EQ(s.releases[0].tag, kFrameTag);
    EXPECT_EQ(s.releases[0].line, ORV_LINE_FREE_GLUE);
    EXPECT_EQ(s.releases[0].size, s.allocations[1].size);
    EXPECT_EQ(s.releases[1].tag, kFrameTag);
    EXPECT_EQ(s.releases[1].line, ORV_LINE_FREE_STREAM);
    EXPECT_EQ(s.releases[1].size, s.allocations[0].size);
    expect_nothing_outstanding(s);
}

// One row per allocation of the open. The position nth is 1-based and counted per allocator, so
// the decoder block is number 2 of the library although it is the fourth block overall.
struct AllocFailure {
    const char *what;
    bool host_callback;  // else the host library allocator
    int32_t nth;
    const char *tag;
    int32_t line;
    size_t releases;  // records handed back through the release callback
};

// Fails the four allocations in turn. The expected releases grow 0, 1, 2, 2 because the callback
// records already obtained must be handed back; for the last row the library's input buffer must
// go as well, which the live block count shows.
TEST_F(StreamOpen, EachFailingAllocationGivesOutOfMemoryAndUnwinds) {
    const AllocFailure cases[] = {
        {"stream record", true, 1, kFrameTag, ORV_LINE_ALLOC_STREAM, 0},
        {"glue record", true, 2, kFrameTag, ORV_LINE_ALLOC_GLUE, 1},
        {"input buffer", false, 1, kGlueTag, ORV_LINE_INPUT_BUFFER, 2},
        {"decoder block", false, 2, kGlueTag, ORV_LINE_DECODER_BLOCK, 2},
    };
    for (const AllocFailure &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not once per row, so the call counter and the failure armed by
        // the preceding row are cleared here.
        orvel32_reset();
        Session s(sample("stereo.ogg"));
        if (c.host_callback)
            s.fail_alloc_at = c.nth;
        else
            orvel32_fail_alloc_at(c.nth);
        EXPECT_EQ(s.open(), nullptr);
        EXPECT_EQ(error_text(), kOutOfMemory);
        if (c.host_callback) {
            // The refused request is recorded too, so failing number 2 leaves two entries and the
            // last one describes the request that failed.
            ASSERT_EQ(s.allocations.size(), static_cast<size_t>(c.nth));
            EXPECT_EQ(s.allocations.back().tag, c.tag);
            EXPECT_EQ(s.allocations.back().line, c.line);
        } else {
            EXPECT_EQ(orvel32_alloc_calls(), c.nth);
            EXPECT_STREQ(orvel32_last_tag(), c.tag);
            EXPECT_EQ(orvel32_last_line(), c.line);
        }
        EXPECT_EQ(s.releases.size(), c.releases);
        // A single release means the glue record was refused, so the block handed back has to be
        // the stream record.
        if (c.releases == 1) {
            EXPECT_EQ(s.releases[0].line, ORV_LINE_FREE_STREAM);
        }
        expect_nothing_outstanding(s);
    }
}

// The length told to the open is kept apart from the bytes the source really holds, so a row can
// make the two disagree.
struct Rejected {
    const char *what;
    std::vector<uint8_t> bytes;
    int32_t total;
    const char *message;
};

// The message depends on how far the open got: truncated when the first fetch yields no bytes,
// decoder when bytes arrived but the headers in them could not be used.
TEST_F(StreamOpen, StreamsItCannotOpenFailWithTheirMessage) {
    std::vector<uint8_t> garbage(20000);
    // Neighbouring bytes differ by 131 or 132 modulo 256 (0, 131, 6, 137, ...). Two equal bytes
    // therefore never stand side by side, and the "OggS" capture pattern cannot turn up by chance.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    std::vector<uint8_t> cut = sample("stereo.ogg");
    cut.resize(3000);  // inside the setup header
    std::vector<Rejected> cases;
    const std::vector<uint8_t> big = sample("bigcomment.ogg");
    cases.push_back({"one-byte file", sample("stereo.ogg"), 1, kTruncated});
    cases.push_back({"zero length", sample("stereo.ogg"), 0, kTruncated});
    cases.push_back({"negative length", sample("stereo.ogg"), -5, kTruncated});
    cases.push_back({"source delivers nothing", {}, 5000, kTruncated});
    cases.push_back({"not a Vorbis stream", garbage, 20000, kDecoder});
    cases.push_back({"headers cut off", cut, 3000, kDecoder});
    // The first fetch is capped at 8192 bytes, so headers that run past it fail even though the
    // file itself is complete.
    cases.push_back({"headers end beyond byte 8192", big, static_cast<int32_t>(big.size()), kDecoder});
    cases.push_back({"length 100: the probe sees 99 bytes", sample("stereo.ogg"), 100, kDecoder});
    for (const Rejected &c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.bytes);
        EXPECT_EQ(s.open_with_total(c.total), nullptr);
        EXPECT_EQ(error_text(), c.message);
        expect_nothing_outstanding(s);
    }
}

TEST_F(StreamOpen, FirstFetchAsksForLengthMinusOneUpTo8192) {
    const struct {
        int32_t total;
        int32_t asked;
    } cases[] = {{1, 0}, {100, 99}, {8192, 8191}, {8193, 8192}, {std::numeric_limits<int32_t>::max(), 8192}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        Session s(sample("stereo.ogg"));
        // The result is ignored on purpose: lengths 1 and 100 fail to open, yet their first fetch
        // is still recorded. Length 1 even gives a fetch of 0 bytes.
        s.open_with_total(c.total);
        ASSERT_GE(s.fetches.size(), 1u);
        EXPECT_EQ(s.fetches[0].bytes, c.asked);
        EXPECT_EQ(s.fetches[0].offset, 0);
    }
}

TEST_F(StreamOpen, FreshStreamState) {
    Session s(sample("mono.ogg"));  // shorter than 8192 bytes: fetched whole but one byte
    ASSERT_TRUE(s.open()) << error_text();
    EXPECT_EQ(s.fetches.size(), 1u);
    // The position counts the bytes fetched so far, and the open asked for the length minus one.
    EXPECT_EQ(s.property(ORV_PROP_POSITION), static_cast<int32_t>(s.bytes.size()) - 1);
    EXPECT_EQ(s.property(ORV_PROP_REQUESTED_SAMPLE_RATE), -1);
    EXPECT_EQ(s.property(ORV_PROP_REQUESTED_BIT_WIDTH), -1);
    EXPECT_EQ(s.property(ORV_PROP_REQUESTED_CHANNELS), -1);
    EXPECT_EQ(s.property(ORV_PROP_OUTPUT_RESERVOIR), 0);
}

// No reset is needed here, since these tests do not look at the library's counters.
class StreamProperty : public ::testing::Test {};

TEST_F(StreamProperty, ReadOnlyIdsOfAStereoStream) {
    const std::vector<uint8_t> bytes = sample("stereo.ogg");
    Session s(bytes);
    ASSERT_TRUE(s.open()) << error_text();
    int32_t nominal;
    // The expected rate is read from the file itself. An Ogg page header has 27 bytes, the last
    // being the segment count, and the segment table follows. In the identification packet the
    // nominal rate sits at byte 20, after 7 bytes of signature, 4 of version, 1 of channels, 4 of
    // sample rate and 4 of maximum rate. With one segment that is file offset 48.
    memcpy(&nominal, &bytes[27 + bytes[26] + 20], 4);
    const struct {
        int32_t id, value;
    } cases[] = {{ORV_PROP_INPUT_BIT_RATE, nominal},  {ORV_PROP_INPUT_SAMPLE_RATE, 44100},
                 {ORV_PROP_INPUT_SAMPLE_WIDTH, 1},      {ORV_PROP_INPUT_CHANNELS, 2},
                 {ORV_PROP_OUTPUT_BIT_RATE, 1411200},   {ORV_PROP_OUTPUT_SAMPLE_RATE, 44100},
                 {ORV_PROP_OUTPUT_SAMPLE_WIDTH, 16},    {ORV_PROP_OUTPUT_CHANNELS, 2},
                 {ORV_PROP_SPEAKER_MASK, 3},            {ORV_PROP_OUTPUT_RESERVOIR, 0},
                 {ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE, 1024}};
    for (const auto &c : cases) EXPECT_EQ(s.property(c.id), c.value) << "id " << c.id;
    // Ids just outside the range, plus a few others, must return 0 and write through none of the
    // three pointers; all point at the same variable, so one check covers them.
    const int32_t unanswered[] = {ORV_STREAM_PROP_FIRST - 1, ORV_STREAM_PROP_LAST + 1, 0, -1, ORV_PROP_PROFILE_INDEX};
    for (int32_t id : unanswered) {
        int32_t v = 77;
        EXPECT_EQ(api().stream_property(s.stream, id, &v, &v, &v), 0) << "id " << id;
        EXPECT_EQ(v, 77);
    }
    // A read-only id needs the first pointer to deliver its value. Without it the call returns 0
    // and leaves the other two arguments alone.
    for (int32_t id = ORV_STREAM_PROP_FIRST; id <= ORV_STREAM_PROP_LAST_READ_ONLY; ++id) {
        int32_t v = 77;
        EXPECT_EQ(api().stream_property(s.stream, id, nullptr, &v, &v), 0) << "id " << id;
        EXPECT_EQ(v, 77);
    }
}

TEST_F(StreamProperty, SpeakerMaskAndOutputBitRateFollowTheChannelCount) {
    // Each mask has as many bits set as the file has channels: 0x103 has three, 0x37 five. The bit
    // rate is channels times rate times 16, so mono at 22050 gives 352800.
    const struct {
        const char *file;
        int32_t channels, rate;
        uint32_t mask;
    } cases[] = {{"mono.ogg", 1, 22050, 0x1},  {"stereo.ogg", 2, 44100, 0x3}, {"ch3.ogg", 3, 48000, 0x103},
                 {"ch4.ogg", 4, 48000, 0x33}, {"ch5.ogg", 5, 48000, 0x37},    {"ch6.ogg", 6, 48000, 0x3F},
                 {"ch8.ogg", 8, 44100, 0xFF}, {"ch16.ogg", 16, 44100, 0xFFFF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Session s(sample(c.file));
        ASSERT_TRUE(s.open()) << error_text();
        EXPECT_EQ(s.property(ORV_PROP_INPUT_CHANNELS), c.channels);
        EXPECT_EQ(s.property(ORV_PROP_OUTPUT_CHANNELS), c.channels);
        EXPECT_EQ(s.property(ORV_PROP_INPUT_SAMPLE_RATE), c.rate);
        EXPECT_EQ(static_cast<uint32_t>(s.property(ORV_PROP_SPEAKER_MASK)), c.mask);
        EXPECT_EQ(s.property(ORV_PROP_OUTPUT_BIT_RATE), c.channels * c.rate * 16);
    }
}

TEST_F(StreamProperty, NonPositiveNominalBitRateReads320000) {
    // The boundary lies between 0 and 1: zero and negative rates are replaced, while a stated rate
    // of 1 is reported as it is.
    const struct {
        int32_t stated, reported;
    } cases[] = {{0, 320000},
                 {-1, 320000},
                 {-2, 320000},
                 {std::numeric_limits<int32_t>::min(), 320000},
                 {1, 1},
                 {128000, 128000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stated);
        Session s(with_nominal_bit_rate(sample("stereo.ogg"), c.stated));
        ASSERT_TRUE(s.open()) << error_text();
        EXPECT_EQ(s.property(ORV_PROP_INPUT_BIT_RATE), c.reported);
    }
}

TEST_F(StreamProperty, PercentDoneIsPositionOverLength) {
    Session s(sample("stereo.ogg"));
    // A stated length of 20000 gives round percentages whatever the file's real size: 5000 / 20000
    // is 25, and 1 / 20000 is 0.005. Positions past the length are not clamped, so 30000 reads
    // 150.
    ASSERT_TRUE(s.open_with_total(20000)) << error_text();
    const struct {
        int32_t position;
        float percent;
    } cases[] = {{5000, 25.0f}, {20000, 100.0f}, {0, 0.0f}, {1, 0.005f}, {30000, 150.0f}};
    for (const auto &c : cases) {
        int32_t v = c.position;
        ASSERT_EQ(api().stream_property(s.stream, ORV_PROP_STREAM_SEEK_POSITION, nullptr, &v, nullptr), 1);
        EXPECT_EQ(s.percent_done(), c.percent) << "position " << c.position;
    }
}

TEST_F(StreamProperty, WritableIdsExchangeBeforeValueAfter) {
    Session s(sample("stereo.ogg"));
    ASSERT_TRUE(s.open()) << error_text();
    for (int32_t id = ORV_PROP_REQUESTED_SAMPLE_RATE; id <= ORV_PROP_REQUESTED_CHANNELS; ++id) {
        SCOPED_TRACE(id);
        // The value differs per id, so a write that landed in a neighbouring property would show
        // up as a wrong "before" in a later round.
        int32_t before = 0, value = 1000 + id, after = 0;
        EXPECT_EQ(api().stream_property(s.stream, id, &before, &value, &after), 1);
        EXPECT_EQ(before, -1);
        EXPECT_EQ(after, 1000 + id);
        // Unlike the read-only ids, a writable id accepts a call with all pointers null. Without a
        // value pointer nothing is stored, as the next call confirms.
        EXPECT_EQ(api().stream_property(s.stream, id, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(api().stream_property(s.stream, id, nullptr, nullptr, &after), 1);
        EXPECT_EQ(after, 1000 + id);
    }
    // Requested values are only reported: the output format stays the stream's.
    EXPECT_EQ(s.property(ORV_PROP_OUTPUT_CHANNELS), 2);
    EXPECT_EQ(s.property(ORV_PROP_OUTPUT_SAMPLE_RATE), 44100);
    int32_t before = 0, value = 1234, after = 0;
    EXPECT_EQ(api().stream_property(s.stream, ORV_PROP_STREAM_SEEK_POSITION, &before, &value, &after), 1);
    // The old position is the 8192 bytes fetched by the open; the write replaces it at once,
    // before any fetch takes place.
    EXPECT_EQ(before, 8192);
    EXPECT_EQ(after, 1234);
    EXPECT_EQ(s.property(ORV_PROP_POSITION), 1234);
}

TEST_F(StreamProperty, SeekPositionRedirectsOnlyTheNextFetch) {
    const std::vector<uint8_t> bytes = sample("long.ogg");
    // A second session left undisturbed supplies the expected PCM, so any effect of the redirect
    // on bytes already buffered would show as a difference.
    Session plain(bytes);
    ASSERT_TRUE(plain.open());
    const std::vector<uint8_t> want = plain.take(4096);
    ASSERT_EQ(want.size(), 4096u);

    Session s(bytes);
    ASSERT_TRUE(s.open());
    int32_t zero = 0;
    ASSERT_EQ(api().stream_property(s.stream, ORV_PROP_STREAM_SEEK_POSITION, nullptr, &zero, nullptr), 1);
    EXPECT_EQ(s.property(ORV_PROP_POSITION), 0);
    // The bytes already fetched are decoded first; only the refill goes back to 0.
    EXPECT_EQ(s.take(4096), want);
    ASSERT_GE(s.fetches.size(), 2u);
    EXPECT_EQ(s.fetches[1].offset, 0);
    // The redirect is used up by one refill; later fetches pass -1, which lets the source read on
    // from where it stands.
    for (size_t i = 2; i < s.fetches.size(); ++i) EXPECT_EQ(s.fetches[i].offset, -1) << i;
    EXPECT_GE(s.property(ORV_PROP_POSITION), 1024);
}

}  // namespace
