#include "peerlink/ReceiveDispatcher.h"
#include "DeviceSimulator.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/SpaceMapNodes.h"
#include "peerlink/VeltoVR.h"
#include "platform/peer/KeyedArchive.h"
#include "platform/settings/Settings.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"
#include "scene/ModelReader.h"
#include "support/PngBytes.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

using vv::AppSnapshot;
using vv::SnapshotList;
using vv::VavoziriMessage;

namespace {

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return vv::test::pngBytes(image);
}

// A space map of 30,000 point values: large enough to be decoded off the main thread.
QByteArray largeMap() {
    std::string points;
    for (int i = 0; i < 30000; ++i)
        points += (i ? "," : "") + std::to_string(i % 97) + ".5";
    return QByteArray::fromStdString(
        R"({"center":[],"extent":[],"anchors":[],"planes":[],"meshes":[],"points":[)" + points +
        R"(],"sessionId":"s","contextId":"c"})");
}

// The start of each line said about a part added or an error, in the order said.
std::vector<std::string> addedAndErrors(const vv::test::SaidLines &said) {
    std::vector<std::string> out;
    for (const std::string &line : said.lines())
        if (line.find("added") != std::string::npos || line.find("Error") != std::string::npos)
            out.push_back(line.substr(0, 14));
    return out;
}

VavoziriMessage message(const char *type, std::optional<QByteArray> data) {
    return {QString::fromLatin1(type), QStringLiteral("VAVOZIRI"), std::move(data)};
}

const char *mapJson = R"({"center":[],"extent":[],"anchors":[],"planes":[],"meshes":[],
                          "points":[1,2,3],"sessionId":"s","contextId":"c"})";

// Every test starts from an empty snapshot list, no repeat, a scene reader that knows one
// pretend format, and a scheduler that only records what it was asked to do.
class ReceiveDispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        sender.id = QStringLiteral("device-1");
        sender.name = QStringLiteral("Phone");
    }
    void receive(const char *type, std::optional<QByteArray> data) {
        dispatcher.handleReceivedMessage(message(type, std::move(data)), sender);
    }
    const std::vector<std::shared_ptr<AppSnapshot>> &list() { return snapshots.list(); }

    vv::peer::PeerInfo sender;
    std::vector<double> delays;
    std::vector<std::function<void()>> pending;
    vv::AppPeerList peers;
    SnapshotList snapshots;
    vv::VeltoVR link{peers, {}};
    // Scenes the reader was asked for (from any thread).
    std::atomic<int> scenesAsked{0};
    vv::ReceiveDispatcher dispatcher{
        link, snapshots,
        [this](const QByteArray &bytes, vv::ReceiveDispatcher::SceneDone done) {
            ++scenesAsked;
            if (!bytes.startsWith("SCENE"))
                done(nullptr, QStringLiteral("SCENESHOT dropped: no scene"));
            else
                done(std::make_shared<vv::sg::Node>(), {});
        },
        [this](double seconds, std::function<void()> work) {
            delays.push_back(seconds);
            pending.push_back(std::move(work));
        }};
};

// Messages as the link hands them over from an accepted device.
class ReceivedThroughTheLink : public ReceiveDispatcher {
protected:
    void SetUp() override {
        ReceiveDispatcher::SetUp();
        sender.identity = QString(64, QLatin1Char('a'));
        accepted = vv::settings::value(vv::settings::acceptedPeers);
        vv::settings::setValue(vv::settings::acceptedPeers, QStringList{sender.identity});
    }
    void TearDown() override { vv::settings::setValue(vv::settings::acceptedPeers, accepted); }
    void arrive(const char *type, const QByteArray &data) {
        link.handleReceivedData(message(type, data).toJson(), sender);
    }

    QVariant accepted;
};

} // namespace

