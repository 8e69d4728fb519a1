/*
 * Tests the snapshot data type, the time-stamping snapshot list and the item model built on that
 * list. A FakeClock drives the list's clock by hand so that stamps are exact. The list stamps each
 * snapshot with seconds since its start, which restarts when the list is cleared. The model is
 * checked by QAbstractItemModelTester and signal spies to follow the list's appends, removals and
 * clears.
 */
#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/SnapshotListModel.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono;
using vv::AppSnapshot;
using vv::SnapshotList;
using vv::SnapshotType;

namespace {

// A clock moved by hand, and a snapshot list that counts with it.
struct FakeClock {
    // Starts an hour past the clock's epoch, so a stamp of 0 shows that times count from the
    // list's start, not from the epoch.
    SnapshotList::Clock::time_point now = SnapshotList::Clock::time_point(hours(1));
    SnapshotList list{[this] { return now; }};
    // Fractional seconds are converted to the clock's own duration; duration_cast truncates toward
    // zero.
    void advance(double seconds) { now += duration_cast<SnapshotList::Clock::duration>(duration<double>(seconds)); }
};

} // namespace

TEST(SnapshotModel, TimeLabelTable) {
    struct Case {
        double time;
        const char *label;
    } cases[] = {{0, "00:00.0"}, {75.3, "01:15.5"}, {3725, "02:05.5"}, {9.6, "00:09.10"}, {59.99, "00:59.10"}};
    for (const auto &c : cases) {
        // fromJson needs type, json, user and time; a null user is accepted.
        auto s = AppSnapshot::fromJson({{"type", "App"}, {"json", ""}, {"user", nullptr}, {"time", c.time}});
        ASSERT_TRUE(s);
        EXPECT_EQ(s->timeLabel(), c.label) << c.time;
    }
}

TEST(SnapshotModel, StampsRestartWithAnEmptyList) {
    FakeClock clock;
    auto first = clock.list.make(SnapshotType::app);
    // The first snapshot of an empty list is stamped 0.
    EXPECT_EQ(first->time, 0);
    clock.list.append(first);
    clock.advance(75.3);
    auto second = clock.list.make(SnapshotType::depth);
    EXPECT_NEAR(second->time, 75.3, 1e-6);
    EXPECT_EQ(second->timeLabel(), "01:15.5");
    // Clearing restarts the count, so ten seconds later a new stamp is still 0.
    clock.list.clear();
    clock.advance(10);
    EXPECT_EQ(clock.list.make(SnapshotType::app)->time, 0);
}

TEST(SnapshotModel, KindsAndIcons) {
    // Type text must match exactly: "app" and "CALL" are no kind and, like appORdepth, get the doc
    // icon.
    struct Case {
        const char *type;
        const char *icon;
        bool isKind;
    } cases[] = {{"App", "ipad.and.iphone", true},          {"Depth", "arrow.right.to.line", true},
                 {"Action", "play.fill", true},              {"Call", "play", true},
                 {"Inspection", "recordingtape.circle", true}, {"Request", "square.and.arrow.up", true},
                 {"Transaction", "square.and.arrow.down", true}, {"appORdepth", "doc", true},
                 {"app", "doc", false},                      {"CALL", "doc", false}};
    for (const auto &c : cases) {
        auto s = AppSnapshot::fromJson({{"type", c.type}, {"json", ""}, {"user", nullptr}, {"time", 0}});
        EXPECT_EQ(s->iconName(), c.icon) << c.type;
        EXPECT_EQ(vv::snapshotTypeFromText(c.type).has_value(), c.isKind) << c.type;
    }
}

TEST(SnapshotModel, JsonDictionaryReportsWhatIsNoObject) {
    vv::test::SaidLines said;
    AppSnapshot s;
    // Empty text logs nothing, while text that is not JSON and JSON that is not an object each log
    // their own line.
    EXPECT_FALSE(s.jsonDictionary());
    EXPECT_TRUE(said.lines().empty());
    s.setJson("Depth Map");
    EXPECT_FALSE(s.jsonDictionary());
    EXPECT_TRUE(said.contains("Error in encoding Context as Dictionary."));
    s.setJson("[1, 2]");
    EXPECT_FALSE(s.jsonDictionary());
    EXPECT_TRUE(said.contains("Could not get JSON as dictionary"));
    s.setJson(R"({"a": {"b": [1, true, null]}})");
    auto dict = s.jsonDictionary();
    ASSERT_TRUE(dict);
    EXPECT_EQ((*dict)["a"]["b"][1], true);
}

