// The link against simulated devices on loopback: start and stop, the peer list and the pairing
// rule, commands reaching exactly the involved devices, answers coming back in order, and
// malformed input. Multicast is off; beacons go to 127.0.0.1 only.
#include "DeviceSimulator.h"
#include "peerlink/AppPeerList.h"
#include "peerlink/NodeRun.h"
#include "peerlink/ReceiveDispatcher.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/peer/KeyedArchive.h"
#include "platform/peer/SessionProbe.h"
#include "platform/settings/Settings.h"
#include "scene/ModelReader.h"
#include "support/FailingDisk.h"
#include "support/TestSupport.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

// Every test process gets a home of its own: the link keeps its identity and the accepted devices
// there, and tests of this file run as parallel processes.
const bool kOwnHome = [] {
    QByteArray dir = QDir::tempPath().toUtf8() + "/vv-peerlink-home-XXXXXX";
    if (mkdtemp(dir.data()))
        qputenv("HOME", dir);
    return true;
}();

std::unique_ptr<devsim::DeviceSimulator> makeDevice(const QString &name, bool accepted) {
    devsim::Options o;
    o.name = name;
    auto d = std::make_unique<devsim::DeviceSimulator>(o);
    EXPECT_TRUE(d->start());
    if (accepted) {
        auto list = settings::value(settings::acceptedPeers).toStringList();
        list << d->identity();
        settings::setValue(settings::acceptedPeers, list);
    }
    return d;
}

struct Got {
    VavoziriMessage message;
    peer::PeerInfo from;
    bool onMain;
};

class PeerLink : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kOwnHome;
        settings::setValue(settings::acceptedPeers, QStringList());
        settings::setValue(settings::peerMulticast, false);
        settings::setValue(settings::peerBindAddress, QStringLiteral("127.0.0.1"));
        settings::setValue(settings::peerBeaconPort, 0);
        settings::setValue(settings::peerUnicastTargets, QString());
        link.setMessageHandler([this](const VavoziriMessage &m, const peer::PeerInfo &p) {
            got.push_back({m, p, isMainThread()});
        });
    }
    void TearDown() override { devices.clear(); }

    // What devices send becomes snapshots from now on, as in the application.
    void installReceiveDispatcher() {
        dispatcher = std::make_unique<ReceiveDispatcher>(link, snapshots,
                                                         ReceiveDispatcher::readWith(models));
    }

    devsim::DeviceSimulator &addDevice(const QString &name, bool accepted = true) {
        devices.push_back(makeDevice(name, accepted));
        return *devices.back();
    }

    // Points the link's beacons at the devices and starts it.
    void startLink() {
        QStringList targets;
        for (auto &d : devices)
            targets << QStringLiteral("127.0.0.1:%1").arg(d->beaconPort());
        settings::setValue(settings::peerUnicastTargets, targets.join(QStringLiteral(", ")));
        link.start();
        ASSERT_NE(link.session(), nullptr);
    }

    bool allConnected() {
        bool ok = test::waitUntil([&] {
            for (auto &d : devices)
                if (d->connectedPeers().empty() || !link.session()->isConnected(d->peerId()))
                    return false;
            return std::size_t(peers.list().size()) == devices.size();
        });
        test::processPendingEvents(); // the handlers' lines of the session opening
        return ok;
    }

    std::vector<QString> typesGot() const {
        std::vector<QString> out;
        for (const auto &g : got)
            out.push_back(g.message.type);
        return out;
    }

    std::vector<std::unique_ptr<devsim::DeviceSimulator>> devices;
    std::vector<Got> got;
    // The selected project, whose local server URL goes to a device when its session opens.
    ProjectPtr selected = Project::create();
    test::TestDisk disk;
    AppPeerList peers{disk};
    SnapshotList snapshots;
    VeltoVR link{peers, [this] { return selected; }};
    ModelReader models;
    std::unique_ptr<ReceiveDispatcher> dispatcher;
};

int countLines(const test::SaidLines &said, const std::string &line) {
    auto lines = said.lines();
    return int(std::count(lines.begin(), lines.end(), line));
}

} // namespace

