#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/log/Say.h"
#include "support/TestSupport.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(Dispatch, OnMainRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> wrongThread{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            vv::onMain([&, i] {
                if (!vv::isMainThread())
                    wrongThread = true;
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(vv::test::waitUntil([&] { return order.size() == 100; }));
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(Dispatch, OnMainAfterWaitsAndDropsWorkOfADestroyedContext) {
    bool ran = false, dropped = true, later = false;
    std::chrono::steady_clock::duration ranAfter{};
    auto *context = new QObject;
    const auto called = std::chrono::steady_clock::now();
    vv::onMainAfter(0.05, nullptr, [&] {
        ran = true;
        ranAfter = std::chrono::steady_clock::now() - called;
    });
    vv::onMainAfter(0.05, context, [&] { dropped = false; });
    // Due after the work of the destroyed context: once it ran, that work had its turn.
    vv::onMainAfter(0.1, nullptr, [&] { later = true; });
    delete context;
    ASSERT_TRUE(vv::test::waitUntil([&] { return later; }));
    EXPECT_TRUE(ran);
    EXPECT_GE(ranAfter, 50ms);
    EXPECT_TRUE(dropped);
}

TEST(Dispatch, RunOnMainAndWaitHonoursDeadlineAndCancel) {
    std::atomic<int> result{0};
    std::thread t([&] { result = vv::runOnMainAndWait([] {}, vv::test::hangDeadline) ? 1 : 2; });
    ASSERT_TRUE(vv::test::waitUntil([&] { return result != 0; }));
    t.join();
    EXPECT_EQ(result, 1);

    // The main thread never gets to it: the deadline ends the wait, and the work is abandoned.
    bool ranLate = false;
    std::atomic<bool> cancel{false};
    std::thread c(
        [&] { result = vv::runOnMainAndWait([&] { ranLate = true; }, 100ms, &cancel) ? 1 : 2; });
    c.join();
    EXPECT_EQ(result, 2);
    vv::test::processPendingEvents();
    EXPECT_FALSE(ranLate);

    // The main thread is in join(): only the cancel flag can end this wait before the deadline.
    cancel = true;
    auto start = std::chrono::steady_clock::now();
    std::thread d(
        [&] { result = vv::runOnMainAndWait([] {}, vv::test::hangDeadline, &cancel) ? 1 : 2; });
    d.join();
    EXPECT_EQ(result, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, vv::test::hangDeadline);
}

// Work the main thread has begun may write into the waiter's frame: neither the deadline nor the
// cancel flag may end the wait before the work has ended.
TEST(Dispatch, RunOnMainAndWaitWaitsForWorkUnderWayToItsEnd) {
    struct Case {
        const char *name;
        std::chrono::milliseconds deadline;
        bool cancels;                   // the work sets the cancel flag as it begins
        std::chrono::milliseconds runs; // how long the work takes, from the call
    } cases[] = {
        // The main thread does nothing but wait for this work, so it begins it long before
        // the deadline even on a loaded machine; the work then outlasts the deadline.
        {"the deadline passes", 3s, false, 3300ms},
        {"the cancel flag is set", vv::test::hangDeadline, true, 300ms},
    };
    for (const auto &c : cases) {
        std::atomic<bool> cancel{false};
        std::atomic<int> outcome{0}; // 1: true after the work's end; 2: anything else
        std::thread waiter([&] {
            int written = 0; // lives in the waiter's frame
            const auto called = std::chrono::steady_clock::now();
            const bool ran = vv::runOnMainAndWait(
                [&] {
                    if (c.cancels)
                        cancel = true;
                    std::this_thread::sleep_until(called + c.runs);
                    written = 42;
                },
                c.deadline, &cancel);
            outcome = ran && written == 42 ? 1 : 2;
        });
        ASSERT_TRUE(vv::test::waitUntil([&] { return outcome != 0; })) << c.name;
        waiter.join();
        EXPECT_EQ(outcome, 1) << c.name;
    }
}

// The last owner lets go of the queue from the queue's own work: the queue's thread must not
// touch what the queue owned, and the work queued behind still runs.
TEST(Dispatch, ASerialQueueDestroyedByItsOwnWorkFinishesWithoutTheQueue) {
    auto queue = std::make_unique<vv::SerialQueue>("test.self");
    std::promise<void> go;
    std::atomic<bool> gone{false}, after{false};
    queue->async([&, ready = go.get_future().share()] {
        ready.wait();
        queue.reset();
        gone = true;
    });
    queue->async([&] { after = true; });
    go.set_value();
    ASSERT_TRUE(vv::test::waitUntil([&] { return after.load(); }));
    EXPECT_TRUE(gone);
}

TEST(Dispatch, SerialQueueRunsInOrderAndSyncFromInsideDoesNotDeadlock) {
    vv::SerialQueue queue("test.queue");
    EXPECT_EQ(queue.label(), "test.queue");
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] { order.push_back(i); });
    bool inner = false;
    queue.sync([&] { queue.sync([&] { inner = queue.isCurrent(); }); });
    EXPECT_TRUE(inner);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

// Whose thread it is shows in debuggers and top: a queue's thread carries its label, cut to the
// 15 bytes Linux keeps, and the shared pool's threads carry "pool".
TEST(Dispatch, QueueAndPoolThreadsCarryTheirNames) {
    auto nameHere = [] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    };
    struct Case {
        const char *name;
        std::function<void(std::function<void()>)> run;
        std::string expected;
    };
    vv::SerialQueue shortLabel("test.names"), longLabel("monitorDispatchQueue");
    const Case cases[] = {
        {"queue", [&](std::function<void()> fn) { shortLabel.async(std::move(fn)); }, "test.names"},
        {"long label", [&](std::function<void()> fn) { longLabel.async(std::move(fn)); },
         "monitorDispatch"},
        {"pool", [](std::function<void()> fn) { vv::background(std::move(fn)); }, "pool"},
    };
    for (const auto &c : cases) {
        std::promise<std::string> seen;
        auto name = seen.get_future();
        c.run([&] { seen.set_value(nameHere()); });
        ASSERT_EQ(name.wait_for(vv::test::hangDeadline), std::future_status::ready) << c.name;
        EXPECT_EQ(name.get(), c.expected) << c.name;
    }
}

TEST(Say, LinesFromManyThreadsStayWhole) {
    vv::test::SaidLines said;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                vv::say("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(said.lines().size(), 100u);
    EXPECT_TRUE(said.contains("thread 3 line 24"));
}

TEST(Say, PrintableEscapesWhatCouldForgeALineOrDriveTheTerminal) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain name.json", "plain name.json"},
        {"Grüße 日本 🙂", "Grüße 日本 🙂"},
        {"a\nFAKE LINE", "a\\nFAKE LINE"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\u009b31m"},
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
        {"cut \xe6\x97", "cut \\xe6\\x97"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::printable(c.in), c.out) << c.in;
    EXPECT_EQ(vv::printable(QStringLiteral("x\ny")), QStringLiteral("x\\ny"));
}
