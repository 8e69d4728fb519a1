#pragma once
// What a PeerSession is made of, shared by its parts on the session's io thread. The parts live in
// their own files:
// - Connection.{h,cpp}: one TLS connection with a peer and its framing;
// - Discovery.cpp: beacons and the known peers (found, lost, who may claim an id, when to dial);
// - LinkTable.cpp: the links, one live link per peer (admission, hellos, duplicate links and
//   their resolution, messages held back while an older link is read, the end of a link);
// - PeerSession.cpp: the facade with its io thread, the TLS context, binding and shutdown.
//
// Threads: everything below runs on the io thread, except what is marked otherwise (the atomics,
// and `live` under its mutex, read by the facade on the main thread).

// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/log/OncePerBurst.h"
#include "platform/peer/Beacon.h"
#include "platform/peer/PeerSession.h"

#include <QUuid>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace vv::peer {

class Connection;

using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// Dials to one address: a burst of a few (several devices may share a host), then one a second,
// so that made-up beacons cannot make us dial any port they name as fast as they name them.
inline constexpr double kDialBurst = 4;
inline constexpr auto kDialEvery = std::chrono::milliseconds(1000);
// Between two dials of one peer, unless a link that worked has just ended.
inline constexpr auto kRedialPause = std::chrono::milliseconds(3000);

// The end of a refusal line whose like events went unsaid since the last one (OncePerBurst):
// " (3 more refused since the last line)", with `what` the verb, or nothing when none did.
inline std::string unsaidSince(std::size_t unsaid, std::string_view what) {
    if (unsaid == 0)
        return {};
    std::string more = " (" + std::to_string(unsaid) + " more";
    if (!what.empty())
        (more += ' ') += what;
    return more + " since the last line)";
}

struct PeerSession::Impl {
    // The io thread (PeerSession.cpp). Declared first so that it is destroyed last: the sockets
    // below deregister from it.
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    asio::ssl::context ssl{asio::ssl::context::tls};

    SessionConfig config;
    SessionCallbacks callbacks;
    QString localId;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    udp::socket udpSocket{io};          // discovery
    tcp::acceptor acceptor{io};         // link table
    asio::steady_timer beaconTimer{io}; // discovery
    std::array<char, 65536> datagram{};
    udp::endpoint datagramFrom;

    std::atomic<bool> running{false};
    std::atomic<bool> dialsHeld{false}; // no dial starts while set (see SessionProbe)
    std::atomic<std::uint16_t> boundTcp{0}, boundUdp{0};
    bool bound = false;        // io thread: after the first successful start
    bool shuttingDown = false; // io thread

    // ---- Discovery (Discovery.cpp): the known peers, by id, as beacons and sessions show them.
    struct Known {
        PeerInfo info;
        asio::ip::address address;
        std::uint16_t port = 0;
        // The beacon socket of the peer, which hears our beacons even when no target names it.
        udp::endpoint beaconFrom;
        // Since when we wait for the peer's dial (first sight, or the end of the last connection).
        Clock::time_point waitingSince{};
        Clock::time_point lastSeen{}, lastDial{};
        Clock::time_point lastPromptDial{}; // when a closed link was last dialled again at once
        bool found = false;
        bool dialing = false;
        // A goodbye beacon came while the session was up: the peer is lost when it ends.
        bool saidGoodbye = false;
        // A session proved info.identity, which beacons only claim until then. The id stays
        // bound to that certificate while the entry lives (see mayHaveId).
        bool proven = false;
        // The link table's: the established link with the peer.
        std::shared_ptr<Connection> connection;
    };
    std::map<QString, Known> peers;
    OncePerBurst beaconRefusals;
    OncePerBurst claimRefusals;
    struct DialBudget {
        double dials = kDialBurst;
        Clock::time_point at{};
    };
    std::map<asio::ip::address, DialBudget> dialBudgets;

    // ---- The link table (LinkTable.cpp).
    std::set<std::shared_ptr<Connection>> connections; // every open one
    // Closed connections whose received messages still wait for an older link to end.
    std::set<std::shared_ptr<Connection>> holding;
    std::uint64_t retirements = 0; // orders retired duplicate links
    OncePerBurst pendingRefusals;
    OncePerBurst sessionRefusals;
    std::set<QString> accepted; // the identities the user accepted

