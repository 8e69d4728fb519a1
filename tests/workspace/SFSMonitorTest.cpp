/*
 * Tests SFSMonitor, which watches local files and reports kinds of change to a delegate from a
 * reader thread, along with the SFSMonitorNotification bit set and its name conversions. Recorder
 * is a delegate that stores every callback under a mutex; tests poll it with waitFor and call
 * settle before any check that something was not reported. The watch table is shared among
 * monitors: a URL added through one is monitored for another, the limit counts all watches, and
 * removeAllURLs through any monitor clears everything, which TearDown relies on. Destroying a
 * monitor leaves its watches in the table. Every file lives in a temporary directory.
 */
#include "workspace/SFSMonitor.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vv::SFSMonitor;
using vv::SFSMonitorNotification;
using N = vv::SFSMonitorNotificationString;

namespace {

class Recorder : public vv::SFSMonitorDelegate {
public:
    struct Event {
        SFSMonitorNotification events;
        QUrl url;
        SFSMonitor *monitor;
    };
    // A nonzero delay makes the delegate slow, to keep callbacks in flight while its monitor is
    // destroyed.
    std::chrono::milliseconds delay{0};

    void receivedNotification(SFSMonitorNotification events, const QUrl &url,
                              SFSMonitor *monitor) override {
        // The sleep happens before taking the lock, so a slow callback never blocks the test
        // thread's reads.
        if (delay.count())
            std::this_thread::sleep_for(delay);
        // Callbacks run on the reader thread while the test thread reads, hence the lock here and
        // in every accessor.
        std::lock_guard lock(mutex_);
        events_.push_back({events, url, monitor});
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        // Returns a copy so callers can iterate without holding the lock.
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // The union of everything reported for `url` so far.
    SFSMonitorNotification reported(const QUrl &url) const {
        std::lock_guard lock(mutex_);
        // Starts empty, so a URL never reported yields an empty set.
        SFSMonitorNotification all;
        for (const auto &e : events_)
            if (e.url == url)
                all = all | e.events;
        return all;
    }
    bool waitFor(const QUrl &url, SFSMonitorNotification::Kind kind) const {
        return vv::test::waitUntil([&] { return reported(url).contains(kind); });
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

class SFSMonitorTest : public testing::Test {
protected:
    void TearDown() override { SFSMonitor().removeAllURLs(); }
    // Writing an existing name overwrites its content, which DeleteIsReported uses to recreate a
    // file.
    QUrl file(const QString &name, const std::string &content = "start\n") {
        QString path = dir.filePath(name);
        EXPECT_TRUE(vv::test::writeFile(path, content));
        return QUrl::fromLocalFile(path);
    }
    static QByteArray path(const QUrl &url) { return QFile::encodeName(url.toLocalFile()); }
    // Appending makes the file larger, which is reported as a SizeIncrease together with the
    // Write.
    static void append(const QUrl &url, const char *text) {
        QFile f(url.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(text);
    }
    // Gives the reader thread time to report what is still pending: a check that something is
    // NOT reported follows. Nothing can mark the end of what the kernel has queued for a watch,
    // so this is a span on the clock, long against the reader's turn.
    static void settle() { vv::test::processEventsUntil(std::chrono::steady_clock::now() + 150ms); }

    QTemporaryDir dir;
    Recorder recorder;
};

} // namespace

TEST(SFSMonitorNotification, EventNamesInTheirFixedOrder) {
    struct Case {
        std::uint32_t bits;
        std::vector<N> names;
    };
    // The expected lists follow one fixed name order rather than bit order; zero gives an empty
    // list, and a mask with every low bit set still yields only the nine known names.
    const Case cases[] = {
        {0x002 | 0x004, {N::Write, N::SizeIncrease}},
        {0x001 | 0x020, {N::Rename, N::Delete}},
        {0, {}},
        {0x180 | 0x040 | 0x010 | 0x008,
         {N::AttributeChange, N::LinkCountChange, N::AccessRevocation, N::Unlock,
          N::DataAvailable}},
        {0x7FFFFFFF,
         {N::Rename, N::Write, N::Delete, N::AttributeChange, N::SizeIncrease, N::LinkCountChange,
          N::AccessRevocation, N::Unlock, N::DataAvailable}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vv::sfsEventNames(SFSMonitorNotification(c.bits)), c.names) << c.bits;

    EXPECT_EQ(vv::toString(N::AccessRevocation), QStringLiteral("AccessRevocation"));
    EXPECT_EQ(vv::sfsNotificationStringFrom(QStringLiteral("SizeIncrease")), N::SizeIncrease);
    // The lookup is case-sensitive: "write" matches nothing.
    EXPECT_EQ(vv::sfsNotificationStringFrom(QStringLiteral("write")), std::nullopt);
    SFSMonitorNotification set{SFSMonitorNotification::Write, SFSMonitorNotification::Rename};
    EXPECT_EQ(set.rawValue(), 0x022u);
    // Subtracting a set clears only its bits: removing Write from 0x022 leaves 0x020.
    EXPECT_EQ((set - SFSMonitorNotification{SFSMonitorNotification::Write}).rawValue(), 0x020u);
    EXPECT_TRUE(SFSMonitorNotification::all().contains(set));
}

TEST_F(SFSMonitorTest, ResultCodesAndTheirLines) {
    vv::test::SaidLines said;
    // The first monitor may hold at most 2 watches; the second uses its default limit.
    SFSMonitor first(&recorder, 2), second;
    QUrl a = file("a.json"), b = file("b.json"), c = file("c.json");
    QUrl missing = QUrl::fromLocalFile(dir.filePath("missing.json"));

    EXPECT_EQ(first.addURL(missing), SFSMonitor::Failure);
    EXPECT_TRUE(said.contains("SFSMonitor error: added URL is inaccessible: " +
                              missing.toString(QUrl::FullyEncoded).toStdString()));
    // A URL that is not a local file returns 3 and adds no watch.
    EXPECT_EQ(first.addURL(QUrl(QStringLiteral("https://example.com/a.json"))), 3);
    EXPECT_EQ(first.numberOfWatchedURLs(), 0);

    EXPECT_EQ(first.addURL(a), SFSMonitor::Added);
    // The watch is in the table as soon as addURL returns, not after some queue has caught up.
    EXPECT_TRUE(first.isURLMonitored(a)); // at once, not after some queue has caught up
    EXPECT_EQ(first.addURL(a), SFSMonitor::AlreadyWatched);
    EXPECT_TRUE(
        said.contains("SFSMonitor error: trying to add an already monitored URL to queue: " +
                      a.toString(QUrl::FullyEncoded).toStdString()));
    // The second monitor sees the first one's watch, since the table is shared.
    EXPECT_EQ(second.addURL(a), SFSMonitor::AlreadyWatched);
    EXPECT_TRUE(second.isURLMonitored(a));

    // The limit is the adding monitor's, counted over every monitor's watches.
    EXPECT_EQ(second.addURL(b), SFSMonitor::Added);
    said.clear();
    // Two watches exist, a through first and b through second, so first's limit of 2 is already
    // reached.
    EXPECT_EQ(first.addURL(c), SFSMonitor::LimitReached);
    EXPECT_TRUE(said.contains("SFSMonitor error: number of allowed file descriptors exceeded"));
    EXPECT_EQ(first.numberOfWatchedURLs(), 2);
    // Another monitor's watch can be removed, which makes room.
    first.removeURL(b);
    EXPECT_FALSE(second.isURLMonitored(b));
    EXPECT_EQ(first.addURL(c), SFSMonitor::Added);
    // Sorted because the order of the returned list is not fixed.
    auto urls = second.getWatchedURLs();
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (QList<QUrl>{a, c}));
}

TEST_F(SFSMonitorTest, ConcurrentAddsOfOneFileWatchItOnce) {
    QUrl a = file("a.json");
    std::atomic<int> added{0}, already{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            SFSMonitor monitor;
            int result = monitor.addURL(a);
            (result == 0 ? added : already)++;
        });
    for (auto &t : threads)
        t.join();
    // However the eight threads interleave, exactly one add wins and the other seven find the
    // watch.
    EXPECT_EQ(added, 1);
    EXPECT_EQ(already, 7);
}

TEST_F(SFSMonitorTest, WritesAttributesAndLinksAreReported) {
    SFSMonitor monitor(&recorder);
    QUrl a = file("a.json");
    ASSERT_EQ(monitor.addURL(a), 0);

    append(a, "more\n");
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
    EXPECT_TRUE(recorder.reported(a).contains(SFSMonitorNotification::SizeIncrease));
    // Each event carries the monitor that reported it.
    EXPECT_EQ(recorder.events().front().monitor, &monitor);
    // Lets the rest of the append's events arrive before the clear, so they cannot leak into the
    // next check.
    settle();

    // A write that makes the file smaller is no size increase.
    recorder.clear();
    // Rewriting "start\nmore\n" as "x" shrinks the file, so no size increase should appear.
    ASSERT_TRUE(vv::test::writeFile(a.toLocalFile(), "x"));
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
    settle();
    EXPECT_FALSE(recorder.reported(a).contains(SFSMonitorNotification::SizeIncrease));

    recorder.clear();
    ASSERT_EQ(::chmod(path(a).constData(), 0600), 0);
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::AttributeChange));
    settle();
    // A mode change alone must not be reported as a link count change.
    EXPECT_FALSE(recorder.reported(a).contains(SFSMonitorNotification::LinkCountChange));

