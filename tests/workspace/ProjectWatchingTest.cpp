/*
 * Tests the functions that watch a Project's files (monitor, monitorFile, unmonitor, isMonitored,
 * receivedNotification) and how they reload nodes and refresh the code view. The fixture builds a
 * project in a temporary folder from its default nodes plus an "actions" group holding two action
 * files, and hands it a fake code view that shows "start". Each test watches nodes, changes files
 * on disk or feeds notifications directly, then polls until node text, view refreshes or lines
 * captured by SaidLines appear, since reloads arrive asynchronously. TearDown releases the project
 * and then clears every watch through a fresh SFSMonitor, because the watch table outlives any one
 * monitor.
 */
#include "workspace/ProjectWatching.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/SFSMonitor.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vv::NodePtr;
using vv::NodeType;
using vv::Project;
using vv::ProjectNode;
using vv::SFSMonitor;
using vv::SFSMonitorNotification;

namespace {

// Stands in for the code view pane: shows one node and counts its refreshes.
class FakeCodeView : public vv::CodeViewHandle {
public:
    NodePtr node;
    int refreshes = 0;
    QString textAtRefresh;
    void refresh() override {
        ++refreshes;
        // Captures the node's text at the moment of the refresh, or an empty string when there is
        // no node or no JSON, so a test can tell whether the reload landed before the refresh.
        textAtRefresh = node && node->json() ? *node->json() : QString();
    }
    NodePtr shownNode() const override { return node; }
};

class ProjectWatchingTest : public testing::Test {
protected:
    void SetUp() override {
        // The "actions" folder must exist before addAction writes its files into it.
        ASSERT_TRUE(QDir().mkpath(folder.filePath("actions")));
        project = makeProject(folder);
        // Index 1 is the README, because ensureDefaultNodes puts "Settings" first.
        readme = project->nodes()[1];
        actions = ProjectNode::create("Actions", NodeType::actions);
        actions->setRelPath("actions/");
        start = addAction("start.json");
        other = addAction("other.json");
        project->appendNode(actions);
        project->setProjectURL(QUrl::fromLocalFile(folder.path()));
        project->setCurrentCodeView(&view);
        // Only writes to "start" should refresh this view;
        // WriteReloadsTheNodeAndRefreshesOnlyTheViewShowingIt relies on it.
        view.node = start;
    }
    void TearDown() override {
        release(project);
        SFSMonitor().removeAllURLs();
    }

    // Drops the last reference and waits until the project is gone. When the monitor's thread
    // held the project at that moment, the main thread deletes it a little later.
    static void release(std::shared_ptr<Project> &p) {
        // QPointer turns null once the Project object is destroyed, so this can observe a deletion
        // that happens later on the main thread rather than at reset.
        QPointer<Project> watch = p.get();
        p.reset();
        EXPECT_TRUE(vv::test::waitUntil([&] { return watch.isNull(); }));
    }
    static std::shared_ptr<Project> makeProject(const QTemporaryDir &dir) {
        auto p = Project::create();
        p->setProjectURL(QUrl::fromLocalFile(dir.path()));
        p->ensureDefaultNodes(); // "Settings" and the README, node "docu"
        return p;
    }
    NodePtr addAction(const QString &name) {
        NodePtr node = ProjectNode::create(name, NodeType::action);
        node->setRelPath("actions/" + name);
        // Every action file starts as "{}\n"; the release test waits for the node text to move
        // away from exactly that.
        EXPECT_TRUE(vv::test::writeFile(folder.filePath(node->relPath()), "{}\n"));
        actions->addChild(node);
        return node;
    }
    QString path(const NodePtr &node) const { return folder.filePath(node->relPath()); }
    static void write(const QString &file, const std::string &text) {
        ASSERT_TRUE(vv::test::writeFile(file, text));
    }
    static bool hasText(const NodePtr &node, const QString &text) {
        // Polls because the reload is delivered from the monitor's thread, not within the write.
        return vv::test::waitUntil([&] { return node->json() == text; });
    }

    QTemporaryDir folder;
    std::shared_ptr<Project> project;
    NodePtr readme, actions, start, other;
    FakeCodeView view;
};

} // namespace

