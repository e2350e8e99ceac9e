// The host's blocks arrive with whatever their last user left in them: the
// plug-in clears what must start at zero, so a stream decodes to the same
// bytes (before and after a seek) whatever the blocks held. White-box: the
// plug-in's functions linked directly, behind an allocator that fills each
// block it hands out.
#include <gtest/gtest.h>

#include <string.h>

#include "asyncysc.h"
#include "plugin_host.h"

using namespace plugin_host;

namespace {

int block_fill = 0;

void *ORV_CALL filled_alloc(uint32_t bytes, uintptr_t user, const char *tag, int32_t line) {
    void *block = Session::alloc_cb(bytes, user, tag, line);
    if (block) memset(block, block_fill, bytes);
    return block;
}

// Everything the stream delivers in 4096-byte requests, then the first
// requests again after a seek to the start.
std::vector<uint8_t> decode_with_fill(const std::vector<uint8_t> &file, int fill) {
    block_fill = fill;
    Session s(file);
    CodecStream *h = YSC_stream_open(&filled_alloc, &Session::free_cb, reinterpret_cast<uintptr_t>(&s),
                                     &Session::fetch_cb, static_cast<int32_t>(s.bytes.size()));
    if (!h) {
        ADD_FAILURE() << "open failed";
        return {};
    }
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    for (int32_t got; (got = YSC_stream_process(h, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + got);
    YSC_stream_seek(h, 0);
    for (int call = 0; call < 4; ++call) {
        const int32_t got = YSC_stream_process(h, buf, sizeof buf);
        out.insert(out.end(), buf, buf + (got > 0 ? got : 0));
    }
    YSC_stream_close(h);
    EXPECT_TRUE(s.live.empty());
    return out;
}

}  // namespace

TEST(FreshBlocks, SameBytesWhateverTheHostsBlocksHeld) {
    for (const char *name : {"stereo.ogg", "mono.ogg", "ch6.ogg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = sample(name);
        const std::vector<uint8_t> zeroed = decode_with_fill(file, 0x00);
        ASSERT_GT(zeroed.size(), 4u * 4096u);
        for (int fill : {0x5A, 0xA5, 0xFF}) EXPECT_TRUE(decode_with_fill(file, fill) == zeroed) << "fill " << fill;
    }
}