    recorder.clear();
    ASSERT_EQ(::link(path(a).constData(), (path(a) + ".link").constData()), 0);
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::LinkCountChange));
    // A new hard link changes the link count, which also counts as an attribute change.
    EXPECT_TRUE(recorder.reported(a).contains(SFSMonitorNotification::AttributeChange));
}

TEST_F(SFSMonitorTest, DeleteIsReportedAndTheWatchStaysUntilRemoved) {
    SFSMonitor monitor(&recorder);
    QUrl a = file("a.json");
    ASSERT_EQ(monitor.addURL(a), 0);
    ASSERT_EQ(::unlink(path(a).constData()), 0);
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Delete));
    settle();
    // A Delete is reported, but the watch stays until it is removed explicitly.
    EXPECT_TRUE(monitor.isURLMonitored(a));

    // A new file under the same name is not followed, and cannot be added while the old watch
    // is in the table.
    recorder.clear();
    file("a.json", "new\n");
    append(a, "again\n");
    settle();
    EXPECT_TRUE(recorder.events().empty());
    // The old watch still occupies the URL, so the new file can neither be followed nor added.
    EXPECT_EQ(monitor.addURL(a), SFSMonitor::AlreadyWatched);

    monitor.removeURL(a);
    EXPECT_EQ(monitor.addURL(a), SFSMonitor::Added);
    append(a, "watched\n");
    EXPECT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
}

