// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/peer/PeerSession.h"

#include "platform/dispatch/ThreadName.h"
#include "platform/log/Say.h"
#include "platform/peer/Connection.h"
#include "platform/peer/SessionCore.h"

#include <QHostAddress>
#include <future>
#include <set>

namespace vv::peer {

// Loads the identity's PEM texts into the shared TLS context; asio throws on text it cannot use,
// and the exception's message becomes *error. start() has already checked that the identity is
// set.
bool PeerSession::Impl::setUpTls(QString *error) {
    try {
        const auto &id = *local.config.identity;
        tls.use_certificate(asio::buffer(id.certificatePem()), asio::ssl::context::pem);
        tls.use_private_key(asio::buffer(id.keyPem()), asio::ssl::context::pem);
        // With TLS 1.3 as the floor, the suites set below are the only ones offered.
        SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_3_VERSION);
        // AES-GCM first: processors encrypt it in hardware, and 128-bit keys take fewer rounds.
        // No read-ahead: the connection gathers the ciphertext itself (see Connection.h).
        SSL_CTX_set_ciphersuites(tls.native_handle(),
                                 "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                 "TLS_CHACHA20_POLY1305_SHA256");
        // Certificates are self-signed: the chain proves nothing. What counts is the fingerprint,
        // which is checked against the announced identity once the handshake is done.
        tls.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
        // Returning true accepts every certificate whatever the chain check said, so self-signed
        // ones get through; verify_fail_if_no_peer_cert still makes a missing certificate fail.
        tls.set_verify_callback([](bool, asio::ssl::verify_context &) { return true; });
    } catch (const std::exception &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

// Listening comes first. If discovery cannot open, listening is closed again, so a failed start
// leaves nothing bound and a later start tries both again. bound is set only when both succeeded.
bool PeerSession::Impl::bind(QString *error) {
    if (!links.listen(error))
        return false;
    if (!discovery.open(error)) {
        links.stopListening();
        return false;
    }
    bound = true;
    return true;
}

// Runs on the io thread; an empty result means success. The first successful call sets up TLS and
// binds; a later call, for example after stop(), finds bound set, skips both and reports the peers
// still seen as found again.
QString PeerSession::Impl::start() {
    QString error;
    const bool startedBefore = bound;
    if (!bound) {
        if (!local.config.identity)
            return QStringLiteral("no identity");
        if (!setUpTls(&error) || !bind(&error))
            return error;
    }
    discovery.start();
    if (startedBefore)
        discovery.reportFoundAgain();
    return error;
}

// Discovery is shut down before the links say goodbye.
void PeerSession::Impl::shutdown() {
    discovery.shutdown();
    links.shutdown();
}

std::optional<Endpoint> parseEndpoint(const QString &text) {
    int colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    QHostAddress address(text.left(colon));
    if (!ok || port == 0 || port > 65535 || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    // The address is written back in QHostAddress's own textual form.
    return Endpoint{address.toString().toStdString(), static_cast<std::uint16_t>(port)};
}

PeerSession::PeerSession(SessionConfig config, SessionCallbacks callbacks)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(callbacks))) {
    // The work guard keeps io.run() from returning while no handler is queued, so the thread lives
    // until the destructor resets it.
    impl_->work.emplace(impl_->io.get_executor());
    impl_->thread = std::thread([impl = impl_.get()] {
        nameThisThread("peer-io");
        impl->io.run();
    });
}

// Events are silenced first so no callback is delivered during teardown. Shutdown is queued, and
// resetting the work guard lets run() return once everything is done. The timer caps that wait at
// 300 ms, after which io.stop() ends run() with handlers still pending.
PeerSession::~PeerSession() {
    impl_->events.silence();
    asio::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
    impl_->work.reset();
    // Goodbyes get a moment to leave; then everything still pending is dropped.
    auto stopper = std::make_shared<asio::steady_timer>(impl_->io, std::chrono::milliseconds(300));
    // The handler holds the timer through the shared pointer, so it stays alive until its wait
    // completes; the wait itself starts on the io thread.
    asio::post(impl_->io, [impl = impl_.get(), stopper] {
        stopper->async_wait([impl](const asio::error_code &) { impl->io.stop(); });
    });
    impl_->thread.join();
}

// Blocks until the io thread has run Impl::start; capturing result by reference is sound only
// because get() waits. Called from the io thread itself, it would never return.
bool PeerSession::start() {
    std::promise<QString> result;
    auto done = result.get_future();
    asio::post(impl_->io, [impl = impl_.get(), &result] { result.set_value(impl->start()); });
    QString error = done.get();
    if (!error.isEmpty()) {
        say("Peer link: the session could not start: " + error.toStdString());
        return false;
    }
    return true;
}

void PeerSession::stop() {
    std::promise<void> result;
    auto done = result.get_future();
    asio::post(impl_->io, [impl = impl_.get(), &result] {
        impl->discovery.stop();
        result.set_value();
    });
    done.get();
}

// Reads discovery's state directly on the calling thread.
bool PeerSession::isRunning() const {
    return impl_->discovery.running();
}

std::vector<QString> PeerSession::send(const QByteArray &bytes,
                                       const std::vector<QString> &peerIds) {
    std::vector<QString> failed;
    // One copy of the bytes is shared by every peer's queue.
    auto payload = std::make_shared<const QByteArray>(bytes);
    for (const auto &id : peerIds) {
        // The live link is looked up under its lock on the calling thread; the enqueue itself runs
        // on the io thread.
        auto c = impl_->links.liveConnection(id);
        if (!c) {
            failed.push_back(id);
            continue;
        }
        asio::post(impl_->io, [c, payload] { c->enqueue(FrameKind::Data, payload); });
    }
    return failed;
}

std::vector<QString> PeerSession::send(std::shared_ptr<const GrowingMessage> message,
                                       const std::vector<QString> &peerIds) {
    std::vector<QString> failed;
    // The bytes and the count share the message's lifetime.
    std::shared_ptr<const QByteArray> payload(message, &message->bytes);
    // Each connection that gets the message reads the same counter to learn how many bytes from
    // the front it may send.
    std::shared_ptr<const std::atomic<std::size_t>> ready(message, &message->ready);
    for (const auto &id : peerIds) {
        auto c = impl_->links.liveConnection(id);
        if (!c) {
            failed.push_back(id);
            continue;
        }
        asio::post(impl_->io, [c, payload, ready] { c->enqueue(FrameKind::Data, payload, ready); });
    }
    return failed;
}

void PeerSession::grew() {
    // Every link with a growing message sends on from the io thread.
    asio::post(impl_->io, [impl = impl_.get()] { impl->links.grew(); });
}

bool PeerSession::isConnected(const QString &peerId) const {
    return impl_->links.liveConnection(peerId) != nullptr;
}

const QString &PeerSession::localId() const {
    return impl_->local.id;
}
std::uint16_t PeerSession::listenPort() const {
    return impl_->links.listenPort();
}
std::uint16_t PeerSession::beaconPort() const {
    return impl_->discovery.beaconPort();
}
const SessionConfig &PeerSession::config() const {
    return impl_->local.config;
}

void PeerSession::setAcceptedIdentities(const QStringList &identities) {
    // The set is built on the calling thread, which collapses duplicates, and is moved into the
    // handler that replaces the accepted identities on the io thread.
    std::set<QString> set(identities.cbegin(), identities.cend());
    asio::post(impl_->io, [impl = impl_.get(), set = std::move(set)]() mutable {
        impl->links.setAccepted(std::move(set));
    });
}

} // namespace vv::peer