TEST_F(ReceiveDispatcher, EachMessageTypeAddsOrAttaches) {
    vv::test::SaidLines said;
    receive("SNAPSHOT", QByteArray(R"({"b": 1, "a": {"d": 2, "c": "x/y"}})"));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0]->type, "App");
    EXPECT_EQ(list()[0]->json(),
              "{\n  \"a\" : {\n    \"c\" : \"x/y\",\n    \"d\" : 2\n  },\n  \"b\" : 1\n}");
    EXPECT_TRUE(said.contains("SNAPSHOT added"));

    receive("SCENESHOT", QByteArray("SCENE bytes"));
    receive("MAPSHOT", QByteArray(mapJson));
    receive("USERSHOT", QByteArray(R"({"user": "ann"})"));
    auto app = list()[0];
    EXPECT_TRUE(app->scene());
    ASSERT_TRUE(app->map());
    EXPECT_EQ(app->map()->featurePoints().size(), 1u);
    // The map comes with its nodes, built where it was decoded.
    ASSERT_TRUE(app->mapNodes());
    ASSERT_TRUE(app->mapNodes()->points);
    EXPECT_EQ(app->mapNodes()->points->geometry()->as<vv::sg::Instanced>()->transforms.size(), 1u);
    EXPECT_EQ(app->user->at("user"), "ann");

    receive("DEPTHSHOT", png(4, 3));
    ASSERT_EQ(list().size(), 2u);
    EXPECT_EQ(list()[1]->type, "Depth");
    EXPECT_EQ(list()[1]->json(), "Depth Map");
    ASSERT_TRUE(list()[1]->depth());
    // A screenshot after a depth image belongs to the depth snapshot.
    receive("SCREENSHOT", png(8, 6));
    EXPECT_TRUE(list()[1]->screen());
    EXPECT_FALSE(app->screen());

    receive("REQUEST", QByteArray("[1, 2]"));
    receive("RESULT", QByteArray(R"({"ok": true})"));
    receive("CALL", QByteArray("{}"));
    ASSERT_EQ(list().size(), 5u);
    EXPECT_EQ(list()[2]->type, "Request");
    EXPECT_EQ(list()[3]->type, "Transaction");
    EXPECT_EQ(list()[4]->type, "App");
    for (const char *line : {"SCENE added", "MAP added", "USER INFO added", "DEPTHSHOT added",
                             "SCREEN added", "CALL added"})
        EXPECT_TRUE(said.contains(line)) << line;
}

// A message of tens of megabytes is decoded, and its map built into nodes, away from the main
// thread; what arrives after it waits its turn, so the order of arrival holds.
TEST_F(ReceivedThroughTheLink, LargeMessagesAreDecodedOffTheMainThreadInArrivalOrder) {
    vv::test::SaidLines said;
    const QByteArray map = largeMap();
    ASSERT_GE(message("MAPSHOT", map).toJson().size(), vv::VeltoVR::kLargeMessage);

    arrive("SNAPSHOT", "{\"n\": 1}");
    ASSERT_EQ(list().size(), 1u); // small: at once
    arrive("MAPSHOT", map);
    // Large and quickly refused on a decoder of its own: its line still comes after the map.
    link.handleReceivedData(QByteArray(vv::VeltoVR::kLargeMessage, 'x'), sender);
    arrive("SNAPSHOT", "{\"n\": 2}");
    arrive("SNAPSHOT", "no JSON");
    EXPECT_FALSE(list()[0]->map()); // still being decoded
    EXPECT_EQ(list().size(), 1u);   // the second snapshot waits behind the map

    auto errors = [&] {
        const auto lines = said.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("Error receiving") != std::string::npos;
        });
    };
    ASSERT_TRUE(vv::test::waitUntil([&] { return list().size() == 2 && errors() == 2; }));
    ASSERT_TRUE(list()[0]->map());
    EXPECT_EQ(list()[0]->map()->featurePoints().size(), 10000u);
    // No longer the newest, the first snapshot rests without its map's nodes until it is held.
    const SnapshotList::Hold held = snapshots.hold(list()[0]);
    ASSERT_TRUE(vv::test::waitUntil([&] { return list()[0]->mapNodes() != nullptr; }));
    EXPECT_EQ(list()[0]->mapNodes()->points->geometry()->as<vv::sg::Instanced>()->transforms.size(),
              10000u);
    EXPECT_FALSE(list()[1]->map());
    EXPECT_EQ(addedAndErrors(said),
              (std::vector<std::string>{"SNAPSHOT added", "MAP added", "Error receivin",
                                        "SNAPSHOT added", "Error receivin"}));
}