TEST_F(ProjectWatchingTest, NodeWithoutLocationMakesNoMonitor) {
    vv::test::SaidLines said;
    NodePtr noFile = ProjectNode::create("x", NodeType::action);
    // An empty relPath gives the node no file location, so there is nothing to watch and no
    // monitor should be made.
    noFile->setRelPath("");
    monitor(*project, noFile);
    EXPECT_FALSE(project->fsMonitor());
    EXPECT_FALSE(isMonitored(*project, noFile));
    EXPECT_FALSE(isMonitored(*project, start));

    // Without a project URL no node resolves to a file, so even an existing node creates no
    // SFSMonitor.
    auto untitled = Project::create(); // no folder: no node has a location
    monitor(*untitled, start);
    EXPECT_FALSE(untitled->fsMonitor());
    EXPECT_FALSE(said.contains("create SFSMonitor"));
}

TEST_F(ProjectWatchingTest, WatchingLinesAndAnswers) {
    vv::test::SaidLines said;
    const QString url = QUrl::fromLocalFile(path(start)).toString(QUrl::FullyEncoded);
    // The first successful watch creates the project's SFSMonitor lazily, with a limit of 200
    // watches, and logs the fully encoded file URL.
    monitor(*project, start);
    EXPECT_TRUE(said.contains("create SFSMonitor"));
    EXPECT_EQ(project->fsMonitor()->getMaxMonitored(), 200);
    EXPECT_TRUE(said.contains(("Monitor " + url).toStdString()));
    EXPECT_TRUE(isMonitored(*project, start));
    EXPECT_FALSE(isMonitored(*project, other));

    said.clear();
    // A repeated watch reuses the monitor and only reports the duplicate.
    monitor(*project, start);
    EXPECT_TRUE(said.contains("The URL has already been added to the queue"));
    EXPECT_FALSE(said.contains("create SFSMonitor"));

    // The external editor hand-off watches by path.
    monitorFile(*project, path(other));
    // monitorFile logs the plain path, yet it reaches the same watch: monitoring the node
    // afterwards is reported as a duplicate.
    EXPECT_TRUE(said.contains(("Monitor " + path(other)).toStdString()));
    EXPECT_TRUE(isMonitored(*project, other));
    said.clear();
    monitor(*project, other);
    EXPECT_TRUE(said.contains("The URL has already been added to the queue"));

    // Unmonitoring one node leaves the other node's watch in place.
    unmonitor(*project, start);
    EXPECT_TRUE(said.contains(("Unmonitor " + url).toStdString()));
    EXPECT_FALSE(isMonitored(*project, start));
    EXPECT_TRUE(isMonitored(*project, other));
}

TEST_F(ProjectWatchingTest, WriteReloadsTheNodeAndRefreshesOnlyTheViewShowingIt) {
    vv::test::SaidLines said;
    monitor(*project, start);
    monitor(*project, other);

    write(path(start), "{\"tasks\":[]}\n");
    ASSERT_TRUE(hasText(start, "{\"tasks\":[]}\n"));
    EXPECT_TRUE(said.contains("WRITE actions/start.json"));
    ASSERT_TRUE(vv::test::waitUntil([&] { return view.refreshes >= 1; }));
    // The text captured at refresh proves the view was refreshed after the node was reloaded, not
    // before.
    EXPECT_EQ(view.textAtRefresh, "{\"tasks\":[]}\n"); // refreshed after the reload

    int refreshes = view.refreshes;
    write(path(other), "{\"other\":1}\n");
    ASSERT_TRUE(hasText(other, "{\"other\":1}\n"));
    EXPECT_TRUE(said.contains("WRITE actions/other.json"));
    // A change to a node the view does not show is reloaded but only printed, together with the
    // node the view does show.
    EXPECT_TRUE(said.contains("Oooops"));
    EXPECT_TRUE(said.containsText("code view shows: actions/start.json"));
    vv::test::processPendingEvents();
    // Pending events are processed first, so a late refresh queued by the write would have been
    // counted.
    EXPECT_EQ(view.refreshes, refreshes);
}

