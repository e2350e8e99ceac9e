// Decoding allocates nothing once the setup headers are parsed: every sample
// stream decoded to its end (and again after a seek back to the start) with
// the host library's and the stream callbacks' allocation counts unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "orvel32_control.h"
#include "plugin_host.h"

using namespace plugin_host;

namespace {

TEST(DecodeAllocations, NoneAfterTheSetupParse) {
    for (const char *name : {"mono.ogg", "stereo.ogg", "stereo8k.ogg", "ch3.ogg", "ch4.ogg", "ch5.ogg", "ch6.ogg",
                             "ch8.ogg", "ch16.ogg", "long.ogg"}) {
        SCOPED_TRACE(name);
        Session s(sample(name));
        ASSERT_TRUE(s.open());
        alignas(16) static uint8_t buf[4096];
        const int32_t fb = s.frame_bytes();
        // The first request runs the deferred setup parse.
        ASSERT_EQ(s.process(buf, fb), fb);
        const int32_t host_calls = orvel32_alloc_calls();
        const size_t callback_calls = s.allocations.size();
        int64_t bytes = fb;
        for (int32_t got; (got = s.process(buf, sizeof buf)) > 0;) bytes += got;
        EXPECT_GT(bytes, 100 * fb);
        ASSERT_EQ(s.seek(0), 0);
        int64_t again = 0;
        for (int32_t got; (got = s.process(buf, sizeof buf)) > 0;) again += got;
        EXPECT_EQ(again, bytes);
        EXPECT_EQ(orvel32_alloc_calls(), host_calls);
        EXPECT_EQ(s.allocations.size(), callback_calls);
    }
}

}  // namespace