TEST_F(PeerLink, StartTwiceMakesOneSessionAndRenewsTheCertificateEachTimeOffTheMainThread) {
    test::SaidLines said;
    link.stop(); // before any start: nothing
    EXPECT_TRUE(said.lines().empty());

    std::atomic<int> renewals{0};
    std::atomic<bool> renewedOnMain{false};
    link.setCertificateRenewal([&] {
        renewedOnMain = renewedOnMain || isMainThread();
        ++renewals;
    });
    link.start();
    auto *first = link.session();
    link.start();
    EXPECT_EQ(link.session(), first);
    EXPECT_EQ(countLines(said, "Device name: " + VeltoVR::deviceName().toStdString()), 1);
    EXPECT_EQ(countLines(said, "Bonjour Service initialized"), 1);
    EXPECT_EQ(countLines(said, "Bonjour Service started"), 2);
    EXPECT_TRUE(test::waitUntil([&] { return renewals == 2; }));
    EXPECT_FALSE(renewedOnMain);
    link.stop();
    EXPECT_EQ(countLines(said, "Bonjour Service stopped"), 1);
    EXPECT_NE(link.session(), nullptr);
    EXPECT_FALSE(VeltoVR::deviceName().isEmpty());
    EXPECT_LE(VeltoVR::deviceName().toUtf8().size(), 63);
}

TEST_F(PeerLink, PeerListTable) {
    // Driven directly with records, as the session's handlers would.
    auto &list = peers;
    auto known = makeDevice(QStringLiteral("known"), true)->identity();
    auto record = [](const char *id, const char *name, const QString &identity) {
        peer::PeerInfo p;
        p.id = QString::fromLatin1(id);
        p.name = QString::fromLatin1(name);
        p.identity = identity;
        return p;
    };
    EXPECT_EQ(list.indexOfPeer(QStringLiteral("a")), -1);
    list.addOrUpdate(record("a", "Anna's iPhone", known));
    list.addOrUpdate(record("b", "Stranger", QStringLiteral("feed")));
    list.addOrUpdate(record("c", "Also accepted", known));
    ASSERT_EQ(list.list().size(), 3);
    EXPECT_TRUE(list.list()[0].involved);  // the first accepted device
    EXPECT_FALSE(list.list()[1].involved); // never a stranger
    EXPECT_FALSE(list.list()[2].involved); // later devices wait for the user
    EXPECT_EQ(list.indexOfPeer(QStringLiteral("c")), 2);
    EXPECT_EQ(list.indexOfPeer(QStringLiteral("zz")), -1);

    // A known device under a new name keeps its flags.
    list.setCanARlog(record("a", "", known));
    list.addOrUpdate(record("a", "Anna's new name", known));
    EXPECT_EQ(list.list()[0].peer.name, QStringLiteral("Anna's new name"));
    EXPECT_TRUE(list.list()[0].involved);
    ASSERT_EQ(list.arlogPeers().size(), 1);
    EXPECT_EQ(list.arlogPeers()[0].id(), QStringLiteral("a"));
    list.setCanARlog(record("zz", "", known)); // not listed: nothing
    EXPECT_EQ(list.arlogPeers().size(), 1);

    test::SaidLines said;
    list.involve({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("nobody")});
    EXPECT_TRUE(said.contains(R"(involve ["b", "c", "nobody"])"));
    EXPECT_TRUE(said.containsText("Stranger is not accepted yet"));
    EXPECT_TRUE(said.contains(R"(involved: ["c"])"));
    EXPECT_EQ(list.involvedPeerIds(), QSet<QString>{QStringLiteral("c")});

    // Accepting a stranger remembers its identity; then it can be involved. An acceptance the
    // disk refused to store is no acceptance.
    {
        test::FailingDisk failing(disk, test::FailingDisk::Step::write);
        EXPECT_FALSE(list.accept(QStringLiteral("b")));
        EXPECT_FALSE(AppPeerList::isAcceptedIdentity(QStringLiteral("feed")));
    }
    EXPECT_TRUE(list.accept(QStringLiteral("b")));
    EXPECT_TRUE(AppPeerList::isAcceptedIdentity(QStringLiteral("feed")));
    list.involve({QStringLiteral("b")});
    EXPECT_EQ(list.involvedPeerIds(), QSet<QString>{QStringLiteral("b")});

    list.involve({});
    EXPECT_TRUE(list.involvedPeers().empty());
    list.remove(QStringLiteral("a"));
    EXPECT_EQ(list.indexOfPeer(QStringLiteral("a")), -1);
    EXPECT_EQ(list.list().size(), 2);
}