TEST_F(ProjectWatchingTest, ReadmeAndReplacedFilesReloadByRelPath) {
    vv::test::SaidLines said;
    // The README sits at the project root, so it is matched by its relPath "README.md" alone.
    monitor(*project, readme);
    write(path(readme), "# Changed\n");
    ASSERT_TRUE(hasText(readme, "# Changed\n"));
    EXPECT_TRUE(said.contains("WRITE README.md"));
    EXPECT_FALSE(said.containsText("node NOT found"));

    // An editor's save: a new file renamed over the old one, twice.
    monitor(*project, start);
    // Two rounds show that the watch survives being replaced by rename, not just the first time.
    for (const char *text : {"{\"saved\":1}\n", "{\"saved\":2}\n"}) {
        const QString temp = path(start) + ".swp";
        write(temp, text);
        ASSERT_EQ(::rename(QFile::encodeName(temp).constData(),
                           QFile::encodeName(path(start)).constData()),
                  0);
        ASSERT_TRUE(hasText(start, text)) << text;
    }
    EXPECT_TRUE(isMonitored(*project, start));
}

TEST_F(ProjectWatchingTest, EventSetsDecideBetweenReloadAndPrintedLines) {
    vv::test::SaidLines said;
    const QUrl url = QUrl::fromLocalFile(path(start));
    write(path(start), "{\"direct\":true}\n");

    // Notifications are fed in directly, without any watch; the file was rewritten beforehand so a
    // reload would be visible as the "direct" text.
    receivedNotification(*project, SFSMonitorNotification{SFSMonitorNotification::Delete}, url);
    ASSERT_TRUE(vv::test::waitUntil([&] { return said.contains("DELETE"); }));
    vv::test::processPendingEvents();
    EXPECT_NE(start->json(), "{\"direct\":true}\n"); // a delete reloads nothing

    // A set holding Write, even together with Rename, reloads the node.
    receivedNotification(
        *project,
        SFSMonitorNotification{SFSMonitorNotification::Write, SFSMonitorNotification::Rename}, url);
    ASSERT_TRUE(hasText(start, "{\"direct\":true}\n"));
    EXPECT_TRUE(said.contains("RENAME"));

    // A watched file that is no node of the project.
    const QString loose = folder.filePath("loose.txt");
    write(loose, "x");
    // A file inside the folder that matches no node is reported by its relative path and reloads
    // nothing.
    receivedNotification(*project, SFSMonitorNotification{SFSMonitorNotification::Write},
                         QUrl::fromLocalFile(loose));
    EXPECT_TRUE(vv::test::waitUntil([&] { return said.contains("node NOT found: loose.txt"); }));
}

TEST_F(ProjectWatchingTest, ReleasingAProjectEndsOnlyItsWatchesEvenWithEventsPending) {
    QTemporaryDir otherFolder;
    // A second project in its own folder checks that releasing the first one leaves other
    // projects' watches alone.
    auto second = makeProject(otherFolder);
    NodePtr secondReadme = second->nodes()[1];
    monitor(*second, secondReadme);
    monitor(*project, start);
    monitor(*project, other);

    // Writes pour in while the project goes; the sanitizer build catches any late access.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&, startPath = path(start), otherPath = path(other)] {
        for (int i = 0; !stop; ++i) {
            // Odd i writes start, even i writes other; the text has no trailing newline, so it
            // never equals the initial "{}\n".
            vv::test::writeFile(i % 2 ? startPath : otherPath, "{\"n\":" + std::to_string(i) + "}");
            ++written;
            std::this_thread::sleep_for(1ms);
        }
    });
    // Waiting for one reload makes sure events are flowing before the project is released.
    ASSERT_TRUE(vv::test::waitUntil([&] { return start->json() != "{}\n"; }));
    project->setCurrentCodeView(nullptr);
    release(project);
    // Writes go on after the release, and their events with them.
    const int released = written;
    // Fifty further writes after the release make events arrive while the project is gone.
    EXPECT_TRUE(vv::test::waitUntil([&] { return written >= released + 50; }));
    stop = true;
    writer.join();
    vv::test::processPendingEvents();

    SFSMonitor probe;
    // A fresh monitor sees the shared watch table, so this shows the release removed the project's
    // watches.
    EXPECT_FALSE(probe.isURLMonitored(QUrl::fromLocalFile(folder.filePath("actions/start.json"))));
    EXPECT_TRUE(isMonitored(*second, secondReadme));
    write(otherFolder.filePath("README.md"), "# Still watched\n");
    EXPECT_TRUE(hasText(secondReadme, "# Still watched\n"));
    release(second);
}