// Parts of a snapshot go to it as soon as they are decoded, whichever came first, but never past
// what adds a snapshot or a part of their own kind.
TEST(ReceiveDispatcherOrder, PartsOfOtherKindsMayGoFirst) {
    const struct {
        const char *later, *earlier;
        bool first;
    } cases[] = {
        {"MAPSHOT", "SCREENSHOT", true},     {"SCENESHOT", "SCREENSHOT", true},
        {"SCREENSHOT", "MAPSHOT", true},     {"USERSHOT", "MAPSHOT", true},
        {"SCENESHOT", "USERSHOT", true},     {"MAPSHOT", "MAPSHOT", false},
        {"SCREENSHOT", "SCREENSHOT", false}, {"MAPSHOT", "SNAPSHOT", false},
        {"SCREENSHOT", "DEPTHSHOT", false},  {"SNAPSHOT", "SCREENSHOT", false},
        {"DEPTHSHOT", "MAPSHOT", false},     {"MAPSHOT", "EXECUTE", false},
        {"MAPSHOT", "REQUEST", false},       {"SCENESHOT", "CALL", false},
        {"CALL", "MAPSHOT", false},          {"RESULT", "USERSHOT", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            vv::ReceiveDispatcher::runsBefore(QLatin1String(c.later), QLatin1String(c.earlier)),
            c.first)
            << c.later << " after " << c.earlier;
}

// A screen's picture still decoding holds up neither the scene nor the map behind it; the
// snapshot that arrives after them still waits for it, and its own map goes to it.
TEST_F(ReceivedThroughTheLink, ASlowPictureDoesNotHoldUpTheSceneAndMapBehindIt) {
    vv::test::SaidLines said;
    QImage noise(200, 200, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRgb(random()));
    const QByteArray picture = vv::test::pngBytes(noise);
    const QByteArray map = largeMap();
    ASSERT_GE(message("SCREENSHOT", picture).toJson().size(), vv::VeltoVR::kLargeMessage);
    ASSERT_GE(message("MAPSHOT", map).toJson().size(), vv::VeltoVR::kLargeMessage);
    // The picture's decoding waits until the test lets it go on.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    link.setMessagePreparer([prepare = link.messagePreparer(),
                             gate](const VavoziriMessage &m, const vv::peer::PeerInfo &from) {
        if (m.type == QLatin1String("SCREENSHOT"))
            gate.wait_for(vv::test::hangDeadline);
        return prepare(m, from);
    });

    arrive("SNAPSHOT", "{\"n\": 1}");
    arrive("SCREENSHOT", picture);
    arrive("MAPSHOT", map);
    arrive("SCENESHOT", "SCENE bytes");
    arrive("SNAPSHOT", "{\"n\": 2}");
    arrive("MAPSHOT", map.left(map.size() - 1)); // broken: its line comes in its turn
    arrive("MAPSHOT", map);
    ASSERT_TRUE(vv::test::waitUntil([&] { return list()[0]->map() && list()[0]->scene(); }));
    EXPECT_FALSE(list()[0]->screen());
    EXPECT_EQ(list().size(), 1u);

    open.set_value();
    ASSERT_TRUE(vv::test::waitUntil([&] { return list().size() == 2 && list()[1]->map(); }));
    EXPECT_FALSE(list()[1]->screen());
    // No longer the newest, the first snapshot rests without its picture until it is held.
    const SnapshotList::Hold held = snapshots.hold(list()[0]);
    EXPECT_TRUE(vv::test::waitUntil([&] { return list()[0]->screen().has_value(); }));
    EXPECT_FALSE(list()[1]->scene());
    EXPECT_EQ(
        addedAndErrors(said),
        (std::vector<std::string>{"SNAPSHOT added", "SCENE added", "MAP added", "SCREEN added",
                                  "SNAPSHOT added", "Error receivin", "MAP added"}));
}

// A large scene is read while the messages before it are still decoding, and goes to the
// snapshot that is newest when its turn comes, as if it were read only then.
// A snapshot that begins to arrive gets the model reader started ahead of its scene; its other
// parts do not.
TEST_F(ReceivedThroughTheLink, ASnapshotBeginningToArriveStartsTheModelReader) {
    std::atomic<int> coming{0};
    dispatcher.whenSceneComing([&] { ++coming; });
    arrive("SNAPSHOT", "{\"n\": 1}");
    ASSERT_TRUE(vv::test::waitUntil([&] { return list().size() == 1; }));
    EXPECT_EQ(coming, 1);
    arrive("SCREENSHOT", png(8, 6));
    arrive("USERSHOT", R"({"user": "ann"})");
    ASSERT_TRUE(vv::test::waitUntil([&] { return list()[0]->screen() && list()[0]->user; }));
    EXPECT_EQ(coming, 1);
}

