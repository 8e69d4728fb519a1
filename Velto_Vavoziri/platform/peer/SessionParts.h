#pragma once
// What the parts of a PeerSession share, and the interfaces through which they talk:
// - Discovery (Discovery.h): beacons and the known peers (found, lost, who may claim an id, when
//   to dial); it asks the link table through PeerLinks;
// - the link table (LinkTable.h): the links, one live link per peer; it tells discovery what the
//   links show through KnownPeers;
// - each Connection (Connection.h) talks to the link table through ConnectionOwner;
// - the session (SessionCore.h) owns the io thread and the parts, and wires them.
//
// Threads: the interfaces are called on the session's io thread.

// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>

#include "platform/peer/Beacon.h"
#include "platform/peer/PeerInfo.h"
#include "platform/peer/PeerSession.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vv::peer {

using Clock = std::chrono::steady_clock;

// This side of every link: the session's settings and its id, chosen when it is made.
struct LocalPeer {
    SessionConfig config;
    QString id;

    // Who we are, as beacons and hellos say it (no port).
    Beacon beacon() const {
        Beacon b;
        b.service = config.serviceType;
        b.id = id;
        b.name = config.displayName;
        b.identity = config.identity->fingerprint();
        b.info = config.discoveryInfo;
        return b;
    }
};

// "what: the system's reason", for a socket that could not be opened or bound.
inline QString socketFailure(const char *what, const asio::error_code &ec) {
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromStdString(ec.message());
}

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

// What discovery asks of the links.
class PeerLinks {
public:
    // Whether the user accepted the peer with that certificate fingerprint.
    virtual bool isAccepted(const QString &identity) const = 0;
    // Whether a link with that peer is the one in use (while it is, the peer's presence follows
    // the link rather than its beacons).
    virtual bool hasLink(const QString &peerId) const = 0;
    // Whether a link from that address, dialled by the peer, is in its handshake, or past it with
    // that certificate and no hello yet: the peer's own dial may be under way.
    virtual bool dialFromUnderWay(const asio::ip::address &from, const QString &identity) const = 0;
    // Where we accept links (0 before we listen), as beacons announce it.
    virtual std::uint16_t listenPort() const = 0;
    // A dial discovery wants.
    virtual void dial(const QString &peerId, const asio::ip::address &address,
                      std::uint16_t port) = 0;

protected:
    ~PeerLinks() = default;
};

// What the links tell discovery about the peers, by peer id.
class KnownPeers {
public:
    // A hello came on a link (one we dialled, or one the peer dialled): gives whether the link may
    // go on. We only dial peers we have heard; one that said goodbye while our dial was under way
    // has left, and the answer of its closing session must not list it again.
    virtual bool helloFrom(const QString &peerId, bool weDialled) = 0;
    // Whether the certificate may hold the id (see Discovery::mayHaveId).
    virtual bool mayHaveId(const QString &peerId, const QString &identity) const = 0;
    // A session proved the peer, as its hello describes it: it is found, if it was not.
    virtual void proven(const PeerInfo &info) = 0;
    // The session of a stranger that held the id of an accepted device ended for the device: the
    // stranger is disconnected and gone. Gives the stranger as it was listed.
    virtual PeerInfo squatterEvicted(const QString &peerId) = 0;
    // Our dial of the peer ended before its hello.
    virtual void dialFailed(const QString &peerId) = 0;
    // The link in use with the peer ended, with no successor.
    virtual void linkEnded(const QString &peerId) = 0;

protected:
    ~KnownPeers() = default;
};

} // namespace vv::peer