TEST(SnapshotModel, LastSnapshotFindsTheNewestOfItsKind) {
    FakeClock clock;
    SnapshotList &list = clock.list;
    vv::test::SaidLines said;
    EXPECT_FALSE(list.lastSnapshot(SnapshotType::app));
    // A failed lookup logs the method name and then NOT FOUND!.
    EXPECT_EQ(said.lines(), (std::vector<std::string>{"lastSnapshot", "NOT FOUND!"}));

    auto app = std::make_shared<AppSnapshot>();
    auto depth = std::make_shared<AppSnapshot>(SnapshotType::depth);
    auto twin = std::make_shared<AppSnapshot>();
    list.append(app);
    list.append(depth);
    EXPECT_EQ(list.lastSnapshot(SnapshotType::app), app);
    // appORdepth matches either kind, so the newest of both, depth, is returned.
    EXPECT_EQ(list.lastSnapshot(SnapshotType::appORdepth), depth);
    EXPECT_FALSE(list.lastSnapshot(SnapshotType::request));

    // Equal contents, different entries.
    list.append(twin);
    // twin's content equals app's, yet lookup and removal go by entry: removing twin makes app the
    // newest again.
    EXPECT_EQ(list.lastSnapshot(SnapshotType::app), twin);
    list.remove(twin);
    EXPECT_EQ(list.lastSnapshot(SnapshotType::app), app);
    EXPECT_EQ(list.list().size(), 2u);
}

TEST(SnapshotModel, ObservableFieldsNotifyAndJsonFormRoundTrips) {
    AppSnapshot s;
    QSignalSpy screen(&s, &AppSnapshot::screenChanged), map(&s, &AppSnapshot::mapChanged);
    // Each setter emits its own change signal exactly once.
    s.setScreen(QImage(2, 2, QImage::Format_RGB32));
    s.setMap(vv::ARSpaceMap{});
    EXPECT_EQ(screen.count(), 1);
    EXPECT_EQ(map.count(), 1);

    s.type = "Request";
    s.setJson("{}");
    s.user = std::map<std::string, std::string>{{"k", "v"}};
    s.time = 2.5;
    auto back = AppSnapshot::fromJson(s.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, "Request");
    EXPECT_EQ(back->user->at("k"), "v");
    EXPECT_EQ(back->time, 2.5);
    // The screenshot is not part of the JSON form.
    EXPECT_FALSE(back->screen());
    EXPECT_FALSE(AppSnapshot::fromJson({{"type", "App"}, {"json", ""}, {"time", 1}})); // no "user"
    // User values must be strings; a number makes the whole snapshot fail to load.
    EXPECT_FALSE(AppSnapshot::fromJson({{"type", "App"}, {"json", ""}, {"user", {{"k", 1}}}, {"time", 1}}));
}

// The list as rows: each change of the list is the change of its rows (the model tester checks
// every signal against what the model says before and after it).
TEST(SnapshotModel, RowsFollowTheList) {
    FakeClock clock;
    SnapshotList &list = clock.list;
    vv::SnapshotListModel rows(list);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    auto app = clock.list.make(SnapshotType::app);
    list.append(app);
    clock.advance(75.3);
    auto depth = clock.list.make(SnapshotType::depth);
    list.append(depth);
    EXPECT_EQ(inserted.count(), 2);
    ASSERT_EQ(rows.rowCount(), 2);
    const QModelIndex second = rows.index(1);
    // The display role gives the type text.
    EXPECT_EQ(second.data().toString(), QStringLiteral("Depth"));
    EXPECT_EQ(second.data(vv::SnapshotListModel::IconNameRole).toString(),
              QStringLiteral("arrow.right.to.line"));
    EXPECT_EQ(second.data(vv::SnapshotListModel::TimeLabelRole).toString(),
              QStringLiteral("01:15.5"));
    EXPECT_EQ(rows.rowOf(depth), 1);
    EXPECT_EQ(rows.snapshot(0), app);
    // A row past the end gives null, and an entry not in the list gives row -1.
    EXPECT_EQ(rows.snapshot(2), nullptr);

    list.remove(app);
    ASSERT_EQ(removed.count(), 1);
    // Argument 1 of rowsRemoved is the first removed row: app was row 0.
    EXPECT_EQ(removed.front().at(1).toInt(), 0);
    EXPECT_EQ(rows.rowOf(app), -1);
    EXPECT_EQ(reset.count(), 0);
    // Clearing resets the model instead of removing rows one by one.
    list.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows.rowCount(), 0);
}
