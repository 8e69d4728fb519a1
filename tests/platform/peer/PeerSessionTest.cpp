// The peer session between two endpoints on loopback: discovery by unicast beacons, TLS sessions,
// framing limits, ordering and the thread callbacks run on. Multicast is off throughout.
#include "platform/peer/PeerSession.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/peer/ArrivingFrame.h"
#include "platform/peer/Beacon.h"
#include "platform/peer/Frame.h"
#include "platform/peer/SessionProbe.h"
#include "support/TestSupport.h"

#include "HandMadePeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vv;
using namespace vv::peer;
using namespace std::chrono_literals;

namespace {

// One endpoint and everything its callbacks reported, in order.
struct Side {
    std::shared_ptr<const PeerIdentity> identity = PeerIdentity::createEphemeral();
    std::vector<std::string> events;
    std::vector<QByteArray> messages;
    std::vector<PeerInfo> connectedPeers;
    bool offMainThread = false;
    std::unique_ptr<PeerSession> session;

    // Every peer counts as accepted unless `tweak` says otherwise.
    explicit Side(const QString &name, std::vector<peer::Endpoint> targets = {},
                  std::chrono::milliseconds silence = 5000ms,
                  const std::function<void(SessionConfig &)> &tweak = {}) {
        SessionConfig c;
        c.displayName = name;
        c.identity = identity;
        c.listenAddress = "127.0.0.1";
        c.beaconAddress = "127.0.0.1";
        c.beaconPort = 0;
        c.multicast = false;
        c.unicastTargets = std::move(targets);
        c.beaconInterval = 200ms;
        c.silenceTimeout = silence;
        c.acceptEveryone = true;
        // A handshake slowed down by a loaded machine must not run out of time.
        c.handshakeTimeout = test::hangDeadline;
        if (tweak)
            tweak(c);
        SessionCallbacks cb;
        auto note = [this](const char *what, const PeerInfo &p) {
            offMainThread = offMainThread || !isMainThread();
            events.push_back(std::string(what) + " " + p.name.toStdString());
        };
        cb.found = [note](const PeerInfo &p) { note("found", p); };
        cb.lost = [note](const PeerInfo &p) { note("lost", p); };
        cb.connected = [this, note](const PeerInfo &p) {
            note("connected", p);
            connectedPeers.push_back(p);
        };
        cb.disconnected = [note](const PeerInfo &p) { note("disconnected", p); };
        cb.received = [this](const QByteArray &bytes, const PeerInfo &) {
            offMainThread = offMainThread || !isMainThread();
            messages.push_back(bytes);
        };
        session = std::make_unique<PeerSession>(std::move(c), std::move(cb));
    }

