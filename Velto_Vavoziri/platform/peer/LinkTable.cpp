// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/log/Say.h"
#include "platform/peer/Connection.h"
#include "platform/peer/SessionCore.h"

#include <algorithm>
#include <string>
#include <vector>

// The link table: connections admitted and dialled, their hellos, one live link per peer (the
// duplicate of two links retired, the link of a stranger that holds an accepted device's id
// evicted), messages held back while an older link with the peer is still read, and what the
// end of a link means for its peer.
namespace vv::peer {

namespace {

// Connections that came in and have not said their hello yet. Each source address gets a few
// (a device dials one at a time, two when both sides dial at once), so that idle connections from
// one address cannot take the slots of the others; the whole is bounded too, and when it is full a
// newcomer from an address with fewer takes the oldest slot of the address with the most.
constexpr std::size_t kMaxPendingPerAddress = 4;
constexpr std::size_t kMaxPendingConnections = 64;
// Sessions (links past their hello, one per peer): a device the user has not accepted yet gets one
// of a few, so that strangers cannot take the places of accepted devices.
constexpr std::size_t kMaxSessions = 32;
constexpr std::size_t kMaxStrangerSessions = 8;

} // namespace

void PeerSession::Impl::accept() {
    auto c = std::make_shared<Connection>(*this, io, false, QString());
    acceptor.async_accept(c->socket(), [this, c](const asio::error_code &ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!ec)
            admit(c);
        accept();
    });
}

void PeerSession::Impl::admit(const std::shared_ptr<Connection> &c) {
    const auto from = c->remoteAddress();
    std::map<asio::ip::address, std::vector<std::shared_ptr<Connection>>> pending;
    std::size_t total = 0;
    for (const auto &x : connections)
        if (!x->outgoing() && !x->established() && !x->closed()) {
            pending[x->remoteAddress()].push_back(x);
            ++total;
        }
    const std::size_t mine = pending.count(from) ? pending[from].size() : 0;
    std::shared_ptr<Connection> evicted;
    bool refuse = mine >= kMaxPendingPerAddress;
    if (!refuse && total >= kMaxPendingConnections) {
        auto busiest = std::max_element(pending.begin(), pending.end(), [](auto &a, auto &b) {
            return a.second.size() < b.second.size();
        });
        if (busiest->second.size() > mine + 1)
            evicted = *std::min_element(
                busiest->second.begin(), busiest->second.end(),
                [](const auto &a, const auto &b) { return a->since() < b->since(); });
        else
            refuse = true;
    }
    if (refuse || evicted) {
        if (auto unsaid = pendingRefusals.note()) {
            const std::string address =
                refuse ? from.to_string() : evicted->remoteAddress().to_string();
            say("Peer link: refused connections from " + address +
                ": too many from there have not said hello yet" + unsaidSince(*unsaid, "refused"));
        }
    }
    if (refuse) {
        asio::error_code ignored;
        c->socket().close(ignored);
        return;
    }
    if (evicted)
        evicted->close(QString(), true);
    connections.insert(c);
    c->acceptIncoming();
}
void PeerSession::Impl::dial(const QString &peerId, const asio::ip::address &address,
                             std::uint16_t port) {
    auto c = std::make_shared<Connection>(*this, io, true, peerId);
    connections.insert(c);
    c->dial(tcp::endpoint(address, port));
}

