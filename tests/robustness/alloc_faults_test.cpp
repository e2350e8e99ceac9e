// Allocation faults: the deferred setup parse in host-allocator mode with
// each of its allocations failing in turn, and the plug-in's open with each
// host-library allocation failing. Every failure leaves a decoder (or no
// stream) that closes with nothing outstanding.
#include <gtest/gtest.h>

#include "harness.h"
#include "host_imports.h"
#include "mini_stream.h"
#include "orvel32_control.h"
#include "orvelogg/error_texts.h"
#include "vorbis/setup/setup_parse.h"
#include "vorbis/transport/decoder.h"

using mini::Book;
using mini::Setup;

namespace {

// Streams whose setup takes many separate allocations: several VQ books of
// both lookup types, a floor with partitions, a wide classbook.
std::vector<mini::Bytes> streams() {
    std::vector<mini::Bytes> v;
    Setup s;
    s.books.push_back(Book{3, 8, {3, 3, 3, 3, 3, 3, 3, 3}, 1, 2, {1, 2}});
    s.books.push_back(Book{2, 4, {2, 0, 1, 2}, 2, 3, {1, 2, 3, 4, 5, 6, 7, 0}});
    s.books.push_back(Book{1, 256, std::vector<int>(256, 8), 0, 1, {}});
    s.floor_partitions = 4;
    s.floor_class_dims = 3;
    s.floor_book = 3;
    s.residue_classes = 8;
    s.residue_book = 1;
    mini::Ident id;
    id.channels = 2;
    id.exponents = 0xB8;
    v.push_back(mini::headers(id, s));
    Setup t;
    t.books.push_back(Book{4, 3, {1, 2, 2}, 0, 1, {}});
    t.residue_classbook = 1;
    t.residue_classes = 3;
    v.push_back(mini::headers({}, t));
    return v;
}

TEST(AllocFaults, EveryFailingSetupAllocationLeavesTheDecoderClosable) {
    for (const mini::Bytes &file : streams()) {
        ASSERT_EQ(rob::check_setup(file), "");
        int failures = 0;
        for (int k = 1; k < 200; ++k) {
            SCOPED_TRACE(k);
            orvel32_reset();
            const int32_t live = orvel32_live_blocks();
            VorbisDecoder *d = decoder_open(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
            ASSERT_NE(d, nullptr);
            const int32_t calls_before = orvel32_alloc_calls();
            orvel32_fail_alloc_at(k);
            const int ok = parse_setup_headers(d);
            const int32_t calls = orvel32_alloc_calls() - calls_before;
            const int32_t error = d->last_error;
            orvel32_fail_alloc_at(0);
            decoder_close(d);
            ZOR_mem_free_lock(d);
            EXPECT_EQ(orvel32_live_blocks(), live);
            if (ok) {
                EXPECT_LT(calls, k) << "the failed allocation went unnoticed";
                break;
            }
            EXPECT_EQ(error, VD_ERR_OUT_OF_MEMORY);
            ++failures;
        }
        EXPECT_GT(failures, 5);
    }
}

TEST(AllocFaults, EveryFailingOpenAllocationFailsTheOpenWithNothingLeft) {
    // The open fetches all but the file's last byte: an audio page keeps the headers whole.
    mini::Bytes file = streams()[0];
    const mini::Bytes audio = mini::paginate({{mini::Bytes(8, 0), false}}, false, 3, 64);
    file.insert(file.end(), audio.begin(), audio.end());
    for (int k = 1; k <= 2; ++k) {  // the input buffer, then the decoder block
        SCOPED_TRACE(k);
        orvel32_reset();
        const int32_t live = orvel32_live_blocks();
        orvel32_fail_alloc_at(k);
        const rob::PluginRun r = rob::run_plugin(file);
        orvel32_fail_alloc_at(0);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.error, ORV_MSG_OPEN_OUT_OF_MEMORY);
        EXPECT_EQ(r.live_records, 0);
        EXPECT_EQ(orvel32_live_blocks(), live);
    }
}

}  // namespace