    int count(const std::string &event) const {
        return int(std::count(events.begin(), events.end(), event));
    }
};

peer::Endpoint beaconsOf(const Side &e) {
    return {"127.0.0.1", e.session->beaconPort()};
}

// a knows b's beacon port only; the reply to a's first beacon tells b about a.
std::pair<std::unique_ptr<Side>, std::unique_ptr<Side>> connectedPair() {
    auto b = std::make_unique<Side>("B");
    EXPECT_TRUE(b->session->start());
    auto a = std::make_unique<Side>("A", std::vector<peer::Endpoint>{beaconsOf(*b)});
    EXPECT_TRUE(a->session->start());
    EXPECT_TRUE(test::waitUntil(
        [&] { return a->count("connected B") == 1 && b->count("connected A") == 1; }));
    return {std::move(a), std::move(b)};
}

// TCP connections to a port that never send a byte, from the given loopback addresses (all of
// 127.0.0.0/8 reaches this host). Those the other side closes are opened again, a tenth of a
// second later, as long as the flood lives.
class IdleFlood {
public:
    IdleFlood(std::vector<std::string> from, std::size_t perAddress, std::uint16_t port)
        : from_(std::move(from)), port_(port), fds_(from_.size() * perAddress, -1) {
        thread_ = std::thread([this] {
            while (!stop_) {
                for (std::size_t i = 0; i < fds_.size(); ++i)
                    if (fds_[i] < 0 || closedByPeer(fds_[i])) {
                        if (fds_[i] >= 0)
                            ::close(fds_[i]);
                        fds_[i] = open(from_[i % from_.size()]);
                        ++attempts;
                    }
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~IdleFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    std::atomic<int> attempts{0};

private:
    int open(const std::string &source) const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &a.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static bool closedByPeer(int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
    }

    std::vector<std::string> from_;
    std::uint16_t port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(PeerSession, FindsConnectsAndProvesIdentitiesOverOneSidedUnicastBeacons) {
    auto [a, b] = connectedPair();
    EXPECT_EQ(a->events.front(), "found B");
    EXPECT_EQ(b->events.front(), "found A");
    ASSERT_EQ(a->connectedPeers.size(), 1u);
    EXPECT_EQ(a->connectedPeers[0].identity, b->identity->fingerprint());
    EXPECT_EQ(a->connectedPeers[0].id, b->session->localId());
    EXPECT_TRUE(a->connectedPeers[0].isConnected);
    EXPECT_EQ(b->connectedPeers[0].identity, a->identity->fingerprint());
    // One connection per pair: the beacons of the next three intervals dial no second one.
    test::processEventsUntil(std::chrono::steady_clock::now() + 600ms);
    EXPECT_EQ(a->count("connected B"), 1);
    EXPECT_EQ(a->count("disconnected B"), 0);
    EXPECT_FALSE(a->offMainThread || b->offMainThread);
}

TEST(PeerSession, ItsNetworkThreadIsNamedPeerIo) {
    Side a("A"), b("B");
    auto named = [] {
        auto names = test::threadNames();
        return std::count(names.begin(), names.end(), "peer-io");
    };
    EXPECT_TRUE(test::waitUntil([&] { return named() == 2; })) << named();
}

TEST(PeerSession, DeliversTwoHundredMessagesInOrderOnTheMainThreadBothWays) {
    auto [a, b] = connectedPair();
    const QString toB = b->session->localId(), toA = a->session->localId();
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(a->session->send(QByteArray::number(i), {toB}).empty());
        EXPECT_TRUE(b->session->send(QByteArray::number(1000 + i), {toA}).empty());
    }
    ASSERT_TRUE(
        test::waitUntil([&] { return a->messages.size() == 200 && b->messages.size() == 200; }));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(b->messages[i], QByteArray::number(i));
        EXPECT_EQ(a->messages[i], QByteArray::number(1000 + i));
    }
    EXPECT_FALSE(a->offMainThread || b->offMainThread);
}

TEST(PeerSession, AMessageSentWhileWrittenArrivesWholeAndBeforeLaterOnes) {
    auto [a, b] = connectedPair();
    const QString toB = b->session->localId();
    auto growing = std::make_shared<PeerSession::GrowingMessage>();
    const std::size_t size = 3 * 1024 * 1024 + 5;
    growing->bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    char *text = growing->bytes.data();
    ASSERT_TRUE(a->session->send(growing, {toB}).empty());
    // Sent while the first is not written yet: it must wait for all of it.
    ASSERT_TRUE(a->session->send("after", {toB}).empty());
    QByteArray expected(qsizetype(size), Qt::Uninitialized);
    for (std::size_t from = 0; from < size; from += 700001) {
        const std::size_t to = std::min(size, from + 700001);
        for (std::size_t i = from; i < to; ++i)
            expected[qsizetype(i)] = text[i] = char((i * 13 + i / 4093) % 251);
        growing->ready.store(to, std::memory_order_release);
        a->session->grew();
    }
    ASSERT_TRUE(test::waitUntil([&] { return b->messages.size() == 2; }));
    EXPECT_TRUE(b->messages[0] == expected);
    EXPECT_EQ(b->messages[1], QByteArray("after"));
}

TEST(PeerSession, SendToAnUnknownOrUnconnectedPeerIsReportedBack) {
    auto b = std::make_unique<Side>("B");
    ASSERT_TRUE(b->session->start());
    auto failed = b->session->send("x", {QStringLiteral("nobody")});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], QStringLiteral("nobody"));
}

TEST(PeerSession, MalformedFramesCloseTheLinkWithOneLine) {
    struct Case {
        const char *name;
        QByteArray raw;
        bool thenDrop;
        const char *line;
    };
    auto header = [](std::uint8_t kind, std::uint32_t length) {
        auto h = frameHeader(FrameKind::Data, length);
        h[4] = kind;
        return QByteArray(reinterpret_cast<const char *>(h.data()), 5);
    };
    const Case cases[] = {
        {"oversize", header(2, kMaxFramePayload + 1) + QByteArray(8, 'x'), false,
         "exceeds the limit"},
        {"truncated", header(2, 1000) + QByteArray(10, 'x'), true, "inside a frame"},
        {"unknown kind", header(9, 2) + "{}", false, "unknown frame kind"},
        {"second hello", header(1, 2) + "{}", false, "a second hello"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = connectedPair();
        test::SaidLines said;
        ASSERT_TRUE(SessionProbe(*a->session).sendRaw(b->session->localId(), c.raw));
        if (c.thenDrop) {
            // The link breaks once the part of the frame is in.
            ASSERT_TRUE(test::waitUntil(
                [&] { return SessionProbe(*b->session).readingFrame(a->session->localId()); }));
            SessionProbe(*a->session).dropLink(b->session->localId());
        }
        ASSERT_TRUE(test::waitUntil([&] { return b->count("disconnected A") == 1; }));
        int lines = 0;
        for (const auto &l : said.lines())
            lines += l.find(c.line) != std::string::npos;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(b->messages.empty());
    }
}

TEST(PeerSession, ReconnectsAfterABrokenConnectionAndLosesPeersThatSayGoodbye) {
    auto [a, b] = connectedPair();
    SessionProbe(*a->session).dropLink(b->session->localId());
    ASSERT_TRUE(test::waitUntil([&] { return b->count("disconnected A") == 1; }));
    // Still beaconing: the session is made again, and no peer was lost meanwhile.
    ASSERT_TRUE(test::waitUntil(
        [&] { return b->count("connected A") == 2 && a->count("connected B") == 2; }));
    EXPECT_EQ(b->count("lost A"), 0);
    EXPECT_TRUE(a->session->send("after", {b->session->localId()}).empty());
    ASSERT_TRUE(test::waitUntil([&] { return b->messages.size() == 1; }));

    // Stopping sends a goodbye beacon, but the open connection stays, and while it is up so does
    // the peer. When it ends, the goodbye counts at once.
    a->session->stop();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(a->session->send("still", {b->session->localId()}).empty());
    ASSERT_TRUE(test::waitUntil([&] { return b->messages.size() == 2; }));
    test::processEventsUntil(stopped + 300ms); // more than a beacon interval
    EXPECT_EQ(b->count("lost A"), 0);
    SessionProbe(*a->session).dropLink(b->session->localId());
    ASSERT_TRUE(test::waitUntil([&] { return b->count("lost A") == 1; }));
    EXPECT_EQ(b->count("disconnected A"), 2);
    // Starting again is seen as a new discovery; restart also reports the peers seen before.
    a->session->start();
    ASSERT_TRUE(
        test::waitUntil([&] { return b->count("found A") == 2 && a->count("found B") == 2; }));
}

// A second link while large messages flow both ways: whichever link the two sides keep, every
// message arrives once and in order, and neither side sees the peer disconnect or connect again.
TEST(PeerSession, ADuplicateLinkIsResolvedWithoutLosingOrRepeatingMessages) {
    for (bool smallerDials : {true, false}) {
        SCOPED_TRACE(smallerDials ? "the kept link is the new one" : "the new link is retired");
        auto [a, b] = connectedPair();
        const bool aIsSmaller = a->session->localId() < b->session->localId();
        Side &dialer = aIsSmaller == smallerDials ? *a : *b;
        Side &other = &dialer == a.get() ? *b : *a;
        const QString toOther = other.session->localId(), toDialer = dialer.session->localId();
        int sent = 0;
        auto sendSome = [&](int count, int size) {
            for (int i = 0; i < count; ++i, ++sent) {
                const QByteArray m = QByteArray::number(sent) + ':' + QByteArray(size, 'x');
                EXPECT_TRUE(dialer.session->send(m, {toOther}).empty());
                EXPECT_TRUE(other.session->send(m, {toDialer}).empty());
            }
        };
        // Megabytes queued when the second link opens: frames not begun, one under way.
        sendSome(8, 1024 * 1024);
        SessionProbe(*dialer.session).dialAgain(toOther);
        // Messages go out before, while and after the second link is open, until it is resolved.
        bool sawTwo = false, resolved = false;
        const auto until = std::chrono::steady_clock::now() + test::hangDeadline;
        while (!resolved && std::chrono::steady_clock::now() < until) {
            sendSome(4, 16 * 1024);
            // The sends keep pace with what arrives, so the queues stay a few frames long.
            ASSERT_TRUE(test::waitUntil([&] {
                return int(dialer.messages.size()) + 12 >= sent &&
                       int(other.messages.size()) + 12 >= sent;
            }));
            std::size_t d = SessionProbe(*dialer.session).openLinks();
            sawTwo = sawTwo || d == 2;
            resolved = sawTwo && d == 1 && SessionProbe(*other.session).openLinks() == 1;
        }
        EXPECT_TRUE(sawTwo);
        EXPECT_TRUE(resolved);
        sendSome(4, 16 * 1024);
        // A last message over the one link left: whatever came twice came before it.
        EXPECT_TRUE(dialer.session->send("end", {toOther}).empty());
        EXPECT_TRUE(other.session->send("end", {toDialer}).empty());
        EXPECT_TRUE(test::waitUntil([&] {
            return !dialer.messages.empty() && dialer.messages.back() == "end" &&
                   !other.messages.empty() && other.messages.back() == "end";
        }));
        for (Side *s : {&dialer, &other}) {
            ASSERT_EQ(int(s->messages.size()), sent + 1);
            for (int i = 0; i < sent; ++i)
                ASSERT_TRUE(s->messages[i].startsWith(QByteArray::number(i) + ':')) << i;
        }
        EXPECT_EQ(a->count("disconnected B") + b->count("disconnected A"), 0);
        EXPECT_EQ(a->count("connected B") + b->count("connected A"), 2);
    }
}

TEST(PeerSession, APeerThatGoesSilentIsLost) {
    auto b = std::make_unique<Side>("B", std::vector<peer::Endpoint>{}, 800ms);
    ASSERT_TRUE(b->session->start());
    {
        Side a("A", {beaconsOf(*b)});
        ASSERT_TRUE(a.session->start());
        ASSERT_TRUE(test::waitUntil([&] { return b->count("connected A") == 1; }));
    } // a vanishes: goodbye frames, then silence
    const auto vanished = std::chrono::steady_clock::now();
    // The goodbye beacon and the link's end come by different ways, in either order.
    ASSERT_TRUE(test::waitUntil(
        [&] { return b->count("lost A") == 1 && b->count("disconnected A") == 1; }));
    // Past the silence timeout too: the silence loses no peer a second time.
    test::processEventsUntil(vanished + 1000ms);
    EXPECT_EQ(b->count("lost A"), 1);
    EXPECT_EQ(b->count("disconnected A"), 1);
}

// Connections that never say hello hold slots until the handshake wait ends, and an attacker
// opens them again as fast as they are closed. Here the wait outlasts the case, so the slots are
// never given back (the harder case for the device, and one a loaded machine cannot change):
// however many the attacker holds, from one address or from many, a device still gets in, and the
// refusals make one line.
TEST(PeerSession, IdleConnectionsDoNotLockADeviceOut) {
    struct Case {
        const char *name;
        std::vector<std::string> from;
        std::size_t perAddress;
    };
    std::vector<std::string> many;
    for (int i = 2; i < 22; ++i)
        many.push_back("127.0.1." + std::to_string(i));
    const Case cases[] = {
        {"forty from one address", {"127.0.0.2"}, 40},
        {"four from each of twenty addresses", many, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Side app("App");
        ASSERT_TRUE(app.session->start());
        SessionProbe(*app.session).holdDials(true); // only the device's dial can open the link
        test::SaidLines said;
        IdleFlood flood(c.from, c.perAddress, app.session->listenPort());
        ASSERT_TRUE(test::waitUntil([&] { return flood.attempts >= 80; }));
        Side device("Device", {beaconsOf(app)});
        ASSERT_TRUE(device.session->start());
        EXPECT_TRUE(test::waitUntil([&] { return app.count("connected Device") == 1; }));
        int refusals = 0;
        for (const auto &l : said.lines())
            refusals += l.find("Peer link: refused connections from 127.0.") == 0;
        EXPECT_EQ(refusals, 1);
    }
}

namespace {

QByteArray rawHeader(FrameKind kind, std::uint32_t length) {
    auto h = frameHeader(kind, length);
    return QByteArray(reinterpret_cast<const char *>(h.data()), qsizetype(h.size()));
}

int linesWith(const test::SaidLines &said, const std::string &part) {
    int n = 0;
    for (const auto &l : said.lines())
        n += l.find(part) != std::string::npos;
    return n;
}

} // namespace

// A frame whose bytes stop coming is closed after the stall time; a link with no frame under way
// stays open however long it is quiet.
TEST(PeerSession, AStalledFrameClosesTheLink) {
    struct Case {
        const char *name;
        QByteArray raw;
        bool closes;
    };
    const Case cases[] = {
        {"part of a payload", rawHeader(FrameKind::Data, 1000) + QByteArray(10, 'x'), true},
        {"part of a header", rawHeader(FrameKind::Data, 1000).left(3), true},
        {"a whole frame, then nothing", rawHeader(FrameKind::Data, 2) + "ok", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto b =
            std::make_unique<Side>("B", std::vector<peer::Endpoint>{}, 5000ms,
                                   [](SessionConfig &config) { config.frameStallTimeout = 500ms; });
        ASSERT_TRUE(b->session->start());
        Side a("A", {beaconsOf(*b)});
        ASSERT_TRUE(a.session->start());
        ASSERT_TRUE(test::waitUntil(
            [&] { return a.count("connected B") == 1 && b->count("connected A") == 1; }));
        test::SaidLines said;
        ASSERT_TRUE(SessionProbe(*a.session).sendRaw(b->session->localId(), c.raw));
        if (c.closes) {
            ASSERT_TRUE(test::waitUntil([&] { return b->count("disconnected A") == 1; }));
            EXPECT_EQ(linesWith(said, "Peer link: closed the link to A: a frame stalled"), 1);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return b->messages.size() == 1; }));
            const auto arrived = std::chrono::steady_clock::now();
            test::processEventsUntil(arrived + 1500ms); // three stall times
            EXPECT_EQ(b->count("disconnected A"), 0);
            EXPECT_EQ(b->messages.size(), 1u);
        }
    }
}

TEST(PeerSession, ALargeMessageIsFollowedAsItArrivesAndAbandonedWhereItsLinkBreaks) {
    std::mutex mutex;
    std::vector<std::shared_ptr<ArrivingFrame>> followed;
    bool onMain = false;
    auto b = std::make_unique<Side>("B", std::vector<peer::Endpoint>{}, 5000ms,
                                    [&](SessionConfig &config) {
                                        config.frameStallTimeout = 500ms;
                                        config.arriving = [&](std::shared_ptr<ArrivingFrame> f) {
                                            std::lock_guard lock(mutex);
                                            onMain = onMain || isMainThread();
                                            followed.push_back(std::move(f));
                                        };
                                    });
    ASSERT_TRUE(b->session->start());
    Side a("A", {beaconsOf(*b)});
    ASSERT_TRUE(a.session->start());
    ASSERT_TRUE(test::waitUntil(
        [&] { return a.count("connected B") == 1 && b->count("connected A") == 1; }));
    const QString toB = b->session->localId();
    QByteArray large(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 13 + i / 4093) % 251);
    ASSERT_TRUE(a.session->send(large, {toB}).empty());
    ASSERT_TRUE(a.session->send("small", {toB}).empty());
    ASSERT_TRUE(test::waitUntil([&] { return b->messages.size() == 2; }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(followed.size(), 1u); // the small one is not
        EXPECT_FALSE(onMain);
        EXPECT_EQ(followed[0]->data(), b->messages[0].constData());
        EXPECT_EQ(followed[0]->arrived(), std::size_t(large.size()));
        EXPECT_FALSE(followed[0]->abandoned());
        EXPECT_TRUE(b->messages[0] == large);
    }
    // Its bytes stop coming: once the link is closed, whoever follows it stops waiting.
    ASSERT_TRUE(
        SessionProbe(*a.session)
            .sendRaw(toB, rawHeader(FrameKind::Data, 2 * 1024 * 1024) + QByteArray(100000, 'x')));
    ASSERT_TRUE(test::waitUntil([&] { return b->count("disconnected A") == 1; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_TRUE(followed[1]->abandoned());
    EXPECT_EQ(followed[1]->waitFor(followed[1]->size()), followed[1]->arrived());
    EXPECT_LT(followed[1]->arrived(), followed[1]->size());
}

// A device the user has not accepted may send its status, not a message that would make us hold
// megabytes: the frame is refused on its header. Once accepted, large messages come through.
TEST(PeerSession, ALargeFrameFromAStrangerIsRefusedOnItsHeader) {
    auto app = std::make_unique<Side>("App", std::vector<peer::Endpoint>{}, 5000ms,
                                      [](SessionConfig &c) { c.acceptEveryone = false; });
    ASSERT_TRUE(app->session->start());
    Side device("Device", {beaconsOf(*app)});
    ASSERT_TRUE(device.session->start());
    // The device sends: its own side of the link must be up too, not only the app's.
    ASSERT_TRUE(test::waitUntil(
        [&] { return app->count("connected Device") == 1 && device.count("connected App") == 1; }));
    const QString toApp = app->session->localId();

    // A status message is small: it arrives.
    ASSERT_TRUE(device.session->send(QByteArray(2000, 's'), {toApp}).empty());
    ASSERT_TRUE(test::waitUntil([&] { return app->messages.size() == 1; }));

    // A header announcing 64 MiB, and a few bytes of it: the link closes at once.
    test::SaidLines said;
    ASSERT_TRUE(
        SessionProbe(*device.session)
            .sendRaw(toApp, rawHeader(FrameKind::Data, kMaxFramePayload) + QByteArray(100, 'x')));
    ASSERT_TRUE(test::waitUntil([&] { return app->count("disconnected Device") == 1; }));
    EXPECT_EQ(linesWith(said, "a frame of 67108864 bytes exceeds the limit of 16384 bytes for a "
                              "device not accepted yet"),
              1);

    // The user accepts the device: a megabyte arrives whole.
    app->session->setAcceptedIdentities({device.identity->fingerprint()});
    ASSERT_TRUE(test::waitUntil(
        [&] { return app->count("connected Device") == 2 && device.count("connected App") == 2; }));
    const QByteArray large(1024 * 1024, 'L');
    ASSERT_TRUE(device.session->send(large, {toApp}).empty());
    ASSERT_TRUE(test::waitUntil([&] { return app->messages.size() == 2; }));
    EXPECT_EQ(app->messages[1], large);
}

// Strangers take a few sessions at most; an accepted device still gets one.
TEST(PeerSession, StrangersTakeAFewSessionsAndLeaveRoomForAcceptedDevices) {
    auto app = std::make_unique<Side>("App", std::vector<peer::Endpoint>{}, 5000ms,
                                      [](SessionConfig &c) { c.acceptEveryone = false; });
    ASSERT_TRUE(app->session->start());
    test::SaidLines said;
    std::vector<std::unique_ptr<Side>> strangers;
    for (int i = 0; i < 10; ++i) {
        strangers.push_back(std::make_unique<Side>(QStringLiteral("Stranger %1").arg(i),
                                                   std::vector<peer::Endpoint>{beaconsOf(*app)}));
        ASSERT_TRUE(strangers.back()->session->start());
    }
    auto connectedStrangers = [&] {
        int n = 0;
        for (const auto &s : strangers)
            n += app->session->isConnected(s->session->localId());
        return n;
    };
    ASSERT_TRUE(test::waitUntil([&] { return connectedStrangers() == 8; }));
    ASSERT_TRUE(test::waitUntil([&] { return said.containsText("Peer link: refused a session"); }));
    EXPECT_EQ(linesWith(said, "Peer link: refused a session"), 1);

    Side device("Device", {beaconsOf(*app)});
    app->session->setAcceptedIdentities({device.identity->fingerprint()});
    ASSERT_TRUE(device.session->start());
    EXPECT_TRUE(test::waitUntil([&] { return app->count("connected Device") == 1; }));
    EXPECT_EQ(connectedStrangers(), 8);
}

namespace {

// Beacons anyone on the network can send, in any peer's name.
struct BeaconForger {
    QUdpSocket socket;
    void send(std::uint16_t port, const QString &id, const QString &name, const QString &identity,
              std::uint16_t tcpPort, bool goodbye) {
        Beacon b;
        b.service = QStringLiteral("Velto-Connect");
        b.id = id;
        b.name = name;
        b.identity = identity;
        b.port = tcpPort;
        b.goodbye = goodbye;
        const std::string bytes = encodeBeacon(b);
        socket.writeDatagram(bytes.data(), qint64(bytes.size()), QHostAddress::LocalHost, port);
    }
};

int eventsStartingWith(const Side &s, const std::string &prefix) {
    return int(std::count_if(s.events.begin(), s.events.end(),
                             [&](const std::string &e) { return e.rfind(prefix, 0) == 0; }));
}

} // namespace

// A goodbye in the name of a connected peer: the session says the peer is there, so it stays
// listed and its messages keep coming.
TEST(PeerSession, AGoodbyeInTheNameOfAConnectedPeerDoesNotDropIt) {
    auto [a, b] = connectedPair();
    BeaconForger forger;
    forger.send(b->session->beaconPort(), a->session->localId(), QStringLiteral("A"),
                a->identity->fingerprint(), a->session->listenPort(), true);
    EXPECT_TRUE(a->session->send("after the goodbye", {b->session->localId()}).empty());
    const auto forged = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitUntil([&] { return b->messages.size() == 1; }));
    test::processEventsUntil(forged + 500ms); // the goodbye has long been read
    EXPECT_EQ(b->count("lost A"), 0);
    EXPECT_TRUE(b->session->isConnected(a->session->localId()));
}

// Hundreds of made-up beacons, each naming a port: a few of the devices are listed, and the
// port is dialled a few times, then once a second, not once per beacon.
TEST(PeerSession, MadeUpBeaconsListAFewGhostsAndAreDialledSlowly) {
    Side app("App", {}, 5000ms, [](SessionConfig &c) { c.acceptEveryone = false; });
    const QString accepted = PeerIdentity::createEphemeral()->fingerprint();
    app.session->setAcceptedIdentities({accepted});
    ASSERT_TRUE(app.session->start());
    QTcpServer lure;
    ASSERT_TRUE(lure.listen(QHostAddress::LocalHost));
    int dials = 0;
    QObject::connect(&lure, &QTcpServer::newConnection, [&] {
        while (auto *s = lure.nextPendingConnection()) {
            ++dials;
            s->abort();
            s->deleteLater();
        }
    });
    test::SaidLines said;
    BeaconForger forger;
    const auto firstBeacon = std::chrono::steady_clock::now();
    // Ghosts that claim the certificate of an accepted device, then ghosts of strangers. Their
    // ids come after every UUID: the app is the side that dials them, at once. (A burst this
    // large overflows the receiving socket's buffer: many of the ghosts never arrive.)
    for (int i = 0; i < 20; ++i)
        forger.send(app.session->beaconPort(), QStringLiteral("zz-claim-%1").arg(i),
                    QStringLiteral("Claim %1").arg(i), accepted, lure.serverPort(), false);
    for (int i = 0; i < 300; ++i)
        forger.send(app.session->beaconPort(), QStringLiteral("zz-ghost-%1").arg(i),
                    QStringLiteral("Ghost %1").arg(i),
                    QString::fromLatin1(QByteArray::number(i).toHex()), lure.serverPort(), false);
    ASSERT_TRUE(test::waitUntil([&] {
        return eventsStartingWith(app, "found Ghost") == 16 &&
               eventsStartingWith(app, "found Claim") == 2 && dials >= 4;
    }));
    test::processEventsUntil(std::chrono::steady_clock::now() + 2000ms); // no more come
    EXPECT_EQ(eventsStartingWith(app, "found Ghost"), 16);
    EXPECT_EQ(eventsStartingWith(app, "found Claim"), 2);
    // A burst of four, then one a second (and one for a second begun).
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - firstBeacon)
                             .count();
    EXPECT_LE(dials, 4 + seconds + 1);
    EXPECT_EQ(linesWith(said, "Peer link: ignored beacons from 127.0.0.1 naming new devices"), 1);
}

// A stranger takes the id of an accepted device before the device comes, by a session or by
// beacons that go on claiming it: the device's certificate wins. After that the id is the
// device's, and a stranger that claims it again is refused.
TEST(PeerSession, AStrangerThatTakesTheIdOfAnAcceptedDeviceDoesNotLockItOut) {
    for (bool bySession : {true, false}) {
        SCOPED_TRACE(bySession ? "a session" : "beacons");
        Side app("App", {}, 5000ms, [](SessionConfig &c) { c.acceptEveryone = false; });
        ASSERT_TRUE(app.session->start());
        Side device("Device", {beaconsOf(app)});
        app.session->setAcceptedIdentities({device.identity->fingerprint()});
        const QString id = device.session->localId(); // chosen before the device starts
        const auto stranger = PeerIdentity::createEphemeral();
        Beacon claim;
        claim.service = QStringLiteral("Velto-Connect");
        claim.id = id;
        claim.name = QStringLiteral("Squatter");
        claim.identity = stranger->fingerprint();

        test::HandMadePeer squatter(stranger);
        BeaconForger forger;
        QTimer again;
        if (bySession) {
            ASSERT_TRUE(squatter.connect(app.session->listenPort()));
            ASSERT_TRUE(squatter.sendHello(claim));
            ASSERT_TRUE(test::waitUntil([&] { return app.count("connected Squatter") == 1; }));
        } else {
            auto send = [&] {
                forger.send(app.session->beaconPort(), id, claim.name, claim.identity, 9, false);
            };
            QObject::connect(&again, &QTimer::timeout, send);
            again.start(20);
            send();
            ASSERT_TRUE(test::waitUntil([&] { return app.count("found Squatter") == 1; }));
        }
        ASSERT_TRUE(device.session->start());
        ASSERT_TRUE(test::waitUntil([&] { return app.count("connected Device") == 1; }));
        EXPECT_TRUE(app.session->isConnected(id));
        EXPECT_EQ(app.connectedPeers.back().identity, device.identity->fingerprint());
        if (bySession) {
            EXPECT_EQ(app.count("disconnected Squatter"), 1);
        }
        EXPECT_EQ(app.count("lost Squatter"), 1);

        test::SaidLines said;
        test::HandMadePeer late(stranger);
        ASSERT_TRUE(late.connect(app.session->listenPort()));
        ASSERT_TRUE(late.sendHello(claim));
        ASSERT_TRUE(test::waitUntil(
            [&] { return said.containsText("refused a second peer that calls itself Squatter"); }));
        EXPECT_TRUE(app.session->isConnected(id));
        EXPECT_EQ(app.count("disconnected Device"), 0);
        EXPECT_EQ(app.count("connected Squatter"), bySession ? 1 : 0);
    }
}

namespace {

// A line with a control character (C0, DEL or C1) in it, or nothing.
std::optional<std::string> lineWithControls(const test::SaidLines &said) {
    for (const auto &l : said.lines()) {
        const QString text = QString::fromStdString(l);
        for (QChar ch : text)
            if (ch.unicode() < 0x20 || (ch.unicode() >= 0x7f && ch.unicode() < 0xa0))
                return l;
    }
    return std::nullopt;
}

} // namespace

// A peer names itself: the name reaches the printed lines escaped, so it cannot end a line early,
// forge the next one or send the terminal commands.
TEST(PeerSession, TheNamesPeersGiveThemselvesArePrintedEscaped) {
    const QString evil = QStringLiteral("Evil\nPeer link: forged\x1b[2J\u0085");
    Side b("B");
    ASSERT_TRUE(b.session->start());
    Side a(evil, {beaconsOf(b)});
    ASSERT_TRUE(a.session->start());
    // A sends: its own side of the link must be up too, not only B's.
    ASSERT_TRUE(test::waitUntil(
        [&] { return b.connectedPeers.size() == 1 && a.connectedPeers.size() == 1; }));
    test::SaidLines said;
    auto bad = rawHeader(FrameKind::Data, 2) + "{}";
    bad[4] = 9;
    ASSERT_TRUE(SessionProbe(*a.session).sendRaw(b.session->localId(), bad));
    ASSERT_TRUE(test::waitUntil([&] { return linesWith(said, "unknown frame kind 9") == 1; }));
    EXPECT_EQ(linesWith(said, "closed the link to Evil\\nPeer link: forged\\x1b[2J\\u0085: "), 1);
    peer::PeerInfo info = b.connectedPeers[0];
    const QString described = describe(info);
    EXPECT_TRUE(described.contains(QStringLiteral("Evil\\nPeer link"))) << described.toStdString();
    EXPECT_EQ(lineWithControls(said), std::nullopt);
    for (QChar ch : described)
        EXPECT_GE(ch.unicode(), 0x20);
}
