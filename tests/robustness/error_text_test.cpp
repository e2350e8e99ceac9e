// The error text under concurrent failing opens: a host thread that reads it
// while others fail opens always sees one whole fixed message (run it in the
// ThreadSanitizer build too).
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "asyncysc.h"
#include "harness.h"

TEST(ErrorText, ReadersSeeWholeMessagesWhileOpensFailOnOtherThreads) {
    const std::vector<uint8_t> garbage(5000, 0x41), one_byte(1, 0x4F);
    std::atomic<bool> done{false};
    std::atomic<long> torn{0}, reads{0};
    const std::set<std::string> allowed = {ORV_MSG_OPEN_TRUNCATED, ORV_MSG_OPEN_DECODER, ORV_MSG_OPEN_OUT_OF_MEMORY,
                                           ORV_MSG_ALREADY_STARTED, ORV_MSG_NOT_INITIALIZED};
    std::thread reader([&] {
        while (!done.load()) {
            const char *e = YSC_error();
            if (e && !allowed.count(std::string(e))) torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < 6; ++t)
        pool.emplace_back([&, t] {
            for (int k = 0; k < 150; ++k) rob::run_plugin((t & 1) ? garbage : one_byte);
        });
    for (auto &th : pool) th.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    const char *last = YSC_error();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(strcmp(last, ORV_MSG_OPEN_TRUNCATED) == 0 || strcmp(last, ORV_MSG_OPEN_DECODER) == 0) << last;
}
