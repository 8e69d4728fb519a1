// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/peer/LinkTable.h"

#include "platform/log/Say.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vv::peer {

using asio::ip::tcp;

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

// Whether x is another link with the peer of c, or may be one: it proved the same certificate,
// and its hello named the same peer or has not come yet.
bool otherLinkWithPeerOf(const Connection &x, const Connection &c) {
    return &x != &c && x.handshaken() && x.verifiedIdentity() == c.verifiedIdentity() &&
           (x.remote().id.isEmpty() || x.remote().id == c.remote().id);
}

} // namespace

bool LinkTable::listen(QString *error) {
    const SessionConfig &config = local_.config;
    asio::error_code ec;
    auto fail = [&](const char *what) {
        *error = socketFailure(what, ec);
        stopListening();
        return false;
    };
    tcp::endpoint at(asio::ip::make_address(config.listenAddress, ec), config.listenPort);
    if (ec)
        return fail("bad listen address");
    acceptor_.open(at.protocol(), ec);
    if (!ec)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor_.bind(at, ec);
    if (!ec)
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail("cannot listen for peers");
    boundPort_ = acceptor_.local_endpoint(ec).port();
    accept();
    return true;
}

void LinkTable::stopListening() {
    asio::error_code ignored;
    acceptor_.close(ignored);
}

void LinkTable::shutdown() {
    shuttingDown_ = true;
    stopListening();
    auto all = connections_;
    for (auto &c : all)
        c->sayGoodbye();
    if (connections_.empty())
        io_.stop();
}

void LinkTable::setAccepted(std::set<QString> identities) {
    accepted_ = std::move(identities);
    for (const auto &c : connections_)
        c->acceptanceChanged();
}

void LinkTable::grew() {
    for (const auto &c : connections_)
        c->grew();
}

bool LinkTable::isAccepted(const QString &identity) const {
    return local_.config.acceptEveryone || (!identity.isEmpty() && accepted_.count(identity) > 0);
}

std::shared_ptr<Connection> LinkTable::liveConnection(const QString &peerId) const {
    std::lock_guard lock(liveMutex_);
    return linkOf(peerId);
}

std::shared_ptr<Connection> LinkTable::linkOf(const QString &peerId) const {
    auto it = live_.find(peerId);
    return it == live_.end() ? nullptr : it->second;
}

bool LinkTable::dialFromUnderWay(const asio::ip::address &from, const QString &identity) const {
    for (const auto &x : connections_)
        if (!x->outgoing() && !x->established() && x->remoteAddress() == from &&
            (!x->handshaken() || x->verifiedIdentity() == identity))
            return true;
    return false;
}

void LinkTable::accept() {
    auto c = std::make_shared<Connection>(*this, io_, false, QString());
    acceptor_.async_accept(c->socket(), [this, c](const asio::error_code &ec) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (!ec)
            admit(c);
        accept();
    });
}