TEST_F(SFSMonitorTest, RenameIsReportedAndTheWatchFollowsTheFile) {
    SFSMonitor monitor(&recorder);
    QUrl a = file("a.json");
    ASSERT_EQ(monitor.addURL(a), 0);
    QUrl moved = QUrl::fromLocalFile(dir.filePath("moved.json"));
    ASSERT_EQ(::rename(path(a).constData(), path(moved).constData()), 0);
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Rename));
    // After a rename the watch stays under the old URL and follows the moved file: writes to it
    // are reported under a.
    EXPECT_TRUE(monitor.isURLMonitored(a));
    append(moved, "x");
    EXPECT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
}

TEST_F(SFSMonitorTest, ReplacingTheFileByRenameKeepsItWatchedAndReportsAWrite) {
    SFSMonitor monitor(&recorder);
    QUrl a = file("a.json", "old\n");
    ASSERT_EQ(monitor.addURL(a), 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        recorder.clear();
        QUrl temp = file("a.json.tmp", "replacement number " + std::to_string(round) + "\n");
        // Renaming a new file over the watched name is how editors save; each round must report a
        // Write and no Delete.
        ASSERT_EQ(::rename(path(temp).constData(), path(a).constData()), 0);
        ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
        settle();
        // The save is a write, not the end of the file.
        EXPECT_FALSE(recorder.reported(a).contains(SFSMonitorNotification::Delete));
    }
    recorder.clear();
    append(a, "in place\n");
    EXPECT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
    // In-place writes still arrive after three replacements, and these used only one watch.
    EXPECT_EQ(monitor.numberOfWatchedURLs(), 1);
}

