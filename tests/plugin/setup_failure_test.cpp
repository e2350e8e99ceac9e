// The deferred setup parse failing (only conceivable when the decoder block
// runs short): the stream then reads as ended, without a crash, and closes
// clean. White-box: the plug-in's functions linked directly.
#include <gtest/gtest.h>

#include <algorithm>

#include "asyncysc.h"
#include "orvel32_control.h"
#include "plugin_host.h"
#include "stream_records.h"
#include "vorbis/transport/decoder.h"

using namespace plugin_host;

TEST(StreamSetupFailure, StreamEndsCleanlyWhenTheSetupParseFails) {
    const int32_t baseline = orvel32_live_blocks();
    Session s(sample("stereo.ogg"));
    CodecStream *h = YSC_stream_open(&Session::alloc_cb, &Session::free_cb, reinterpret_cast<uintptr_t>(&s),
                                     &Session::fetch_cb, static_cast<int32_t>(s.bytes.size()));
    ASSERT_NE(h, nullptr);
    // Leave the arena no room beyond the record: the parse cannot allocate.
    h->glue->decoder->arena_size = h->glue->decoder->arena_used;
    std::vector<uint8_t> buf(4096, 0xCC);
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(YSC_stream_process(h, buf.data(), 4096), 0);
        EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 4096);
        EXPECT_EQ(YSC_stream_seek(h, call == 1 ? 0 : -1), 0);
    }
    int32_t held = -1;
    EXPECT_EQ(YSC_stream_property(h, ORV_PROP_OUTPUT_RESERVOIR, &held, nullptr, nullptr), 1);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(YSC_stream_close(h), 0);
    EXPECT_TRUE(s.live.empty());
    EXPECT_EQ(orvel32_live_blocks(), baseline);
}