void LinkTable::admit(const std::shared_ptr<Connection> &c) {
    const auto from = c->remoteAddress();
    std::map<asio::ip::address, std::vector<std::shared_ptr<Connection>>> pending;
    std::size_t total = 0;
    for (const auto &x : connections_)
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
        if (auto unsaid = pendingRefusals_.note()) {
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
    connections_.insert(c);
    c->acceptIncoming();
}

void LinkTable::dial(const QString &peerId, const asio::ip::address &address, std::uint16_t port) {
    auto c = std::make_shared<Connection>(*this, io_, true, peerId);
    connections_.insert(c);
    c->dial(tcp::endpoint(address, port));
}

void LinkTable::onHello(const std::shared_ptr<Connection> &c, const Beacon &hello) {
    if (hello.id == local_.id || !peers_->helloFrom(hello.id, c->outgoing()))
        return c->close(QString(), true);
    auto old = linkOf(hello.id);
    if (old && old->remote().identity != c->remote().identity) {
        if (!peers_->mayHaveId(hello.id, c->remote().identity))
            return c->close(QStringLiteral("Peer link: refused a second peer that calls itself %1")
                                .arg(printable(hello.name)),
                            false);
        evictSquatter(hello.id);
        old.reset();
    }
    if (old)
        return resolveDuplicate(old, c, hello.id);
    if (!roomForSession(c))
        return c->close(QString(), true);
    if (!peers_->mayHaveId(hello.id, c->remote().identity))
        return c->close(QStringLiteral("Peer link: refused %1: its id belongs to another "
                                       "certificate")
                            .arg(printable(hello.name)),
                        false);
    makeLive(hello.id, c);
    peers_->proven(c->remote());
    events_.connected(c->remote());
    releaseHeld();
}

void LinkTable::resolveDuplicate(const std::shared_ptr<Connection> &old,
                                 const std::shared_ptr<Connection> &c, const QString &peerId) {
    // Both sides keep the connection dialled by the peer with the smaller id (the newer one when
    // both are). A link already retired (on the peer's goodbye) gives way in any case.
    const bool newWins = old->retired() || c->outgoing() == (local_.id < peerId);
    if (!newWins) {
        c->retire(old);
        return releaseHeld();
    }
    makeLive(peerId, c);
    old->retire(c);
    releaseHeld();
}

// The link with the peer from now on, the one send() uses.
void LinkTable::makeLive(const QString &peerId, const std::shared_ptr<Connection> &c) {
    c->markEstablished();
    std::lock_guard lock(liveMutex_);
    live_[peerId] = c;
}

// The session of a stranger that holds an id an accepted device has just proved: it ends, and the
// peer it claimed to be is gone (the device is found in its place).
void LinkTable::evictSquatter(const QString &peerId) {
    std::shared_ptr<Connection> old;
    {
        std::lock_guard lock(liveMutex_);
        auto it = live_.find(peerId);
        old = std::move(it->second);
        live_.erase(it);
    }
    const PeerInfo squatter = peers_->squatterEvicted(peerId);
    old->close(QStringLiteral("Peer link: closed the link to %1: an accepted device proved the id "
                              "it claimed")
                   .arg(printable(squatter.name)),
               true);
}

bool LinkTable::roomForSession(const std::shared_ptr<Connection> &c) {
    std::size_t sessions = 0, strangers = 0;
    for (const auto &[id, link] : live_) {
        ++sessions;
        strangers += link->accepted() ? 0 : 1;
    }
    const bool accepted = c->accepted();
    if (sessions < kMaxSessions && (accepted || strangers < kMaxStrangerSessions))
        return true;
    if (auto unsaid = sessionRefusals_.note())
        say(QStringLiteral("Peer link: refused a session with %1: %2 sessions are open%3")
                .arg(printable(c->remote().name),
                     accepted ? QStringLiteral("%1").arg(sessions)
                              : QStringLiteral("%1 with devices not accepted yet").arg(strangers),
                     QString::fromStdString(unsaidSince(*unsaid, "refused"))));
    return false;
}

void LinkTable::onGoodbye(const std::shared_ptr<Connection> &c) {
    if (c->retired()) {
        c->endReading();
        return releaseHeld();
    }
    // A goodbye on the link in use while a second link with the same peer is open: the peer keeps
    // that one (it retires this link after finishing its last frame here), so we move over too
    // rather than report the peer gone.
    if (linkOf(c->remote().id) == c) {
        for (const auto &x : connections_) {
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
bool LinkTable::mustHold(const Connection &c) const {
    if (!c.held().empty())
        return true;
    for (const auto &x : connections_) {
        if (x->readEnded() || !otherLinkWithPeerOf(*x, c))
            continue;
        if (!x->established() || x->retireOrder() < c.retireOrder())
            return true;
    }
    return false;
}

void LinkTable::onData(const std::shared_ptr<Connection> &c, QByteArray data) {
    if (mustHold(*c))
        c->held().push_back(std::move(data));
    else
        events_.received(std::move(data), c->remote());
}

void LinkTable::releaseHeld() {
    std::vector<std::shared_ptr<Connection>> waiting;
    for (const auto &set : {&connections_, &holding_})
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
        for (auto &data : held)
            events_.received(std::move(data), x->remote());
        holding_.erase(x);
    }
}

void LinkTable::onClosed(const std::shared_ptr<Connection> &c) {
    connections_.erase(c);
    if (!c->held().empty())
        holding_.insert(c);
    releaseHeld();
    if (shuttingDown_ && connections_.empty())
        io_.stop();
    const QString &id = c->established() ? c->remote().id : c->expectedId();
    if (c->outgoing() && !c->established())
        peers_->dialFailed(id);
    // A link retired on the peer's goodbye stays the peer's link until its successor's hello;
    // when the successor fails first, the peer is gone.
    for (const auto &[peerId, link] : live_)
        if (link != c && link->closed() && link->successor() == c)
            return onClosed(std::shared_ptr<Connection>(link));
    if (linkOf(id) != c)
        return;
    if (c->successor() && !c->successor()->closed())
        return;
    {
        std::lock_guard lock(liveMutex_);
        live_.erase(id);
    }
    peers_->linkEnded(id);
}

} // namespace vv::peer