TEST_F(SFSMonitorTest, HardLinksShareTheFileButKeepTheirOwnWatches) {
    SFSMonitor monitor(&recorder);
    QUrl a = file("a.json");
    QUrl b = QUrl::fromLocalFile(dir.filePath("b.json"));
    ASSERT_EQ(::link(path(a).constData(), path(b).constData()), 0);
    ASSERT_EQ(monitor.addURL(a), 0);
    // Two names of one file get two watches, and a single write is reported under both.
    ASSERT_EQ(monitor.addURL(b), 0);

    append(a, "both\n");
    ASSERT_TRUE(recorder.waitFor(a, SFSMonitorNotification::Write));
    ASSERT_TRUE(recorder.waitFor(b, SFSMonitorNotification::Write));

    // Removing one URL leaves the other one watched.
    monitor.removeURL(a);
    // Settles before clearing, so events already queued for a cannot show up after the clear.
    settle();
    recorder.clear();
    append(b, "one\n");
    ASSERT_TRUE(recorder.waitFor(b, SFSMonitorNotification::Write));
    settle();
    // Once a is removed, writes through b are reported only under b.
    EXPECT_TRUE(recorder.reported(a).isEmpty());
}

TEST_F(SFSMonitorTest, RemovingOwnWatchesLeavesOtherMonitorsAlone) {
    Recorder other;
    SFSMonitor mine(&recorder), theirs(&other);
    QUrl a = file("a.json"), b = file("b.json");
    ASSERT_EQ(mine.addURL(a), 0);
    ASSERT_EQ(theirs.addURL(b), 0);
    // removeOwnURLs drops only watches added by this monitor; removeAllURLs below drops those of
    // every monitor.
    mine.removeOwnURLs();
    EXPECT_FALSE(theirs.isURLMonitored(a));
    EXPECT_TRUE(theirs.isURLMonitored(b));
    append(b, "x");
    EXPECT_TRUE(other.waitFor(b, SFSMonitorNotification::Write));
    mine.removeAllURLs();
    EXPECT_EQ(theirs.numberOfWatchedURLs(), 0);
}

TEST_F(SFSMonitorTest, EventsWithoutDelegateOrAfterTheMonitorIsGoneAreDropped) {
    QUrl a = file("a.json"), b = file("b.json");
    {
        SFSMonitor silent;
        ASSERT_EQ(silent.addURL(a), 0);
        append(a, "nobody listens\n");
        // With no delegate the events are dropped, and the watch outlives the monitor that added
        // it.
        settle();
    }
    EXPECT_TRUE(SFSMonitor().isURLMonitored(a));

    // A delegate that takes its time, destroyed together with its monitor while events pour in:
    // the sanitizer build catches any late call.
    auto slow = std::make_unique<Recorder>();
    slow->delay = 5ms;
    auto monitor = std::make_unique<SFSMonitor>(slow.get());
    ASSERT_EQ(monitor->addURL(b), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (!stop) {
            append(b, "y");
            ++written;
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(slow->waitFor(b, SFSMonitorNotification::Write));
    // The monitor goes first, then its delegate, while the writer keeps appending.
    monitor.reset();
    slow.reset();
    // Writes go on after the monitor is gone, and their events with them.
    const int gone = written;
    // Fifty further writes make events arrive after both are gone.
    EXPECT_TRUE(vv::test::waitUntil([&] { return written >= gone + 50; }));
    stop = true;
    writer.join();
    settle();
    // Destroying the monitor left its watch in the table.
    EXPECT_TRUE(SFSMonitor().isURLMonitored(b));
}