TEST_F(PeerLink, CommandsReachTheDeviceAndSnapshotsComeBackInOrderOnTheMainThread) {
    auto &device = addDevice(QStringLiteral("Phone"));
    selected->setLocalServer(QStringLiteral("https://127.0.0.1:8000/"));
    startLink();
    ASSERT_TRUE(allConnected());
    const auto &entry = peers.list()[0];
    EXPECT_TRUE(entry.involved);
    EXPECT_EQ(entry.peer.name, QStringLiteral("Phone"));
    EXPECT_EQ(entry.peer.identity, device.identity());
    EXPECT_TRUE(link.isConnected());
    // The device says it can record ARlogs as soon as it is connected.
    ASSERT_TRUE(test::waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].message.type, QStringLiteral("EXECUTE"));

    // sendLocalServer: only URLs that begin with "http" (case-sensitive).
    for (const char *url :
         {"http://127.0.0.1:8000/", "https://127.0.0.1:8000/", "", "HTTP://x/", "ftp://x/"})
        link.sendLocalServer(QString::fromLatin1(url));
    link.clearScene();
    ASSERT_TRUE(test::waitUntil([&] { return device.commands().size() >= 4; }));
    // The first is the URL sent when the device was met.
    EXPECT_EQ(device.commands(),
              (std::vector<QString>{QStringLiteral("LOCAL SERVER = https://127.0.0.1:8000/"),
                                    QStringLiteral("LOCAL SERVER = http://127.0.0.1:8000/"),
                                    QStringLiteral("LOCAL SERVER = https://127.0.0.1:8000/"),
                                    QStringLiteral("CLEAR SCENE")}));

    got.clear();
    EXPECT_TRUE(link.getSnapshot(false));
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 5; }));
    EXPECT_EQ(typesGot(),
              (std::vector<QString>{"SNAPSHOT", "SCREENSHOT", "SCENESHOT", "MAPSHOT", "USERSHOT"}));
    EXPECT_TRUE(got[2].message.data->startsWith("glTF"));
    for (const auto &g : got) {
        EXPECT_TRUE(g.onMain);
        EXPECT_EQ(g.from.id, device.peerId());
    }

    got.clear();
    EXPECT_TRUE(link.getDepthshot());
    EXPECT_TRUE(link.setARlog(true));
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(typesGot(), (std::vector<QString>{"DEPTHSHOT", "SCREENSHOT", "EXECUTE"}));
    EXPECT_EQ(peer::unarchiveString(*got[2].message.data), QStringLiteral("ARLOG RECORDING"));
    EXPECT_TRUE(link.arlogEnabled());
    EXPECT_EQ(device.commands().back(), QStringLiteral("ENABLE ARLOG"));
}

TEST_F(PeerLink, SendsReachExactlyTheInvolvedDevices) {
    auto &one = addDevice(QStringLiteral("One"));
    auto &two = addDevice(QStringLiteral("Two"));
    auto &three = addDevice(QStringLiteral("Three"));
    startLink();
    ASSERT_TRUE(allConnected());
    auto &list = peers;
    list.involve({one.peerId(), three.peerId()});
    ASSERT_EQ(list.involvedPeers().size(), 2u);

    EXPECT_TRUE(link.encodeAndSend(
        VavoziriMessage{QStringLiteral("RUN_AR_ACTION"), QStringLiteral("VAVOZIRI"), std::nullopt},
        QByteArray(R"({"items":[],"tasks":[]})")));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil(
        [&] { return one.received().size() == 1 && three.received().size() == 1; }));
    // Sent to all three at once, it would have reached the second by now.
    test::processEventsUntil(sent + 300ms);
    EXPECT_TRUE(two.received().empty());
    EXPECT_EQ(one.received()[0].type, QStringLiteral("RUN_AR_ACTION"));
    EXPECT_EQ(one.received()[0].text, QStringLiteral(R"({"items":[],"tasks":[]})"));

    // Without involved devices nothing goes out and nothing is printed.
    list.involve({});
    EXPECT_FALSE(link.isConnected());
    test::SaidLines said;
    EXPECT_FALSE(link.clearScene());
    EXPECT_TRUE(said.lines().empty());
    // setARlog stores the flag even when nothing can be sent.
    EXPECT_FALSE(link.setARlog(true));
    EXPECT_TRUE(link.arlogEnabled());
}

