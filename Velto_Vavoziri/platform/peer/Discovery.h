#pragma once
// Discovery: beacons out and in, the known peers they and the sessions show (found, lost), who
// may claim an id, and when to dial a peer (a dial wanted goes to the links, PeerLinks). What the
// links show about a peer comes in through KnownPeers.
//
// Threads: the io thread, except running() and beaconPort() (atomics, any thread) and
// holdDials() (any thread).

// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>

#include "platform/log/OncePerBurst.h"
#include "platform/peer/SessionEvents.h"
#include "platform/peer/SessionParts.h"

#include <array>
#include <atomic>
#include <map>
#include <optional>

namespace vv::peer {

// Dials to one address: a burst of a few (several devices may share a host), then one a second,
// so that made-up beacons cannot make us dial any port they name as fast as they name them.
inline constexpr double kDialBurst = 4;
inline constexpr auto kDialEvery = std::chrono::milliseconds(1000);
// Between two dials of one peer, unless a link that worked has just ended.
inline constexpr auto kRedialPause = std::chrono::milliseconds(3000);

class Discovery final : public KnownPeers {
public:
    Discovery(asio::io_context &io, const LocalPeer &local, SessionEvents &events, PeerLinks &links)
        : local_(local), events_(events), links_(links), socket_(io), beaconTimer_(io) {}

    // Opens the beacon socket and receives beacons on it; on failure says why.
    bool open(QString *error);
    void close();
    // Starts advertising and browsing (again). Gives whether it was running already.
    bool start();
    // Stops advertising (a goodbye beacon) and browsing.
    void stop();
    // Says goodbye and closes the beacon socket; nothing is dialled from now on.
    void shutdown();
    // Reports the peers still found as found again (a session started once more).
    void reportFoundAgain();

    bool running() const { return running_; }
    std::uint16_t beaconPort() const { return boundPort_; }
    // While held, no dial starts: a link that ends stays down unless the peer dials.
    void holdDials(bool held) { dialsHeld_ = held; }
    // Where the peer accepts links, as its beacons say; nothing when they said nothing.
    std::optional<asio::ip::tcp::endpoint> listeningAt(const QString &peerId) const;

    // KnownPeers
    bool helloFrom(const QString &peerId, bool weDialled) override;
    bool mayHaveId(const QString &peerId, const QString &identity) const override;
    void proven(const PeerInfo &info) override;
    PeerInfo squatterEvicted(const QString &peerId) override;
    void dialFailed(const QString &peerId) override;
    void linkEnded(const QString &peerId) override;

private:
    // A known peer, by id, as beacons and sessions show it.
    struct Known {
        PeerInfo info;
        asio::ip::address address;
        std::uint16_t port = 0;
        // The beacon socket of the peer, which hears our beacons even when no target names it.
        asio::ip::udp::endpoint beaconFrom;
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
    };
    struct DialBudget {
        double dials = kDialBurst;
        Clock::time_point at{};
    };

    void receiveBeacons();
    void onBeacon(const Beacon &b, const asio::ip::udp::endpoint &from);
    // A beacon from a peer with a link: the link says it is there.
    void onBeaconOfLinked(Known &k, const Beacon &b, const asio::ip::udp::endpoint &from);
    bool roomForBeaconPeer(const Beacon &b, const asio::ip::udp::endpoint &from);
    void lose(std::map<QString, Known>::iterator it);
    bool mayHaveId(const Known &k, const QString &identity) const;
    bool beaconMayClaim(const Known &k, const QString &identity) const;
    void dropClaim(Known &k);
    bool mayDial(const asio::ip::address &address, Clock::time_point now);
    void maybeDial(const QString &id, Known &k);
    void sendBeacon(bool goodbye, const asio::ip::udp::endpoint *only = nullptr);
    void scheduleBeacons();
    void tick();
    void reportPeersChanged();

    const LocalPeer &local_;
    SessionEvents &events_;
    PeerLinks &links_;

    asio::ip::udp::socket socket_;
    asio::steady_timer beaconTimer_;
    std::array<char, 65536> datagram_{};
    asio::ip::udp::endpoint datagramFrom_;
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> dialsHeld_{false};
    bool shuttingDown_ = false;

    std::map<QString, Known> peers_;
    OncePerBurst beaconRefusals_;
    OncePerBurst claimRefusals_;
    std::map<asio::ip::address, DialBudget> dialBudgets_;
};

} // namespace vv::peer