void PeerSession::Impl::onHello(const std::shared_ptr<Connection> &c, const Beacon &hello) {
    if (hello.id == localId)
        return c->close(QString(), true);
    auto now = Clock::now();
    Known &k = peers[hello.id];
    if (c->outgoing())
        k.dialing = false;
    // We only dial peers we have heard; one that said goodbye while our dial was under way has
    // left, and the answer of its closing session must not list it again.
    if (c->outgoing() && !k.found)
        return c->close(QString(), true);
    if (k.connection && k.connection->remote().identity != c->remote().identity) {
        if (!mayHaveId(k, c->remote().identity))
            return c->close(QStringLiteral("Peer link: refused a second peer that calls itself %1")
                                .arg(printable(hello.name)),
                            false);
        evictSquatter(k);
    }
    if (k.connection) {
        // Both sides keep the connection dialled by the peer with the smaller id (the newer one
        // when both are).
        // A link already retired (on the peer's goodbye) gives way in any case.
        bool newWins = k.connection->retired() || c->outgoing() == (localId < hello.id);
        if (!newWins) {
            c->retire(k.connection);
            return releaseHeld();
        }
        auto old = k.connection;
        makeLive(k, hello.id, c);
        old->retire(c);
        return releaseHeld();
    }
    if (!roomForSession(c))
        return c->close(QString(), true);
    if (!mayHaveId(k, c->remote().identity))
        return c->close(QStringLiteral("Peer link: refused %1: its id belongs to another "
                                       "certificate")
                            .arg(printable(hello.name)),
                        false);
    if (k.info.identity != c->remote().identity)
        dropClaim(k);
    k.info = c->remote();
    k.proven = true;
    k.lastSeen = now;
    k.saidGoodbye = false;
    makeLive(k, hello.id, c);
    if (!k.found && running) {
        k.found = true;
        k.waitingSince = now;
        deliverPeer(callbacks.found, k.info);
        deliverPeersChanged();
    }
    deliverPeer(callbacks.connected, k.info);
    releaseHeld();
}

// The link with the peer from now on, the one send() uses.
void PeerSession::Impl::makeLive(Known &k, const QString &peerId,
                                 const std::shared_ptr<Connection> &c) {
    k.connection = c;
    c->markEstablished();
    std::lock_guard lock(liveMutex);
    live[peerId] = c;
}

// The session of a stranger that holds an id an accepted device has just proved: it ends, and the
// peer it claimed to be is gone (the device is found in its place).
void PeerSession::Impl::evictSquatter(Known &k) {
    auto old = std::move(k.connection);
    {
        std::lock_guard lock(liveMutex);
        live.erase(k.info.id);
    }
    k.info.isConnected = false;
    deliverPeer(callbacks.disconnected, k.info);
    dropClaim(k);
    old->close(QStringLiteral("Peer link: closed the link to %1: an accepted device proved the id "
                              "it claimed")
                   .arg(printable(k.info.name)),
               true);
}

bool PeerSession::Impl::roomForSession(const std::shared_ptr<Connection> &c) {
    std::size_t sessions = 0, strangers = 0;
    for (const auto &[id, k] : peers)
        if (k.connection) {
            ++sessions;
            strangers += k.connection->accepted() ? 0 : 1;
        }
    const bool accepted = c->accepted();
    if (sessions < kMaxSessions && (accepted || strangers < kMaxStrangerSessions))
        return true;
    if (auto unsaid = sessionRefusals.note())
        say(QStringLiteral("Peer link: refused a session with %1: %2 sessions are open%3")
                .arg(printable(c->remote().name),
                     accepted ? QStringLiteral("%1").arg(sessions)
                              : QStringLiteral("%1 with devices not accepted yet").arg(strangers),
                     QString::fromStdString(unsaidSince(*unsaid, "refused"))));
    return false;
}

namespace {

// Whether x is another link with the peer of c, or may be one: it proved the same certificate,
// and its hello named the same peer or has not come yet.
bool otherLinkWithPeerOf(const Connection &x, const Connection &c) {
    return &x != &c && x.handshaken() && x.verifiedIdentity() == c.verifiedIdentity() &&
           (x.remote().id.isEmpty() || x.remote().id == c.remote().id);
}

} // namespace

