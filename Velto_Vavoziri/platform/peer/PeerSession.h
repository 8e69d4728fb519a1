#pragma once
// Our peer session, in place of the phone platform's peer-to-peer framework:
// - discovery by UDP beacons (JSON, every second) to a multicast group and to configured unicast
//   targets; a peer is found on its first beacon (or session) and lost on a goodbye beacon or
//   after a few seconds of silence while no connection to it is open. Beacons prove nothing:
//   while a session with a peer is open, its presence follows the session (a goodbye counts
//   when the session ends); the peers they name that are not accepted are listed up to a bound,
//   and dials to one address are rate-limited;
// - sessions over TCP with TLS (each side shows its own certificate; the peer's certificate must
//   match the identity its beacons announce), frames of a 4-byte big-endian length, a kind byte
//   and the payload, opened by a hello from each side; every peer found is invited at once (the
//   side with the smaller peer id dials); one connection per pair of peers;
// - reliable sends, in order per peer: when both sides dial at once, the duplicate link is retired
//   without losing or repeating a message (see Connection::retire); a link that breaks may lose
//   the frames under way on it (the ones not begun are reported).
// Callbacks (found, lost, connected, disconnected, received, peers changed) are delivered on the
// main thread in the order the events happened, never from inside a call of this class.
//
// The parts (SessionParts.h): the TLS connection with its framing, discovery, the link table, and
// this facade with its io thread.
//
// Threads: create, start, stop, send and destroy on the main thread. The network work runs on a
// thread of the session's own, "peer-io".

#include "platform/peer/PeerIdentity.h"
#include "platform/peer/PeerInfo.h"

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv {
class KeptBuffers;
}

namespace vv::peer {

class ArrivingFrame;

struct Endpoint {
    std::string address; // numeric IPv4 address
    std::uint16_t port = 0;
};

// "address:port" with a numeric IPv4 address and a port from 1 to 65535; nothing for any other
// text. Any thread.
std::optional<Endpoint> parseEndpoint(const QString &text);

struct SessionConfig {
    QString serviceType = QStringLiteral("Velto-Connect");
    QString displayName;
    QMap<QString, QString> discoveryInfo;
    std::shared_ptr<const PeerIdentity> identity;

    // TCP sessions: where we accept connections (port 0 picks a free one, announced in beacons).
    std::string listenAddress = "0.0.0.0";
    std::uint16_t listenPort = 0;
    // Beacons: where we receive them. With multicast on, the group is joined on this port.
    std::string beaconAddress = "0.0.0.0";
    std::uint16_t beaconPort = 47820;
    bool multicast = true;
    std::string multicastGroup = "239.255.86.86";
    // Beacons also go to each of these (for networks without multicast, and for tests).
    std::vector<Endpoint> unicastTargets;

    std::chrono::milliseconds beaconInterval{1000};
    std::chrono::milliseconds silenceTimeout{5000};
    // From the TCP connection to the peer's hello; a link that takes longer is closed. A
    // handshake on a local network takes milliseconds.
    std::chrono::milliseconds handshakeTimeout{4000};
    // The largest message an accepted peer may send; a device not accepted yet may send small
    // ones only (kMaxStrangerPayload).
    std::uint32_t maxFramePayload = 64u * 1024 * 1024;
    // A frame begun is closed when its bytes stop coming for this long.
    std::chrono::milliseconds frameStallTimeout{10000};
    // Every peer counts as accepted (the simulated device, which accepts every session); else
    // those whose identities setAcceptedIdentities gave.
    bool acceptEveryone = false;
    // Where the links' large buffers (frames read, ciphertext) come from and go back to: shared
    // with whoever codes the messages, the text of one sent serves the next one read. It must
    // outlive the session. Null: the session keeps its own.
    KeptBuffers *buffers = nullptr;
    // Called on the io thread, when a message of at least followFrom bytes begins to arrive, with
    // the bytes as they come (see ArrivingFrame); it must return at once. The message is then
    // received as usual. Null: nobody reads messages before they are complete.
    std::function<void(std::shared_ptr<ArrivingFrame>)> arriving;
    std::size_t followFrom = 1024 * 1024;
};

struct SessionCallbacks {
    std::function<void(const std::vector<PeerInfo> &)> peersChanged;
    std::function<void(const QByteArray &, const PeerInfo &)> received;
    std::function<void(const PeerInfo &)> found;
    std::function<void(const PeerInfo &)> lost;
    std::function<void(const PeerInfo &)> connected;
    std::function<void(const PeerInfo &)> disconnected;
};

class PeerSession {
public:
    // Binds nothing yet; the first start() does. The identity must be set.
    PeerSession(SessionConfig config, SessionCallbacks callbacks);
    // Says goodbye to the peers, closes every connection and joins the network thread. Callbacks
    // not yet delivered are dropped.
    ~PeerSession();
    PeerSession(const PeerSession &) = delete;
    PeerSession &operator=(const PeerSession &) = delete;

    // Starts advertising and browsing; on a session that ran before, reports the peers it still
    // sees as found again. The first call binds the sockets; a binding failure is printed and
    // gives false (a later start tries again).
    bool start();
    // Stops advertising (a goodbye beacon) and browsing. Open connections stay.
    void stop();
    bool isRunning() const;

    // Queues the bytes as one message to each of the peers (by id). Gives the ids it could not
    // queue because no session with them is open. A later transport failure closes that
    // connection with one printed line and a disconnected callback.
    std::vector<QString> send(const QByteArray &bytes, const std::vector<QString> &peerIds);

    // A message of megabytes that goes out while it is still being written (its encoding would
    // otherwise hold up its sending): its length is final from the start, and `ready` says how
    // many of its bytes, from the front, are. The writer raises `ready` (never lowers it) and then
    // calls grew(); it must not touch the bytes through `bytes` itself once sent (writing would
    // detach them), only through a pointer taken before.
    struct GrowingMessage {
        QByteArray bytes;
        std::atomic<std::size_t> ready{0};
    };
    // Like send(); later messages to the same peers go out after this one is complete.
    std::vector<QString> send(std::shared_ptr<const GrowingMessage> message,
                              const std::vector<QString> &peerIds);
    // More of the growing messages sent is ready.
    void grew();

    // The certificate fingerprints of the peers the user accepted. The others may open a session
    // (the user sees them and may accept them) but send small messages only, and take a few
    // places at most.
    void setAcceptedIdentities(const QStringList &identities);

    // Whether a session with that peer is open (sends to it are queued).
    bool isConnected(const QString &peerId) const;

    const QString &localId() const;
    // The bound ports (0 before the first successful start).
    std::uint16_t listenPort() const;
    std::uint16_t beaconPort() const;
    const SessionConfig &config() const;

    struct Impl; // SessionCore.h

private:
    // What misbehaving devices and broken networks do to a link (SessionProbe.h).
    friend class SessionProbe;

    std::unique_ptr<Impl> impl_;
};

} // namespace vv::peer
