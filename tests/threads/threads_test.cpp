// Hosts decode many streams at once, each on its own thread. Every thread's
// PCM must equal the single-threaded decode, and failing opens on several
// threads must each leave a whole message in the error text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conformance/corpus.h"
#include "conformance/oracle.h"
#include "loader.h"
#include "plugin_driver.h"
#include "orvelogg/error_texts.h"

namespace {

// Full decode, a seek back to 0, and a second full decode, concatenated.
std::vector<uint8_t> decode_twice(const orv_loader::YscApi &api, const std::vector<uint8_t> &file) {
    orv_loader::HostStream host(api, file);
    if (!host.open()) return {};
    orv_loader::PullPlan plan;
    plan.requests = {8192};
    std::vector<uint8_t> pcm;
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<uint8_t> run = host.pull_all(plan);
        pcm.insert(pcm.end(), run.begin(), run.end());
        host.seek(0);
    }
    return pcm;
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(plugin.load(orv_loader::plugin_path_beside_executable(), &err)) << err;
        ASSERT_TRUE(plugin.resolve(&api));
        for (const auto &e : orv_oracle::load_manifest(orv_oracle::default_corpus_dir())) {
            if (e.kind == "damaged") continue;
            std::vector<uint8_t> bytes = orv_oracle::read_file(e.path);
            // At most eight files are kept, each of 4096 to 400000 bytes. Fewer than eight will
            // do, because the tests index them modulo files.size().
            if (bytes.size() < 4096 || bytes.size() > 400000) continue;
            files.push_back(std::move(bytes));
            if (files.size() == 8) break;
        }
        ASSERT_FALSE(files.empty()) << "no corpus";
    }
    orv_loader::Plugin plugin;
    orv_loader::YscApi api;
    std::vector<std::vector<uint8_t>> files;
};

TEST_F(Threads, EightThreadsDecodeLikeOne) {
    std::vector<std::vector<uint8_t>> expected;
    for (const auto &f : files) {
        expected.push_back(decode_twice(api, f));
        // An empty reference would equal the cleared buffer that marks a mismatch below, so it has
        // to be ruled out here.
        ASSERT_FALSE(expected.back().empty());
    }
    std::vector<std::vector<uint8_t>> got(8);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < 8; ++t)
        pool.emplace_back([&, t] {
            // Each thread runs several streams so that setups overlap in time.
            for (size_t k = 0; k < files.size(); ++k) {
                // Each thread starts at its own file and wraps round. With five files, thread 6
                // takes 1, 2, 3, 4, 0.
                const size_t i = (t + k) % files.size();
                std::vector<uint8_t> pcm = decode_twice(api, files[i]);
                // Only the first decode is stored, for the comparison after the join. A later
                // mismatch clears it, so that comparison fails too. Each thread writes only
                // got[t], hence no lock.
                if (k == 0) got[t] = std::move(pcm);
                else if (pcm != expected[i]) got[t].clear();
            }
        });
    for (auto &th : pool) th.join();
    for (size_t t = 0; t < 8; ++t) EXPECT_TRUE(got[t] == expected[t % files.size()]) << "thread " << t;
}

TEST_F(Threads, ConcurrentFailingOpensLeaveWholeMessages) {
    // Garbage fails in the decoder initialisation; an empty source is a truncated file.
    const std::vector<uint8_t> garbage(5000, 0x41), empty;
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                orv_loader::HostStream host(api, (t & 1) ? garbage : empty);
                host.open((t & 1) ? 5000 : 1);
            }
        });
    for (auto &th : pool) th.join();
    const std::set<std::string> allowed = {ORV_MSG_OPEN_TRUNCATED, ORV_MSG_OPEN_DECODER};
    ASSERT_NE(api.error(), nullptr);
    EXPECT_TRUE(allowed.count(api.error())) << api.error();
}

}  // namespace