TEST_F(PeerLink, AnUnknownDeviceIsListedButNotInvolvedAndItsDataIsDropped) {
    auto &stranger = addDevice(QStringLiteral("Stranger"), false);
    test::SaidLines said;
    startLink();
    ASSERT_TRUE(allConnected());
    ASSERT_EQ(peers.list().size(), 1);
    EXPECT_FALSE(peers.list()[0].involved);
    EXPECT_FALSE(link.isConnected());

    got.clear();
    stranger.sendCommand(QStringLiteral("ARLOG AVAILABLE"));
    stranger.send(VavoziriMessage{QStringLiteral("SNAPSHOT"), QStringLiteral("VAVOZIRI"),
                                  devsim::DeviceSimulator::snapshotJson(1)});
    ASSERT_TRUE(test::waitUntil([&] {
        int n = 0;
        for (const auto &l : said.lines())
            n += l.find("dropped a message from Stranger") != std::string::npos;
        return n == 3; // with the ARLOG AVAILABLE it says on connecting
    }));
    EXPECT_TRUE(got.empty());
    // It cannot be involved before the user accepts it; after that it can.
    selected->setLocalServer(QStringLiteral("http://127.0.0.1:8000/"));
    peers.involve({stranger.peerId()});
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(stranger.commands().empty());
    ASSERT_TRUE(peers.accept(stranger.peerId()));
    peers.involve({stranger.peerId()});
    EXPECT_TRUE(link.isConnected());
    // Accepted while connected, it is greeted as on connecting: the server address goes to it at
    // once, and the ARlog availability it announced before now counts.
    ASSERT_TRUE(test::waitUntil([&] { return !stranger.commands().empty(); }));
    EXPECT_EQ(stranger.commands(),
              std::vector<QString>{QStringLiteral("LOCAL SERVER = http://127.0.0.1:8000/")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message.type, QStringLiteral("EXECUTE"));
    got.clear();
    EXPECT_TRUE(link.getSnapshot(false));
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 5; }));
    // Before, it could send small messages only; now a large one arrives too.
    got.clear();
    const QByteArray large(256 * 1024, 'L');
    stranger.send(VavoziriMessage{QStringLiteral("CALL"), QStringLiteral("VAVOZIRI"), large});
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0].message.data, large);
}

TEST_F(PeerLink, TwoHundredMessagesArriveInOrderOnTheMainThread) {
    auto &device = addDevice(QStringLiteral("Phone"), true);
    devices.back()->session(); // keep
    startLink();
    ASSERT_TRUE(allConnected());
    ASSERT_TRUE(test::waitUntil([&] { return !got.empty(); })); // ARLOG AVAILABLE
    got.clear();
    for (int i = 0; i < 200; ++i)
        device.send(VavoziriMessage{QStringLiteral("CALL"), QStringLiteral("VAVOZIRI"),
                                    QByteArray::number(i)});
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 200; }));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(*got[i].message.data, QByteArray::number(i));
        EXPECT_TRUE(got[i].onMain);
    }
}

// Large messages take the buffers of earlier ones once those are let go: a message still on its
// way, or a payload still held, must keep its bytes whatever comes after it.
TEST_F(PeerLink, LargeMessagesKeepTheirBytesWhileLaterOnesTakeBuffersAgain) {
    auto &device = addDevice(QStringLiteral("Phone"), true);
    startLink();
    ASSERT_TRUE(allConnected());
    ASSERT_TRUE(test::waitUntil([&] { return !got.empty(); })); // ARLOG AVAILABLE
    got.clear();
    // Printable, so that the device's record of it (UTF-8 text) shows every byte.
    auto payload = [](int seed) {
        QByteArray b(3 * 1024 * 1024 + seed, Qt::Uninitialized);
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char('a' + (i * 7 + seed * 13 + i / 4099) % 26);
        return b;
    };
    auto message = [&](int seed) {
        return VavoziriMessage{QStringLiteral("BIG"), QStringLiteral("VAVOZIRI"), payload(seed)};
    };

    // Out, one after another: each text is laid out while the one before is still going out.
    // (The device records the text of payloads up to a megabyte only: it says whether each
    // decoded, and its size.)
    const std::size_t before = device.received().size();
    for (int seed : {1, 2, 3})
        ASSERT_TRUE(link.encodeAndSend(message(seed)));
    ASSERT_TRUE(test::waitUntil([&] { return device.received().size() == before + 3; }));
    for (int i = 0; i < 3; ++i) {
        const devsim::Received &r = device.received()[before + std::size_t(i)];
        EXPECT_EQ(r.size, payload(i + 1).size()) << "message " << i;
    }

    // In, in rounds: the payloads of the first round are held or let go before the next comes.
    const std::vector<std::vector<int>> rounds = {{11, 12, 13, 14}, {15, 16}, {17}};
    std::vector<std::pair<int, QByteArray>> held;
    for (const auto &round : rounds) {
        got.clear();
        for (int seed : round)
            ASSERT_EQ(device.send(message(seed)), 1);
        ASSERT_TRUE(test::waitUntil([&] { return got.size() == round.size(); }));
        for (std::size_t i = 0; i < round.size(); ++i) {
            ASSERT_TRUE(got[i].message.data);
            EXPECT_TRUE(*got[i].message.data == payload(round[i])) << "seed " << round[i];
            if (i % 2 == 0)
                held.emplace_back(round[i], *got[i].message.data);
        }
    }
    got.clear();
    for (const auto &[seed, bytes] : held)
        EXPECT_TRUE(bytes == payload(seed)) << "held payload of seed " << seed;
}

