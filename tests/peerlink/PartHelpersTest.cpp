// Parts of one piece of work run beside the thread that asks: each exactly once, and never held
// up by helpers busy with another piece.
#include "peerlink/PartHelpers.h"
#include "support/TestSupport.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using vv::PartHelpers;

TEST(PartHelpers, EveryPartRunsOnceWhileSeveralThreadsAsk) {
    // With zero helpers the asking threads must run every part themselves, and the counts below
    // still have to reach exactly one.
    for (std::size_t threads : {0, 1, 3}) {
        PartHelpers helpers(threads);
        // Zero parts checks that run returns without calling the function at all.
        for (std::size_t parts : {0, 1, 2, 3, 4, 17, 100}) {
            SCOPED_TRACE(std::to_string(threads) + " helpers, " + std::to_string(parts) + " parts");
            constexpr int kAskers = 4;
            // Each asker gets its own row of atomic counters, starting at zero, so a part run
            // twice or for another asker shows as a count other than one.
            std::vector<std::vector<std::atomic<int>>> calls;
            for (int a = 0; a < kAskers; ++a)
                calls.emplace_back(parts);
            std::vector<std::future<void>> askers;
            for (int a = 0; a < kAskers; ++a)
                askers.push_back(std::async(std::launch::async, [&, a] {
                    // The asker index is captured by value because the loop variable changes
                    // before the part runs.
                    helpers.run(parts, [&](std::size_t i) { ++calls[std::size_t(a)][i]; });
                }));
            for (auto &asker : askers)
                ASSERT_EQ(asker.wait_for(vv::test::hangDeadline), std::future_status::ready)
                    << "a piece never finished";
            for (int a = 0; a < kAskers; ++a)
                for (std::size_t i = 0; i < parts; ++i)
                    ASSERT_EQ(calls[std::size_t(a)][i].load(), 1)
                        << "asker " << a << ", part " << i;
        }
    }
}

TEST(PartHelpers, HelpersBusyWithAnotherPieceHoldNothingUp) {
    PartHelpers helpers(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0};
    // Three parts that wait: the asking thread can run only one, so both helpers hold the others.
    std::thread first([&] {
        helpers.run(3, [&](std::size_t) {
            ++waiting;
            released.wait();
        });
    });
    // Three waiting parts mean the asking thread and both helpers are each stuck inside one.
    ASSERT_TRUE(vv::test::waitUntil([&] { return waiting.load() == 3; }))
        << "the helpers did not take the waiting parts";
    std::atomic<int> done{0};
    auto second =
        std::async(std::launch::async, [&] { helpers.run(4, [&](std::size_t) { ++done; }); });
    // The result is read before the release, since releasing would let the helpers free up and
    // hide a hold-up.
    const bool finished = second.wait_for(vv::test::hangDeadline) == std::future_status::ready;
    // Releasing and joining come before the assertion so a failure never leaves the first thread
    // blocked or unjoined.
    release.set_value();
    first.join();
    ASSERT_TRUE(finished) << "a piece waited for helpers busy with another";
    EXPECT_EQ(done.load(), 4);
}
