#pragma once
// The link table: connections admitted and dialled, their hellos, one live link per peer (the
// duplicate of two links retired, the link of a stranger that holds an accepted device's id
// evicted), the limits on links without a hello and on sessions, messages held back while an
// older link with the peer is still read, and what the end of a link means for its peer (told to
// discovery through KnownPeers).
//
// Threads: the io thread, except liveConnection (any thread), which reads the live links under
// their lock; the io thread alone changes them, so it reads them without it.

// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/log/OncePerBurst.h"
#include "platform/peer/Connection.h"
#include "platform/peer/SessionEvents.h"
#include "platform/peer/SessionParts.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vv::peer {

class LinkTable final : public ConnectionOwner, public PeerLinks {
public:
    LinkTable(asio::io_context &io, asio::ssl::context &tls, const LocalPeer &local,
              SessionEvents &events)
        : io_(io), tls_(tls), local_(local), events_(events) {}
    // Where what the links show about the peers goes; set before the first link.
    void tellPeersTo(KnownPeers &peers) { peers_ = &peers; }

    // Opens the listening socket and accepts links on it; on failure says why.
    bool listen(QString *error);
    void stopListening();
    // Says goodbye on every link and accepts no more; the io loop stops once all are closed.
    void shutdown();

    // The identities the user accepted (certificate fingerprints).
    void setAccepted(std::set<QString> identities);
    // The established connection with that peer, or null. Any thread.
    std::shared_ptr<Connection> liveConnection(const QString &peerId) const;
    // More of a growing message is ready: every link that holds one sends on (retired links too,
    // which may be finishing one).
    void grew();
    // The open links, also those in their handshake or being retired.
    std::size_t openLinks() const { return connections_.size(); }

    // PeerLinks
    bool isAccepted(const QString &identity) const override;
    bool hasLink(const QString &peerId) const override { return live_.count(peerId) > 0; }
    bool dialFromUnderWay(const asio::ip::address &from, const QString &identity) const override;
    std::uint16_t listenPort() const override { return boundPort_; }
    void dial(const QString &peerId, const asio::ip::address &address, std::uint16_t port) override;

    // ConnectionOwner
    const SessionConfig &sessionConfig() const override { return local_.config; }
    SSL_CTX *tlsContext() override { return tls_.native_handle(); }
    Beacon ownBeacon() const override { return local_.beacon(); }
    std::uint64_t nextRetirement() override { return ++retirements_; }
    void onHello(const std::shared_ptr<Connection> &c, const Beacon &hello) override;
    void onData(const std::shared_ptr<Connection> &c, QByteArray data) override;
    void onGoodbye(const std::shared_ptr<Connection> &c) override;
    void onClosed(const std::shared_ptr<Connection> &c) override;

private:
    void accept();
    void admit(const std::shared_ptr<Connection> &c);
    // A second link with a peer that has one: both sides keep the same one.
    void resolveDuplicate(const std::shared_ptr<Connection> &old,
                          const std::shared_ptr<Connection> &c, const QString &peerId);
    void makeLive(const QString &peerId, const std::shared_ptr<Connection> &c);
    void evictSquatter(const QString &peerId);
    bool roomForSession(const std::shared_ptr<Connection> &c);
    bool mustHold(const Connection &c) const;
    void releaseHeld();
    // The live link with that peer, or null. Io thread.
    std::shared_ptr<Connection> linkOf(const QString &peerId) const;

    asio::io_context &io_;
    asio::ssl::context &tls_;
    const LocalPeer &local_;
    SessionEvents &events_;
    KnownPeers *peers_ = nullptr;

    asio::ip::tcp::acceptor acceptor_{io_};
    std::atomic<std::uint16_t> boundPort_{0};
    bool shuttingDown_ = false;
    std::set<std::shared_ptr<Connection>> connections_; // every open one
    // Closed connections whose received messages still wait for an older link to end.
    std::set<std::shared_ptr<Connection>> holding_;
    std::uint64_t retirements_ = 0; // orders retired duplicate links
    OncePerBurst pendingRefusals_;
    OncePerBurst sessionRefusals_;
    std::set<QString> accepted_;

    // The link in use with each peer, the one send() takes. A link retired on the peer's goodbye
    // stays here until its successor's hello.
    mutable std::mutex liveMutex_;
    std::map<QString, std::shared_ptr<Connection>> live_;
};

} // namespace vv::peer