TEST_F(PeerLink, DisconnectAndReconnectKeepTheEntryAndItsInvolvement) {
    auto &device = addDevice(QStringLiteral("Phone"));
    startLink();
    ASSERT_TRUE(allConnected());
    test::SaidLines said;
    peer::SessionProbe(device.session()).dropLink(link.session()->localId());
    ASSERT_TRUE(test::waitUntil([&] { return said.contains("onPeerDisconnection"); }));
    ASSERT_EQ(peers.list().size(), 1);
    EXPECT_TRUE(peers.list()[0].involved);
    ASSERT_TRUE(test::waitUntil([&] { return said.contains("onPeerConnection"); }));
    EXPECT_TRUE(peers.list()[0].involved);
    EXPECT_FALSE(said.contains("onPeerLoss"));
    EXPECT_TRUE(link.clearScene());
    ASSERT_TRUE(test::waitUntil([&] { return !device.commands().empty(); }));

    // A device that leaves is lost and its entry goes.
    devices.clear();
    ASSERT_TRUE(test::waitUntil([&] { return said.contains("onPeerLoss"); }));
    EXPECT_TRUE(peers.list().empty());
}

TEST_F(PeerLink, MalformedMessagesArePrintedAndDroppedAndTheLinkGoesOn) {
    auto &device = addDevice(QStringLiteral("Phone"));
    startLink();
    ASSERT_TRUE(allConnected());
    ASSERT_TRUE(test::waitUntil([&] { return !got.empty(); }));
    got.clear();
    test::SaidLines said;
    ASSERT_TRUE(device.sendMalformed(devsim::Malformed::NotJson));
    ASSERT_TRUE(device.sendMalformed(devsim::Malformed::BadBase64));
    ASSERT_TRUE(test::waitUntil([&] {
        int n = 0;
        for (const auto &l : said.lines())
            n += l.rfind("Error receiving bonjour message: ", 0) == 0;
        return n == 2;
    }));
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(link.getSnapshot(false));
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 5; }));

    // A frame over the limit ends the connection with one line; the entry stays.
    ASSERT_TRUE(device.sendMalformed(devsim::Malformed::OversizeFrame));
    ASSERT_TRUE(test::waitUntil([&] { return said.contains("onPeerDisconnection"); }));
    EXPECT_TRUE(said.containsText("exceeds the limit"));
    EXPECT_EQ(peers.list().size(), 1);
}

// Snapshots nested 30,000 and 1,000,000 levels deep (which once took the writer's indentation to
// gigabytes and overflowed its stack) are refused with a line each; the link goes on.
TEST_F(PeerLink, DeeplyNestedSnapshotsAreRefusedAndTheLinkGoesOn) {
    auto &device = addDevice(QStringLiteral("Phone"));
    startLink();
    ASSERT_TRUE(allConnected());
    installReceiveDispatcher();
    snapshots.clear();
    test::SaidLines said;
    for (qsizetype levels : {30'000, 1'000'000}) {
        const QByteArray deep = QByteArray(levels, '[') + QByteArray(levels, ']');
        ASSERT_EQ(device.send({QStringLiteral("SNAPSHOT"), QStringLiteral("VAVOZIRI"), deep}), 1);
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return countLines(said, "Error receiving bonjour message: the JSON text is nested more "
                                "than 256 levels deep") == 2;
    }));
    EXPECT_TRUE(snapshots.list().empty());
    EXPECT_FALSE(said.contains("SNAPSHOT added"));

    ASSERT_EQ(device.send({QStringLiteral("SNAPSHOT"), QStringLiteral("VAVOZIRI"),
                           QByteArray(R"({"ok": [[1]]})")}),
              1);
    ASSERT_TRUE(test::waitUntil([&] { return snapshots.list().size() == 1; }));
    EXPECT_EQ(snapshots.list()[0]->json(), "{\n  \"ok\" : [\n    [\n      1\n    ]\n  ]\n}");
    snapshots.clear();
}