    // Whether the user accepted the peer with that certificate fingerprint. Io thread.
    bool isAccepted(const QString &identity) const {
        return config.acceptEveryone || (!identity.isEmpty() && accepted.count(identity) > 0);
    }

    // Established connections by peer id, read by send() on the main thread.
    std::mutex liveMutex;
    std::map<QString, std::weak_ptr<Connection>> live;

    explicit Impl(SessionConfig c, SessionCallbacks cb)
        : config(std::move(c)), callbacks(std::move(cb)) {
        localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // Callbacks on their way to the main thread, in order. One hand-off takes all that came
    // meanwhile: a burst of messages wakes the main thread once, not once each. Any thread.
    struct HandOff {
        std::mutex mutex;
        std::deque<std::function<void()>> waiting;
        bool posted = false; // a run() is queued on the main thread
        // Main thread: runs the callbacks that wait (PeerSession.cpp).
        static void run(const std::shared_ptr<HandOff> &self,
                        const std::shared_ptr<std::atomic<bool>> &alive);
    };
    std::shared_ptr<HandOff> handOff = std::make_shared<HandOff>();

    void deliver(std::function<void()> fn) {
        {
            std::lock_guard lock(handOff->mutex);
            handOff->waiting.push_back(std::move(fn));
            if (std::exchange(handOff->posted, true))
                return;
        }
        onMain([h = handOff, a = alive] { HandOff::run(h, a); });
    }
    void deliverPeer(const std::function<void(const PeerInfo &)> &cb, PeerInfo info) {
        if (cb)
            deliver([cb, info] { cb(info); });
    }
    void deliverPeersChanged() {
        if (!callbacks.peersChanged)
            return;
        std::vector<PeerInfo> list;
        for (auto &[id, k] : peers)
            if (k.found)
                list.push_back(k.info);
        deliver([cb = callbacks.peersChanged, list] { cb(list); });
    }

    // Who we are, as beacons and hellos say it (no port).
    Beacon ownBeacon() const {
        Beacon b;
        b.service = config.serviceType;
        b.id = localId;
        b.name = config.displayName;
        b.identity = config.identity->fingerprint();
        b.info = config.discoveryInfo;
        return b;
    }
    // The established connection with that peer, or null. Any thread.
    std::shared_ptr<Connection> liveConnection(const QString &peerId) {
        std::lock_guard lock(liveMutex);
        auto it = live.find(peerId);
        return it == live.end() ? nullptr : it->second.lock();
    }

    // The facade's (PeerSession.cpp).
    bool setUpTls(QString *error);
    bool bind(QString *error);
    void shutdown();

    // Discovery (Discovery.cpp).
    void receiveBeacons();
    void onBeacon(const Beacon &b, const udp::endpoint &from);
    bool roomForBeaconPeer(const Beacon &b, const udp::endpoint &from);
    void lose(std::map<QString, Known>::iterator it);
    bool mayHaveId(const Known &k, const QString &identity) const;
    bool beaconMayClaim(const Known &k, const QString &identity) const;
    void dropClaim(Known &k);
    bool mayDial(const asio::ip::address &address, Clock::time_point now);
    void maybeDial(Known &k);
    void sendBeacon(bool goodbye, const udp::endpoint *only = nullptr);
    void scheduleBeacons();
    void tick();

    // The link table (LinkTable.cpp).
    void accept();
    void admit(const std::shared_ptr<Connection> &c);
    void dial(const QString &peerId, const asio::ip::address &address, std::uint16_t port);
    void onHello(const std::shared_ptr<Connection> &c, const Beacon &hello);
    void makeLive(Known &k, const QString &peerId, const std::shared_ptr<Connection> &c);
    void evictSquatter(Known &k);
    bool roomForSession(const std::shared_ptr<Connection> &c);
    void onGoodbye(const std::shared_ptr<Connection> &c);
    void onData(const std::shared_ptr<Connection> &c, QByteArray data);
    bool mustHold(const Connection &c) const;
    void releaseHeld();
    void onClosed(const std::shared_ptr<Connection> &c);
};

} // namespace vv::peer
