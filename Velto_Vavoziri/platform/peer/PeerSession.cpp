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

bool PeerSession::Impl::setUpTls(QString *error) {
    try {
        const auto &id = *config.identity;
        ssl.use_certificate(asio::buffer(id.certificatePem()), asio::ssl::context::pem);
        ssl.use_private_key(asio::buffer(id.keyPem()), asio::ssl::context::pem);
        SSL_CTX_set_min_proto_version(ssl.native_handle(), TLS1_3_VERSION);
        // AES-GCM first: processors encrypt it in hardware, and 128-bit keys take fewer rounds.
        // No read-ahead: the connection gathers the ciphertext itself (see Connection.h).
        SSL_CTX_set_ciphersuites(ssl.native_handle(),
                                 "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                 "TLS_CHACHA20_POLY1305_SHA256");
        // Certificates are self-signed: the chain proves nothing. What counts is the fingerprint,
        // which is checked against the announced identity once the handshake is done.
        ssl.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
        ssl.set_verify_callback([](bool, asio::ssl::verify_context &) { return true; });
    } catch (const std::exception &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool PeerSession::Impl::bind(QString *error) {
    asio::error_code ec;
    auto fail = [&](const char *what) {
        *error =
            QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromStdString(ec.message());
        asio::error_code ignored;
        acceptor.close(ignored);
        udpSocket.close(ignored);
        return false;
    };
    tcp::endpoint listen(asio::ip::make_address(config.listenAddress, ec), config.listenPort);
    if (ec)
        return fail("bad listen address");
    acceptor.open(listen.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(listen, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail("cannot listen for peers");
    boundTcp = acceptor.local_endpoint(ec).port();

    udp::endpoint beacons(asio::ip::make_address(config.beaconAddress, ec), config.beaconPort);
    if (ec)
        return fail("bad beacon address");
    udpSocket.open(beacons.protocol(), ec);
    // Sharing the well-known beacon port lets several sessions on one host hear the group. A port
    // the system picks must not be shared: with reuse on, Linux hands out UDP ports that another
    // socket with reuse holds, and two sessions would then take each other's beacons.
    if (!ec && beacons.port() != 0)
        udpSocket.set_option(udp::socket::reuse_address(true), ec);
    if (!ec)
        udpSocket.bind(beacons, ec);
    if (ec)
        return fail("cannot receive beacons");
    boundUdp = udpSocket.local_endpoint(ec).port();
    if (config.multicast) {
        auto group = asio::ip::make_address(config.multicastGroup, ec);
        if (!ec)
            udpSocket.set_option(asio::ip::multicast::join_group(group), ec);
        if (ec)
            say("Peer link: cannot join the beacon group " + config.multicastGroup + ": " +
                ec.message());
    }
    accept();
    receiveBeacons();
    bound = true;
    return true;
}
void PeerSession::Impl::shutdown() {
    shuttingDown = true;
    if (running)
        sendBeacon(true);
    running = false;
    asio::error_code ignored;
    beaconTimer.cancel();
    acceptor.close(ignored);
    udpSocket.close(ignored);
    auto all = connections;
    for (auto &c : all)
        c->sayGoodbye();
    if (connections.empty())
        io.stop();
}

void PeerSession::Impl::HandOff::run(const std::shared_ptr<HandOff> &self,
                                     const std::shared_ptr<std::atomic<bool>> &alive) {
    // What waits now runs now; what comes meanwhile waits for a turn of its own, after the main
    // thread's other events, so that a flood of messages cannot keep the window from drawing.
    std::size_t turn;
    {
        std::lock_guard lock(self->mutex);
        self->posted = false;
        turn = self->waiting.size();
    }
    for (; turn > 0; --turn) {
        std::function<void()> fn;
        bool post = false;
        {
            std::lock_guard lock(self->mutex);
            if (self->waiting.empty())
                return;
            fn = std::move(self->waiting.front());
            self->waiting.pop_front();
            // The rest are queued too: a callback that runs an event loop of its own (a dialog)
            // must not hold them up, and they keep their order whichever turn takes them.
            post = !self->waiting.empty() && !std::exchange(self->posted, true);
        }
        if (post)
            onMain([self, alive] { run(self, alive); });
        if (alive->load())
            fn();
    }
}

std::optional<Endpoint> parseEndpoint(const QString &text) {
    int colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    QHostAddress address(text.left(colon));
    if (!ok || port == 0 || port > 65535 || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return Endpoint{address.toString().toStdString(), static_cast<std::uint16_t>(port)};
}

PeerSession::PeerSession(SessionConfig config, SessionCallbacks callbacks)
    : impl_(std::make_shared<Impl>(std::move(config), std::move(callbacks))) {
    impl_->work.emplace(impl_->io.get_executor());
    impl_->thread = std::thread([impl = impl_.get()] {
        nameThisThread("peer-io");
        impl->io.run();
    });
}

PeerSession::~PeerSession() {
    impl_->alive->store(false);
    asio::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
    impl_->work.reset();
    // Goodbyes get a moment to leave; then everything still pending is dropped.
    auto stopper = std::make_shared<asio::steady_timer>(impl_->io, std::chrono::milliseconds(300));
    asio::post(impl_->io, [impl = impl_.get(), stopper] {
        stopper->async_wait([impl](const asio::error_code &) { impl->io.stop(); });
    });
    impl_->thread.join();
}

bool PeerSession::start() {
    std::promise<QString> result;
    auto done = result.get_future();
    asio::post(impl_->io, [impl = impl_.get(), &result] {
        QString error;
        const bool startedBefore = impl->bound;
        if (!impl->bound) {
            if (!impl->config.identity)
                error = QStringLiteral("no identity");
            else if (impl->setUpTls(&error))
                impl->bind(&error);
        }
        if (error.isEmpty()) {
            bool wasRunning = impl->running.exchange(true);
            impl->sendBeacon(false);
            if (!wasRunning)
                impl->scheduleBeacons();
            if (startedBefore) {
                for (auto &[id, k] : impl->peers)
                    if (k.found)
                        impl->deliverPeer(impl->callbacks.found, k.info);
            }
        }
        result.set_value(error);
    });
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
        if (impl->running.exchange(false)) {
            impl->sendBeacon(true);
            impl->beaconTimer.cancel();
        }
        result.set_value();
    });
    done.get();
}

bool PeerSession::isRunning() const {
    return impl_->running;
}

std::vector<QString> PeerSession::send(const QByteArray &bytes,
                                       const std::vector<QString> &peerIds) {
    std::vector<QString> failed;
    auto payload = std::make_shared<const QByteArray>(bytes);
    for (const auto &id : peerIds) {
        auto c = impl_->liveConnection(id);
        if (!c) {
            failed.push_back(id);
            continue;
        }
        asio::post(impl_->io, [c, payload] { c->enqueue(FrameKind::Data, payload); });
    }
    return failed;
}

bool PeerSession::isConnected(const QString &peerId) const {
    return impl_->liveConnection(peerId) != nullptr;
}

const QString &PeerSession::localId() const {
    return impl_->localId;
}
std::uint16_t PeerSession::listenPort() const {
    return impl_->boundTcp;
}
std::uint16_t PeerSession::beaconPort() const {
    return impl_->boundUdp;
}
const SessionConfig &PeerSession::config() const {
    return impl_->config;
}

void PeerSession::setAcceptedIdentities(const QStringList &identities) {
    std::set<QString> set(identities.cbegin(), identities.cend());
    asio::post(impl_->io, [impl = impl_.get(), set = std::move(set)]() mutable {
        impl->accepted = std::move(set);
        for (const auto &c : impl->connections)
            c->acceptanceChanged();
    });
}

} // namespace vv::peer