TEST_F(PeerLink, AFlashshotThatReachesNoDeviceEndsTheRepeatMode) {
    test::SaidLines said;
    link.setRepeating(true);
    EXPECT_FALSE(link.getSnapshot(true)); // no session at all
    EXPECT_FALSE(link.isRepeating());
    EXPECT_TRUE(said.containsText("Repetitive snapshots stopped"));

    // An involved device whose connection is gone: the send fails with a line.
    auto &device = addDevice(QStringLiteral("Phone"));
    startLink();
    ASSERT_TRUE(allConnected());
    auto id = device.peerId();
    // A link that ends is dialled again at once: neither side may dial while the send is tried.
    peer::SessionProbe(*link.session()).holdDials(true);
    peer::SessionProbe(device.session()).holdDials(true);
    peer::SessionProbe(*link.session()).dropLink(id);
    ASSERT_TRUE(test::waitUntil([&] { return said.contains("onPeerDisconnection"); }));
    link.setRepeating(true);
    said.clear();
    EXPECT_FALSE(link.getSnapshot(true));
    EXPECT_TRUE(said.contains("Error sending bonjour message: Phone is not connected"));
    EXPECT_FALSE(link.isRepeating());
}

TEST_F(PeerLink, RunningActionAndExtensionNodesSendsTheirTextToTheDevice) {
    auto &device = addDevice(QStringLiteral("Phone"));
    auto action = ProjectNode::create(QStringLiteral("walk.json"), NodeType::action);
    auto extension = ProjectNode::create(QStringLiteral("ext.json"), NodeType::ext);
    auto catalog = ProjectNode::create(QStringLiteral("cat.json"), NodeType::catalog);
    action->setJson(QStringLiteral(R"({"items":[],"tasks":[]})"));
    extension->setJson(QStringLiteral(R"([{"type":"service","name":"x"}])"));
    catalog->setJson(QStringLiteral("{}"));

    // Without a connection only the kind decides.
    EXPECT_TRUE(canRun(*action, link, false));
    EXPECT_FALSE(canRun(*action, link, true));
    EXPECT_FALSE(canRun(*catalog, link, false));
    EXPECT_FALSE(canRun(*catalog, link, true));
    EXPECT_TRUE(canRun(*ProjectNode::create(QStringLiteral("c"), NodeType::curation), link, false));

    auto project = Project::create();
    project->setLocalServer(QStringLiteral("http://127.0.0.1:8000/"));
    startLink();
    ASSERT_TRUE(allConnected());
    // Selected once the device is connected: the connection itself sent no URL.
    selected = project;
    EXPECT_TRUE(canRun(*action, link, true));
    EXPECT_FALSE(canRun(*catalog, link, true));

    // Unsaved edits are sent, but the node's text stays what the file holds.
    const QString edited =
        QStringLiteral(R"({"items":[],"tasks":[{"do":"say","text":"hi/there"}]})");
    run(*action, link, edited);
    run(*extension, link);
    ASSERT_TRUE(test::waitUntil([&] { return device.received().size() == 4; }));
    const auto &r = device.received();
    EXPECT_EQ(r[0].text, QStringLiteral("LOCAL SERVER = http://127.0.0.1:8000/"));
    EXPECT_EQ(r[1].type, QStringLiteral("RUN_AR_ACTION"));
    EXPECT_EQ(r[1].view, QStringLiteral("VAVOZIRI"));
    EXPECT_EQ(r[1].text, edited);
    EXPECT_EQ(*action->json(), QStringLiteral(R"({"items":[],"tasks":[]})"));
    EXPECT_EQ(r[3].type, QStringLiteral("INSTALL_EXTENSION"));
    EXPECT_EQ(r[3].text, *extension->json());

    // A catalog with ARlog on: the commands go, no message of its own; no URL when it is empty.
    link.setARlog(true);
    project->setLocalServer(QString());
    run(*catalog, link);
    ASSERT_TRUE(test::waitUntil([&] { return device.received().size() == 6; }));
    test::processEventsUntil(std::chrono::steady_clock::now() + 200ms); // nothing more comes
    EXPECT_EQ(
        device.commands(),
        (std::vector<QString>{QStringLiteral("LOCAL SERVER = http://127.0.0.1:8000/"),
                              QStringLiteral("LOCAL SERVER = http://127.0.0.1:8000/"),
                              QStringLiteral("ENABLE ARLOG"), QStringLiteral("ENABLE ARLOG")}));
    EXPECT_EQ(device.received().size(), 6u);

    // A node without text sends nothing.
    test::SaidLines said;
    run(*ProjectNode::create(QStringLiteral("new.json"), NodeType::action), link);
    EXPECT_TRUE(said.contains("OOPS, no json data"));
    EXPECT_EQ(said.lines().size(), 1u);
}