TEST_F(ReceivedThroughTheLink, ALargeSceneIsReadBeforeItsTurnAndGoesWhereItsTurnSays) {
    vv::test::SaidLines said;
    const QByteArray large(vv::VeltoVR::kLargeMessage, ' ');

    arrive("SNAPSHOT", "{\"n\": 1}");
    arrive("SNAPSHOT", "[" + large + "]");
    arrive("SCENESHOT", "SCENE" + large);
    arrive("SCENESHOT", "no scene" + large);
    // Without the main thread turning, no message after the first has had its turn, yet both
    // scenes are being read.
    const auto until = std::chrono::steady_clock::now() + vv::test::hangDeadline;
    while (scenesAsked < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(scenesAsked, 2);
    EXPECT_EQ(list().size(), 1u);

    ASSERT_TRUE(vv::test::waitUntil([&] {
        return list().size() == 2 && list()[1]->scene() && said.containsText("SCENESHOT dropped");
    }));
    EXPECT_FALSE(list()[0]->scene());
    std::vector<std::string> order;
    for (const std::string &line : said.lines())
        if (line.find("added") != std::string::npos || line.find("dropped") != std::string::npos)
            order.push_back(line.substr(0, 17));
    EXPECT_EQ(order, (std::vector<std::string>{"SNAPSHOT added", "SNAPSHOT added", "SCENE added",
                                               "SCENESHOT dropped"}));
}

TEST_F(ReceiveDispatcher, ExecuteCommands) {
    auto archive = [](const char *command) {
        return *vv::peer::archiveString(QString::fromLatin1(command));
    };
    peers.addOrUpdate(sender);
    receive("EXECUTE", archive("ARLOG AVAILABLE"));
    bool canLog = false;
    for (const auto &peer : peers.list())
        if (peer.id() == sender.id)
            canLog = peer.canARlog;
    EXPECT_TRUE(canLog);

    receive("EXECUTE", archive("ARLOG RECORDING"));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0]->type, "Inspection");
    EXPECT_EQ(list()[0]->json(), vv::arlogHint);

    vv::test::SaidLines said;
    receive("EXECUTE", archive("SOMETHING ELSE"));
    receive("EXECUTE", std::nullopt);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_TRUE(said.lines().empty());
    receive("EXECUTE", QByteArray("no archive"));
    EXPECT_TRUE(said.containsText("Error receiving bonjour message: "));
}

TEST_F(ReceiveDispatcher, MalformedPayloadsAreReportedAndDropped) {
    receive("SNAPSHOT", QByteArray("{}"));
    receive("SCREENSHOT", png(2, 2));
    receive("SCENESHOT", QByteArray("SCENE"));
    auto app = list()[0];
    ASSERT_TRUE(app->screen());

    struct Case {
        const char *type;
        QByteArray data;
        const char *line;
    } cases[] = {
        {"SNAPSHOT", "not json", "Error receiving bonjour message: "},
        {"SNAPSHOT", "42", "Error receiving bonjour message: "},
        {"REQUEST", "", "Error receiving bonjour message: "},
        {"MAPSHOT", R"({"center": []})", "Error receiving bonjour message: "},
        {"USERSHOT", R"({"a": 1})", "Error receiving bonjour message: "},
        {"USERSHOT", "[]", "Error receiving bonjour message: "},
        {"SCREENSHOT", "no picture", "SCREENSHOT dropped"},
        {"SCENESHOT", "no scene", "SCENESHOT dropped"},
    };
    for (const auto &c : cases) {
        vv::test::SaidLines said;
        receive(c.type, c.data);
        EXPECT_TRUE(said.containsText(c.line)) << c.type << " " << c.data.constData();
        EXPECT_FALSE(said.containsText(" added")) << c.type;
    }
    EXPECT_EQ(list().size(), 1u);
    // What the snapshot had is still there.
    EXPECT_TRUE(app->screen());
    EXPECT_TRUE(app->scene());
    EXPECT_FALSE(app->map());
    EXPECT_FALSE(app->user);

    // A picture too large to decode safely is refused before its pixels are allocated.
    QString error;
    EXPECT_FALSE(vv::decodeDeviceImage(png(9000, 9000), &error));
    EXPECT_TRUE(error.contains("too large"));
}

