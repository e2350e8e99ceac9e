// The decoder record, its arena, and open / close / restart.
#include <gtest/gtest.h>

#include <vector>

#include "host_imports.h"
#include "orvel32_control.h"
#include "orvelogg/alloc_tags.h"
#include "vorbis/record/decoder.h"

namespace {

// Exercises one decoder record from open to close. Given a block, decoder_open places the record
// at its start and arena_alloc hands out the bytes behind it until arena_size; given a null block,
// both draw on the host allocator and heap_bytes keeps the tally. The host-mode tests compare
// live-block counts around these calls and arm allocation failures, which orvel32_reset follows.
const uint32_t kRecord = static_cast<uint32_t>(sizeof(VorbisDecoder));
const uint8_t kHeader[8] = {'O', 'g', 'g', 'S', 0, 2, 0, 0};

TEST(Arena, GranularityAndExactFit) {
    std::vector<uint64_t> storage((kRecord + 64) / 8 + 1);
    void *block = storage.data();
    // With 8-byte granules the three steps take 24 of these 32 bytes and leave 8. With 4-byte
    // granules they take 4 + 4 + 8 = 16 and leave 0, so the exact-fit request is then for zero
    // bytes and must still return a pointer.
    const uint32_t size = kRecord + 4 * VD_ARENA_GRANULE;
    VorbisDecoder *d = decoder_open(kHeader, 8, block, size);
    ASSERT_EQ(d, block);
    EXPECT_EQ(d->arena_used, kRecord);
    const uint32_t g = VD_ARENA_GRANULE;
    struct Step {
        uint32_t request, advance;
    };
    // 1, 4 and 5 bytes take 4, 4 and 8 on 32-bit targets (8, 8, 8 with 8-byte granules).
    const Step steps[] = {{1, g}, {4, g < 4 ? 4 : g}, {5, g == 4 ? 8 : g}};
    uint32_t used = d->arena_used;
    for (const Step &s : steps) {
        uint8_t *p = static_cast<uint8_t *>(arena_alloc(d, s.request));
        ASSERT_EQ(p, static_cast<uint8_t *>(block) + used);
        used += s.advance;
        EXPECT_EQ(d->arena_used, used) << s.request;
    }
    const uint32_t left = size - d->arena_used;
    EXPECT_EQ(arena_alloc(d, left + 1), nullptr);  // its aligned size passes the end
    EXPECT_EQ(d->arena_used, used);
    EXPECT_NE(arena_alloc(d, left), nullptr);  // ends exactly at arena_size
    EXPECT_EQ(d->arena_used, size);
    EXPECT_EQ(arena_alloc(d, 1), nullptr);
    // Rounded up in 32 bits this size would wrap to 0 and seem to fit even a full arena, so it has
    // to be refused.
    EXPECT_EQ(arena_alloc(d, 0xFFFFFFFFu), nullptr);
}

TEST(DecoderOpen, BlockSizeAgainstRecord) {
    std::vector<uint64_t> storage(kRecord / 8 + 2, 0x1111111111111111ull);
    EXPECT_EQ(decoder_open(kHeader, 8, storage.data(), kRecord - 1), nullptr);
    EXPECT_EQ(storage[0], 0x1111111111111111ull);  // nothing written
    VorbisDecoder *d = decoder_open(kHeader, 8, storage.data(), kRecord);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->arena_used, d->arena_size);
    EXPECT_EQ(d->reader.in_pos, kHeader);
    EXPECT_EQ(d->reader.in_end, kHeader + 8);
    EXPECT_EQ(d->resync.candidates, -1);
    EXPECT_EQ(d->setup.setup_pending, 1);
    EXPECT_EQ(d->reader.next_lacing, 0);
    EXPECT_EQ(d->last_error, 0);
    const int32_t before = orvel32_live_blocks();
    decoder_close(d);  // block mode: nothing to release
    EXPECT_EQ(orvel32_live_blocks(), before);
}

TEST(DecoderOpen, HostAllocatorMode) {
    const int32_t before = orvel32_live_blocks();
    VorbisDecoder *d = decoder_open(kHeader, 8, nullptr, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->heap_bytes, static_cast<int32_t>(kRecord));
    EXPECT_EQ(d->arena_base, nullptr);
    void *a = arena_alloc(d, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(d->heap_bytes, static_cast<int32_t>(kRecord + arena_round(10)));
    EXPECT_STREQ(orvel32_last_tag(), ORV_TAG_ENGINE);
    EXPECT_EQ(orvel32_last_line(), ORV_LINE_ENGINE_ALLOC);
    d->synthesis.channel_block = a;  // released by close like any engine structure
    EXPECT_EQ(orvel32_live_blocks(), before + 2);
    decoder_close(d);
    EXPECT_EQ(orvel32_live_blocks(), before + 1);  // the record itself is the caller's
    ZOR_mem_free_lock(d);
    EXPECT_EQ(orvel32_live_blocks(), before);

    orvel32_fail_alloc_at(1);
    EXPECT_EQ(decoder_open(kHeader, 8, nullptr, 0), nullptr);
    orvel32_reset();
}

TEST(DecoderOpen, HeapTallyCountsFailedRequests) {
    VorbisDecoder *d = decoder_open(kHeader, 8, nullptr, 0);
    ASSERT_NE(d, nullptr);
    orvel32_fail_alloc_at(1);
    EXPECT_EQ(arena_alloc(d, 16), nullptr);
    // The size is added even though the request failed, so heap_bytes is not a measure of memory
    // held. 16 is already a multiple of 4 and 8, so rounding adds nothing.
    EXPECT_EQ(d->heap_bytes, static_cast<int32_t>(kRecord + 16));
    orvel32_reset();
    decoder_close(d);
    ZOR_mem_free_lock(d);
}

TEST(DecoderRestart, DropsContinuityOnly) {
    std::vector<uint64_t> storage(kRecord / 8 + 2);
    VorbisDecoder *d = decoder_open(kHeader, 8, storage.data(), kRecord);
    d->synthesis.overlap_len = 512;
    d->positions.held_over = 448;
    d->positions.sample_pos_valid = 1;
    d->positions.first_frame_pending = 1;
    d->reader.next_lacing = 3;
    d->last_error = VD_ERR_BAD_STREAM;
    restart_decoding(d);
    EXPECT_EQ(d->synthesis.overlap_len, 0);
    EXPECT_EQ(d->resync.candidates, 0);
    EXPECT_EQ(d->positions.held_over, 0);
    EXPECT_EQ(d->positions.sample_pos_valid, 0);
    EXPECT_EQ(d->positions.first_frame_pending, 0);
    EXPECT_EQ(d->reader.next_lacing, 3);
    EXPECT_EQ(d->last_error, VD_ERR_BAD_STREAM);
}

TEST(Signature, ExactBytesOnly) {
    EXPECT_TRUE(is_vorbis_signature(reinterpret_cast<const uint8_t *>("vorbis")));
    // The near misses differ in case or in a single letter, at the first, second or last byte.
    const char *bad[] = {"Vorbis", "vorbiz", "vorbi ", "xorbis", "vOrbis"};
    for (const char *b : bad) EXPECT_FALSE(is_vorbis_signature(reinterpret_cast<const uint8_t *>(b))) << b;
}

}  // namespace