void PeerSession::Impl::onGoodbye(const std::shared_ptr<Connection> &c) {
    if (c->retired()) {
        c->endReading();
        return releaseHeld();
    }
    // A goodbye on the link in use while a second link with the same peer is open: the peer keeps
    // that one (it retires this link after finishing its last frame here), so we move over too
    // rather than report the peer gone.
    auto it = peers.find(c->remote().id);
    if (it != peers.end() && it->second.connection == c) {
        for (const auto &x : connections) {
            if (x->closed() || x->retired() || !otherLinkWithPeerOf(*x, *c))
                continue;
            c->retire(x);
            c->endReading();
            return releaseHeld();
        }
    }
    c->close(QString(), false);
}

// A peer writes on a retired link before it writes on the link it keeps; so a message on the
// kept link waits while an older link with that peer may still bring messages. A link whose hello
// has not come yet counts as older: the peer may have used it while we did not know it yet.
bool PeerSession::Impl::mustHold(const Connection &c) const {
    if (!c.held().empty())
        return true;
    for (const auto &x : connections) {
        if (x->readEnded() || !otherLinkWithPeerOf(*x, c))
            continue;
        if (!x->established() || x->retireOrder() < c.retireOrder())
            return true;
    }
    return false;
}

void PeerSession::Impl::onData(const std::shared_ptr<Connection> &c, QByteArray data) {
    if (mustHold(*c))
        c->held().push_back(std::move(data));
    else if (callbacks.received)
        deliver([cb = callbacks.received, data = std::move(data), info = c->remote()] {
            cb(data, info);
        });
}

void PeerSession::Impl::releaseHeld() {
    std::vector<std::shared_ptr<Connection>> waiting;
    for (const auto &set : {&connections, &holding})
        for (const auto &x : *set)
            if (!x->held().empty())
                waiting.push_back(x);
    // Older links first: releasing one may free the next.
    std::sort(waiting.begin(), waiting.end(),
              [](const auto &a, const auto &b) { return a->retireOrder() < b->retireOrder(); });
    for (const auto &x : waiting) {
        auto held = std::move(x->held());
        x->held().clear();
        if (mustHold(*x)) {
            x->held() = std::move(held);
            continue;
        }
        if (callbacks.received)
            for (auto &data : held)
                deliver([cb = callbacks.received, data = std::move(data), info = x->remote()] {
                    cb(data, info);
                });
        holding.erase(x);
    }
}

void PeerSession::Impl::onClosed(const std::shared_ptr<Connection> &c) {
    connections.erase(c);
    if (!c->held().empty())
        holding.insert(c);
    releaseHeld();
    if (shuttingDown && connections.empty())
        io.stop();
    const QString &id = c->established() ? c->remote().id : c->expectedId();
    auto it = peers.find(id);
    if (it != peers.end() && c->outgoing() && !c->established())
        it->second.dialing = false;
    // A link retired on the peer's goodbye stays the entry's link until its successor's hello;
    // when the successor fails first, the peer is gone.
    for (auto &[peerId, known] : peers)
        if (known.connection && known.connection != c && known.connection->closed() &&
            known.connection->successor() == c)
            return onClosed(std::shared_ptr<Connection>(known.connection));
    if (it == peers.end())
        return;
    Known &k = it->second;
    if (k.connection != c)
        return;
    if (c->successor() && !c->successor()->closed())
        return;
    k.connection.reset();
    {
        std::lock_guard lock(liveMutex);
        live.erase(id);
    }
    k.lastSeen = Clock::now();
    k.waitingSince = k.lastSeen;
    k.info.isConnected = false;
    if (shuttingDown)
        return;
    deliverPeer(callbacks.disconnected, k.info);
    if (k.saidGoodbye)
        return lose(it);
    // The pause between dials is for dials that failed: a link that worked is dialled again at
    // once, before the other side's fallback dial makes a duplicate; but not over and over when
    // the peer keeps ending our links.
    if (k.lastPromptDial == Clock::time_point{} || k.lastSeen - k.lastPromptDial >= kRedialPause) {
        k.lastPromptDial = k.lastSeen;
        k.lastDial = {};
    }
    if (k.found && running)
        maybeDial(k);
}

} // namespace vv::peer
