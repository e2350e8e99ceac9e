// What the engine takes from the host allocator it gives back: every corpus
// stream and chain decoded through the engine's interface, with and without
// a block, following each chain's link takeovers as the glue does. Without a
// block every record and table is a host block of its own, so a record left
// behind by a close or a takeover shows as a live block at the end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corpus.h"
#include "orvel32_control.h"
#include "vorbis/engine/engine.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct ChainRun {
    int links = 0;       // links set up, the first included
    long frames = 0;     // samples per channel delivered
    int32_t peak = 0;    // most host blocks live at once during the decode
    std::string error;   // empty unless the loop itself went wrong
};

// A block sized by the probe for the link whose headers begin at data;
// empty (host allocator mode) when use_block is false or the probe refuses.
bool size_block(bool use_block, const uint8_t *data, int32_t len, std::vector<uint64_t> &block, uint32_t &size) {
    size = 0;
    block.clear();
    if (!use_block) return true;
    DecoderInfo info{};
    if (!probe_stream(&info, data, len)) return false;
    size = info.bytes_needed;
    block.assign(size / 8 + 1, 0);
    return true;
}

// The whole file is handed to each step, so only the engine decides where a
// step ends; a link the engine cannot take over ends the run, as in the glue.
ChainRun decode_chain(const std::vector<uint8_t> &file, bool use_block) {
    ChainRun run;
    const uint8_t *bytes = file.data();
    const int32_t total = static_cast<int32_t>(file.size());
    const int32_t head = total < 8192 ? total : 8192;
    std::vector<uint64_t> block;
    uint32_t block_size = 0;
    if (!size_block(use_block, bytes, head, block, block_size)) return run;
    VorbisDecoder *d = engine_open(bytes, head, use_block ? block.data() : nullptr, block_size);
    if (!d) return run;
    auto note_peak = [&] {
        const int32_t live = orvel32_live_blocks();
        if (live > run.peak) run.peak = live;
    };
    if (engine_setup(d)) {
        run.links = 1;
        int32_t pos = 0;
        for (long calls = 0;; ++calls) {
            if (calls > 3L * total + 64) {
                run.error = "no progress";
                break;
            }
            int32_t channels = 0, samples = 0;
            float **outs = nullptr;
            EngineStepNotes step{};
            const int32_t used = engine_decode(d, bytes + pos, total - pos, &channels, &outs, &samples, &step);
            if (used < 0 || used > total - pos) {
                run.error = "consumed out of range";
                break;
            }
            pos += used;
            if (samples > 0) run.frames += samples;
            note_peak();
            const int32_t status = engine_last_error(d);
            if (status == VD_OTHER_LINK) break;
            if (status == VD_NEW_LINK) {
                // The old record lives in the block about to be replaced: it
                // goes first. Without a block the takeover itself returns it.
                if (use_block) {
                    engine_close(d);
                    d = nullptr;
                }
                if (!size_block(use_block, bytes + pos, total - pos, block, block_size)) break;
                int32_t header_bytes = 0;
                const bool ok = engine_open_link(&d, bytes + pos, total - pos, use_block ? block.data() : nullptr,
                                                 block_size, &header_bytes);
                note_peak();
                if (!ok) break;
                ++run.links;
                pos += header_bytes;
                continue;
            }
            if (!step.progressed || pos == total) break;
        }
    }
    engine_close(d);
    return run;
}

TEST(EngineMemory, EveryCorpusStreamAndChainLeavesNoBlockLive) {
    const std::string dir = orv_oracle::default_corpus_dir();
    const std::vector<orv_oracle::CorpusEntry> corpus = orv_oracle::load_manifest(dir);
    ASSERT_FALSE(corpus.empty()) << "no corpus manifest in " << dir;
    int chains_taken_over = 0;
    for (const orv_oracle::CorpusEntry &e : corpus) {
        const std::vector<uint8_t> file = read_file(e.path);
        ASSERT_FALSE(file.empty()) << e.rel;
        const int32_t before = orvel32_live_blocks();
        const ChainRun heap = decode_chain(file, false);
        EXPECT_EQ(heap.error, "") << e.rel;
        EXPECT_EQ(orvel32_live_blocks(), before) << e.rel << ": host allocator mode, " << heap.links << " links";

        // In a block the engine takes nothing from the host, across takeovers too.
        const ChainRun in_block = decode_chain(file, true);
        EXPECT_EQ(in_block.error, "") << e.rel;
        if (in_block.links > 0) {
            EXPECT_EQ(in_block.peak, before) << e.rel;
        }
        EXPECT_EQ(orvel32_live_blocks(), before) << e.rel;
        // Where memory comes from changes nothing that is decoded.
        EXPECT_EQ(heap.links, in_block.links) << e.rel;
        EXPECT_EQ(heap.frames, in_block.frames) << e.rel;
        if (e.kind == "chained" && heap.links > 1) ++chains_taken_over;
    }
    // The takeover path must have been walked for the test to mean anything.
    EXPECT_GT(chains_taken_over, 0);
}

}  // namespace
