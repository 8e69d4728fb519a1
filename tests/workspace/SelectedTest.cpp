#include "workspace/Selected.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TestSupport.h"
#include "workspace/SFSMonitor.h"

#include <QPointer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using vv::NodeType;
using vv::Project;
using vv::ProjectNode;
using vv::Selected;

TEST(Selected, LastWriterWinsAndClearingKeepsTheProject) {
    auto a = Project::create();
    auto b = Project::create();
    auto na = ProjectNode::create("a.json", NodeType::action);
    auto nb = ProjectNode::create("b.json", NodeType::action);
    Selected::set(a, na);
    Selected::set(b, nb);
    EXPECT_EQ(Selected::project(), b);
    EXPECT_EQ(Selected::node(), nb);
    Selected::set(b, nullptr); // selection cleared in b
    EXPECT_EQ(Selected::project(), b);
    EXPECT_EQ(Selected::node(), nullptr);
    Selected::setNode(na);
    Selected::setProject(a);
    EXPECT_EQ(Selected::node(), na);
    EXPECT_EQ(Selected::project(), a);
    Selected::set(nullptr, nullptr);
}

// Server threads read the selection while the main thread replaces it. Every read must be a whole
// reference to a live project, and a project whose last reference a reader drops must still be
// deleted on the main thread.
TEST(Selected, ConcurrentReadersTakeWholeReferences) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto project = Selected::project();
                auto node = Selected::node();
                if (project && project->name() != "p")
                    ++bad;
                if (node && node->name() != "n")
                    ++bad;
                ++reads;
            }
        });
    std::vector<QPointer<Project>> made;
    for (int i = 0; i < 500; ++i) {
        auto project = Project::create();
        project->setName("p");
        made.emplace_back(project.get());
        Selected::set(project, ProjectNode::create("n", NodeType::code));
    }
    while (reads < 1000)
        std::this_thread::yield();
    stop = true;
    for (auto &t : readers)
        t.join();
    Selected::set(nullptr, nullptr);
    EXPECT_EQ(bad, 0);
    // Deletions handed to the main thread run once it turns its loop.
    EXPECT_TRUE(vv::test::waitUntil([&] {
        for (const auto &p : made)
            if (p)
                return false;
        return true;
    }));
}

// A reader that drops the last reference to a project off the main thread must not release the
// project's services there: the release (watches first, then the server) runs on the main thread.
TEST(Selected, AProjectReleasedByAReaderIsReleasedOnTheMainThread) {
    std::vector<std::string> steps;
    {
        auto project = Project::create();
        project->setFsMonitor(std::make_shared<vv::SFSMonitor>(), [&](vv::SFSMonitor &) {
            steps.push_back(vv::isMainThread() ? "monitor on main" : "monitor elsewhere");
        });
        Selected::set(project, nullptr);
    }
    std::thread reader([] {
        auto held = Selected::project();
        vv::onMain([] { Selected::set(nullptr, nullptr); });
        while (held.use_count() > 1)
            std::this_thread::yield();
        // `held` is the last reference; it goes here.
    });
    ASSERT_TRUE(vv::test::waitUntil([&] { return !steps.empty(); }));
    reader.join();
    EXPECT_EQ(steps, std::vector<std::string>{"monitor on main"});
}