TEST_F(ReceiveDispatcher, AttachmentsWithoutTargetPrintNotFoundOnly) {
    for (const char *type : {"SCREENSHOT", "SCENESHOT", "MAPSHOT", "USERSHOT"}) {
        vv::test::SaidLines said;
        QByteArray data = std::string_view(type) == "SCREENSHOT"  ? png(2, 2)
                          : std::string_view(type) == "SCENESHOT" ? QByteArray("SCENE")
                          : std::string_view(type) == "MAPSHOT"   ? QByteArray(mapJson)
                                                                  : QByteArray(R"({"k": "v"})");
        receive(type, data);
        EXPECT_EQ(said.lines(), (std::vector<std::string>{"lastSnapshot", "NOT FOUND!"})) << type;
    }
    EXPECT_TRUE(list().empty());
    vv::test::SaidLines said;
    receive("SNAPSHOT", std::nullopt);
    EXPECT_TRUE(said.lines().empty());
    EXPECT_TRUE(list().empty());
}

TEST_F(ReceiveDispatcher, RepeatChainAsksOncePerSnapshotAndEndsOnABadOne) {
    link.setRepeating(true);
    receive("SNAPSHOT", QByteArray("{}"));
    receive("SNAPSHOT", QByteArray("{}"));
    EXPECT_EQ(delays, (std::vector<double>{1.0, 1.0}));

    link.setRepeating(false);
    receive("SNAPSHOT", QByteArray("{}"));
    EXPECT_EQ(delays.size(), 2u);

    link.setRepeating(true);
    receive("SNAPSHOT", QByteArray("broken"));
    EXPECT_EQ(delays.size(), 2u);
    EXPECT_FALSE(link.isRepeating());
}

namespace {

// The device scenes go through the real model reader, after one "App" snapshot to attach to.
class ReceiveDispatcherScenes : public ::testing::Test {
protected:
    void SetUp() override {
        sender.id = QStringLiteral("device-1");
        receive(QByteArray("{}"), "SNAPSHOT");
        app = snapshots.list().at(0);
    }
    void receive(const QByteArray &data, const char *type = "SCENESHOT") {
        dispatcher.handleReceivedMessage(message(type, data), sender);
    }

    vv::AppPeerList peers;
    SnapshotList snapshots;
    vv::VeltoVR link{peers, {}};
    vv::ModelReader reader;
    vv::ReceiveDispatcher dispatcher{link, snapshots, vv::ReceiveDispatcher::readWith(reader)};
    vv::peer::PeerInfo sender;
    std::shared_ptr<AppSnapshot> app;
};

} // namespace

TEST_F(ReceiveDispatcherScenes, TheDeviceSceneIsReadFromMemory) {
    vv::test::SaidLines said;
    receive(vv::devsim::DeviceSimulator::glbScene());
    ASSERT_TRUE(vv::test::waitUntil([&] { return said.contains("SCENE added"); }));
    const auto scene = app->scene();
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->childNode("Triangle", true));
    // A payload naming a file elsewhere reads nothing from disk.
    receive(QByteArray("mtllib ../../../../etc/passwd\nusemtl x\n"));
    ASSERT_TRUE(vv::test::waitUntil([&] { return said.containsText("SCENESHOT dropped: "); }));
    EXPECT_EQ(app->scene(), scene);
}

// A scene that crashes the model library, or makes it allocate gigabytes, costs the device's
// snapshot its scene and nothing else: one line says why, the snapshot keeps what it had, and the
// next scene is read as usual.
TEST_F(ReceiveDispatcherScenes, CraftedScenesStopOnlyTheModelReader) {
    struct Case {
        const char *file;
        const char *line;
    } cases[] = {
        {"models/null-read.dae", "could not read SCENESHOT: the model reader stopped (signal 11)"},
        {"models/huge-accessor.glb",
         "could not read SCENESHOT: the model reader needs more than 2048 MB"},
    };
    for (const Case &c : cases) {
        vv::test::SaidLines said;
        receive(QByteArray::fromStdString(vv::test::readFile(vv::test::fixture(c.file))));
        ASSERT_TRUE(vv::test::waitUntil([&] { return said.contains(c.line); })) << c.file;
        EXPECT_FALSE(said.containsText("SCENE added")) << c.file;
        EXPECT_FALSE(app->scene()) << c.file;
    }
    vv::test::SaidLines said;
    receive(vv::devsim::DeviceSimulator::glbScene());
    ASSERT_TRUE(vv::test::waitUntil([&] { return said.contains("SCENE added"); }));
    EXPECT_TRUE(app->scene());
}
