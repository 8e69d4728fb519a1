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
    Selected selected;
    auto a = Project::create();
    auto b = Project::create();
    auto na = ProjectNode::create("a.json", NodeType::action);
    auto nb = ProjectNode::create("b.json", NodeType::action);
    selected.set(a, na);
    selected.set(b, nb);
    EXPECT_EQ(selected.project(), b);
    EXPECT_EQ(selected.node(), nb);
    selected.set(b, nullptr); // selection cleared in b
    EXPECT_EQ(selected.project(), b);
    EXPECT_EQ(selected.node(), nullptr);
    selected.setNode(na);
    selected.setProject(a);
    EXPECT_EQ(selected.node(), na);
    EXPECT_EQ(selected.project(), a);
    selected.set(nullptr, nullptr);
}

// A server thread may ask for the selected project while the application ends: once the selection
// is gone, its provider gives none, and the selection's last project goes with it on the main
// thread.
TEST(Selected, TheProviderFollowsTheSelectionAndOutlivesIt) {
    vv::SelectedProject provider;
    QPointer<Project> released;
    {
        Selected selected;
        provider = selected.projectProvider();
        EXPECT_EQ(provider(), nullptr);
        auto project = Project::create();
        released = project.get();
        selected.set(project, nullptr);
        EXPECT_EQ(provider(), project);
    }
    EXPECT_EQ(provider(), nullptr);
    EXPECT_TRUE(vv::test::waitUntil([&] { return released.isNull(); }));
}

// Server threads read the selection while the main thread replaces it. Every read must be a whole
// reference to a live project, and a project whose last reference a reader drops must still be
// deleted on the main thread.
TEST(Selected, ConcurrentReadersTakeWholeReferences) {
    Selected selected;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto project = selected.project();
                auto node = selected.node();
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
        selected.set(project, ProjectNode::create("n", NodeType::code));
    }
    while (reads < 1000)
        std::this_thread::yield();
    stop = true;
    for (auto &t : readers)
        t.join();
    selected.set(nullptr, nullptr);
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
    Selected selected;
    std::vector<std::string> steps;
    {
        auto project = Project::create();
        project->setFsMonitor(std::make_shared<vv::SFSMonitor>(), [&](vv::SFSMonitor &) {
            steps.push_back(vv::isMainThread() ? "monitor on main" : "monitor elsewhere");
        });
        selected.set(project, nullptr);
    }
    std::thread reader([&] {
        auto held = selected.project();
        vv::onMain([&] { selected.set(nullptr, nullptr); });
        while (held.use_count() > 1)
            std::this_thread::yield();
        // `held` is the last reference; it goes here.
    });
    ASSERT_TRUE(vv::test::waitUntil([&] { return !steps.empty(); }));
    reader.join();
    EXPECT_EQ(steps, std::vector<std::string>{"monitor on main"});
}