TEST_F(PeerLink, TheDeviceAnswersBecomeSnapshotsThroughTheDispatcher) {
    addDevice(QStringLiteral("Phone"));
    startLink();
    ASSERT_TRUE(allConnected());
    installReceiveDispatcher();
    snapshots.clear();
    EXPECT_TRUE(link.getSnapshot(true));
    EXPECT_TRUE(link.getDepthshot());
    auto &list = snapshots.list();
    ASSERT_TRUE(test::waitUntil([&] {
        return list.size() == 2 && list[1]->screen().has_value() && list[0]->user.has_value();
    }));
    // No longer the newest, the first snapshot rests until it is held. The scene is read by the
    // model reader and so may come after the messages behind it.
    const SnapshotList::Hold held = snapshots.hold(list[0]);
    ASSERT_TRUE(test::waitUntil([&] { return list[0]->scene() && list[0]->screen(); }));
    const auto &app = list[0];
    EXPECT_EQ(app->type, "App");
    EXPECT_TRUE(app->jsonDictionary().has_value());
    EXPECT_TRUE(app->screen().has_value());
    EXPECT_TRUE(app->scene());
    EXPECT_TRUE(app->map().has_value());
    EXPECT_EQ(list[1]->type, "Depth");
    EXPECT_TRUE(list[1]->depth().has_value());
    snapshots.clear();
}

// A device names itself and chooses its id and message types: all of that reaches the printed
// lines of the link escaped.
TEST_F(PeerLink, WhatDevicesChooseIsPrintedEscaped) {
    auto &evil = addDevice(QStringLiteral("Evil\nonPeerLoss\x1b[2J"), false);
    test::SaidLines said;
    startLink();
    ASSERT_TRUE(allConnected());
    evil.send(VavoziriMessage{QStringLiteral("SNAPSHOT"), QStringLiteral("VAVOZIRI"),
                              devsim::DeviceSimulator::snapshotJson(1)});
    ASSERT_TRUE(test::waitUntil(
        [&] { return said.containsText("dropped a message from Evil\\nonPeerLoss\\x1b[2J"); }));
    peers.involve({evil.peerId()});
    ASSERT_TRUE(peers.accept(evil.peerId()));
    // Accepted now: a message of a type of its own, and one that does not decode.
    installReceiveDispatcher();
    evil.send(VavoziriMessage{QStringLiteral("ODD\r\nSNAPSHOT added"), QStringLiteral("VAVOZIRI"),
                              QByteArray("{}")});
    evil.session().send("\x1b[2J not JSON", {link.session()->localId()});
    ASSERT_TRUE(test::waitUntil([&] {
        return said.containsText("ODD\\r\\nSNAPSHOT added added") &&
               said.containsText("Error receiving bonjour message: ");
    }));
    EXPECT_TRUE(said.containsText("Peer link: Evil\\nonPeerLoss\\x1b[2J is not accepted yet"));
    EXPECT_TRUE(said.containsText("Peer link: accepted Evil\\nonPeerLoss\\x1b[2J"));
    EXPECT_FALSE(said.contains("onPeerLoss"));
    for (const auto &line : said.lines())
        for (unsigned char c : line)
            ASSERT_FALSE(c < 0x20 || c == 0x7f) << line;
    snapshots.clear();
}
