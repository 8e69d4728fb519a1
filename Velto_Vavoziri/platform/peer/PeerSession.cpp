// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/peer/PeerSession.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/log/OncePerBurst.h"
#include "platform/log/Say.h"
#include "platform/peer/Beacon.h"
#include "platform/peer/Frame.h"
#include "platform/peer/FrameReader.h"

#include <QHostAddress>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <set>
#include <thread>

namespace vv::peer {

using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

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
// Beacons cost nothing to make up. The devices they name that are not accepted are listed up to
// a bound, and an accepted certificate names a couple of unconnected devices at most (a device
// that restarted has a new id while its old one is still listed).
constexpr std::size_t kMaxListedStrangers = 16;
constexpr std::size_t kMaxClaimsPerIdentity = 2;
// Dials to one address: a burst of a few (several devices may share a host), then one a second,
// so that made-up beacons cannot make us dial any port they name as fast as they name them.
constexpr double kDialBurst = 4;
constexpr auto kDialEvery = std::chrono::milliseconds(1000);
// A duplicate link being retired may finish a frame of megabytes before its goodbye.
constexpr auto kRetireTimeout = std::chrono::milliseconds(10000);
// A peer that does not dial us although it is the one that should is dialled after this long.
constexpr auto kDialFallback = std::chrono::milliseconds(2500);
constexpr auto kRedialPause = std::chrono::milliseconds(3000);

QString peerFingerprint(SSL *ssl) {
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert)
        return {};
    QString fp = PeerIdentity::fingerprintOf(cert);
    X509_free(cert);
    return fp;
}

bool orderlyEnd(const asio::error_code &ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

} // namespace

class Connection;

// The TLS engine's transport: reads come from the connection's input buffer, writes go to its
// pending ciphertext. An empty input asks the engine to retry later, never signals an end.
struct ConnectionBio {
    static BIO *make(Connection *c);
    static int write(BIO *b, const char *data, std::size_t len, std::size_t *written);
    static int read(BIO *b, char *out, std::size_t len, std::size_t *got);
    static long ctrl(BIO *b, int cmd, long, void *);
};

struct PeerSession::Impl {
    // Declared first so that it is destroyed last: the sockets below deregister from it.
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    asio::ssl::context ssl{asio::ssl::context::tls};

    SessionConfig config;
    SessionCallbacks callbacks;
    QString localId;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    udp::socket udpSocket{io};
    tcp::acceptor acceptor{io};
    asio::steady_timer beaconTimer{io};
    std::array<char, 65536> datagram{};
    udp::endpoint datagramFrom;

    std::atomic<bool> running{false};
    std::atomic<bool> dialsHeld{false}; // a test aid: no dial starts while set
    std::atomic<std::uint16_t> boundTcp{0}, boundUdp{0};
    bool bound = false;        // io thread: after the first successful start
    bool shuttingDown = false; // io thread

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
        std::shared_ptr<Connection> connection; // the established one
    };
    std::map<QString, Known> peers;                    // io thread
    std::set<std::shared_ptr<Connection>> connections; // io thread: every open one
    // Closed connections whose received messages still wait for an older link to end (io thread).
    std::set<std::shared_ptr<Connection>> holding;
    std::uint64_t retirements = 0; // io thread: orders retired duplicate links
    OncePerBurst pendingRefusals;  // io thread
    OncePerBurst sessionRefusals;  // io thread
    OncePerBurst beaconRefusals;   // io thread
    OncePerBurst claimRefusals;    // io thread
    struct DialBudget {
        double dials = kDialBurst;
        Clock::time_point at{};
    };
    std::map<asio::ip::address, DialBudget> dialBudgets; // io thread
    std::set<QString> accepted; // io thread: the identities the user accepted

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

    void deliver(std::function<void()> fn) {
        onMain([a = alive, fn = std::move(fn)] {
            if (a->load())
                fn();
        });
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

    bool setUpTls(QString *error);
    bool bind(QString *error);
    void receiveBeacons();
    void onBeacon(const Beacon &b, const udp::endpoint &from);
    bool roomForBeaconPeer(const Beacon &b, const udp::endpoint &from);
    void lose(std::map<QString, Known>::iterator it);
    bool mayHaveId(const Known &k, const QString &identity) const;
    bool beaconMayClaim(const Known &k, const QString &identity) const;
    void evictSquatter(Known &k);
    void dropClaim(Known &k);
    bool mayDial(const asio::ip::address &address, Clock::time_point now);
    void sendBeacon(bool goodbye, const udp::endpoint *only = nullptr);
    void scheduleBeacons();
    void tick();
    void maybeDial(Known &k);
    void dial(const QString &peerId, const asio::ip::address &address, std::uint16_t port);
    void accept();
    void admit(const std::shared_ptr<Connection> &c);
    void onHello(const std::shared_ptr<Connection> &c, const Beacon &hello);
    bool roomForSession(const std::shared_ptr<Connection> &c);
    void onGoodbye(const std::shared_ptr<Connection> &c);
    void onData(const std::shared_ptr<Connection> &c, QByteArray data);
    bool mustHold(const Connection &c) const;
    void releaseHeld();
    void onClosed(const std::shared_ptr<Connection> &c);
    void loseIfGone(const QString &id);
    void shutdown();
};

// One TLS connection with a peer. Lives on the session's thread; owned by the session's set of
// connections and by its pending operations.
//
// TLS runs over memory buffers rather than a TLS stream: messages reach tens of megabytes, and a
// stream moves one 16 kB record per socket call. Here plaintext is encrypted in large slices and
// the ciphertext leaves in large writes; what arrives is read in large pieces and decrypted
// record by record without further system calls. The TLS engine's I/O goes straight to and from
// the connection's own buffers (see ConnectionBio), and while data keeps coming the engine reads
// the socket itself into its own large buffer, so no ciphertext is copied on its way.
class Connection : public std::enable_shared_from_this<Connection> {
    friend struct ConnectionBio;

public:
    Connection(PeerSession::Impl &impl, bool outgoing, QString expectedId)
        : impl_(impl), socket_(impl.io), timer_(impl.io), stallTimer_(impl.io), outgoing_(outgoing),
          expectedId_(std::move(expectedId)), reader_(readerLimits()) {}
    ~Connection() {
        if (ssl_)
            SSL_free(ssl_); // frees both memory buffers too
    }

    tcp::socket &socket() { return socket_; }
    bool outgoing() const { return outgoing_; }
    Clock::time_point since() const { return since_; }
    bool established() const { return established_; }
    bool handshaken() const { return handshaken_; }
    bool closed() const { return closed_; }
    const PeerInfo &remote() const { return remote_; }
    const QString &expectedId() const { return expectedId_; }
    const QString &verifiedIdentity() const { return verifiedIdentity_; }
    // The user accepted the certificate the peer proved.
    bool accepted() const { return handshaken_ && impl_.isAccepted(verifiedIdentity_); }
    // The set of accepted identities changed: a peer accepted now may send large frames.
    void acceptanceChanged() { reader_.setLimits(readerLimits()); }
    asio::ip::address remoteAddress() const {
        asio::error_code ec;
        auto ep = socket_.remote_endpoint(ec);
        return ec ? asio::ip::address() : ep.address();
    }

    void dial(const tcp::endpoint &to) {
        armTimeout();
        socket_.async_connect(to, [self = shared_from_this()](const asio::error_code &ec) {
            if (self->closed_)
                return;
            if (ec)
                return self->close(QString(), false);
            self->startTls();
        });
    }

    void acceptIncoming() {
        armTimeout();
        startTls();
    }

    void enqueue(FrameKind kind, std::shared_ptr<const QByteArray> payload) {
        if (successor_ && kind == FrameKind::Data)
            return successor_->enqueue(kind, std::move(payload));
        if (closed_)
            return;
        plain_.push_back(
            Plain{frameHeader(kind, uint32_t(payload->size())), std::move(payload), true, 0});
        pump();
    }

    void enqueueRaw(std::shared_ptr<const QByteArray> bytes) {
        if (successor_)
            return successor_->enqueueRaw(std::move(bytes));
        if (closed_)
            return;
        plain_.push_back(Plain{{}, std::move(bytes), false, 0});
        pump();
    }

    // Sends a goodbye frame and closes once everything queued is written.
    void sayGoodbye() {
        if (closed_ || retired_)
            return;
        closeAfterWrites_ = true;
        if (!established_)
            return close(QString(), false);
        enqueue(FrameKind::Goodbye, std::make_shared<const QByteArray>());
        maybeFinish();
    }

    // Ends the connection. A non-empty reason is printed as one line.
    void close(const QString &reason, bool quiet) {
        if (closed_)
            return;
        closed_ = true;
        if (!reason.isEmpty())
            say(reason);
        std::size_t unsent = 0;
        for (auto &p : plain_)
            if (p.unsentMessage())
                ++unsent;
        if (unsent > 0 && !quiet)
            say("Could not send " + std::to_string(unsent) + " message(s) to " +
                who().toStdString() + ": the link closed");
        plain_.clear();
        cipher_.clear();
        timer_.cancel();
        stallTimer_.cancel();
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        impl_.onClosed(shared_from_this());
    }

    void markEstablished() {
        established_ = true;
        reader_.setLimits(readerLimits());
        timer_.cancel();
    }

    // Duplicate links: of two links with a peer, both sides keep the same one. The other one is
    // retired rather than cut, so that no message is lost or delivered twice: frames not begun
    // move to the kept link in their order; a frame begun is finished here, followed by a
    // goodbye; what the peer wrote here is read up to its goodbye, and the kept link's messages
    // are held back until then (see Impl::mustHold), since the peer wrote them later.
    void retire(const std::shared_ptr<Connection> &to) {
        if (retired_ || closed_) {
            if (!successor_)
                successor_ = to;
            return;
        }
        retired_ = true;
        retireOrder_ = ++impl_.retirements;
        successor_ = to;
        established_ = true; // the peer's messages on this link still count
        reader_.setLimits(readerLimits());
        std::deque<Plain> kept;
        for (auto &p : plain_) {
            if (p.unsentMessage())
                to->plain_.push_back(std::move(p));
            else
                kept.push_back(std::move(p));
        }
        plain_ = std::move(kept);
        to->pump();
        armTimeout();
        closeAfterWrites_ = true;
        enqueue(FrameKind::Goodbye, std::make_shared<const QByteArray>());
    }
    bool retired() const { return retired_; }
    // Retired links are ordered by when they were retired; a link in use comes after all of them.
    std::uint64_t retireOrder() const {
        return retired_ ? retireOrder_ : std::numeric_limits<std::uint64_t>::max();
    }
    const std::shared_ptr<Connection> &successor() const { return successor_; }

    // The peer's goodbye on a retired link: nothing more comes from it.
    void endReading() {
        readEnded_ = true;
        maybeFinish();
    }
    bool readEnded() const { return readEnded_ || closed_; }

    // Received messages held back while an older link with the same peer is still read.
    std::deque<QByteArray> &held() { return held_; }
    const std::deque<QByteArray> &held() const { return held_; }

private:
    struct Plain {
        FrameHeader header;
        std::shared_ptr<const QByteArray> payload;
        bool framed;
        std::size_t offset; // bytes of header and payload already encrypted

        // A message of the application none of which went out yet.
        bool unsentMessage() const {
            return framed && header[4] == std::uint8_t(FrameKind::Data) && offset == 0;
        }
    };

    static constexpr std::size_t kSlice = 512 * 1024;           // plaintext per encryption step
    static constexpr std::size_t kFlushAt = 1024 * 1024;        // ciphertext per socket write
    static constexpr std::size_t kCipherHigh = 4 * 1024 * 1024; // ciphertext queued at most
    static constexpr std::size_t kReadPiece = 256 * 1024;
    // A chunk of ciphertext holds what one flush gathers: up to kFlushAt plus one slice's records.
    static constexpr std::size_t kCipherChunk = kFlushAt + kSlice + 64 * 1024;

    // The peer's name as the printed lines show it: it chose the name, so it is escaped.
    QString who() const {
        return remote_.name.isEmpty() ? QStringLiteral("a peer") : printable(remote_.name);
    }

    static QString tlsError() {
        char buf[256] = "unknown error";
        if (unsigned long e = ERR_get_error())
            ERR_error_string_n(e, buf, sizeof buf);
        ERR_clear_error();
        return QString::fromLatin1(buf);
    }

    void armTimeout() {
        timer_.expires_after(retired_ ? kRetireTimeout : impl_.config.handshakeTimeout);
        timer_.async_wait([weak = weak_from_this()](const asio::error_code &ec) {
            auto self = weak.lock();
            if (ec || !self || (self->established_ && !self->retired_))
                return;
            if (self->retired_)
                return self->close(
                    QStringLiteral("Peer link: %1 did not end a duplicate link").arg(self->who()),
                    false);
            self->close(
                QStringLiteral("Peer link: the handshake with %1 timed out").arg(self->who()),
                false);
        });
    }

    void startTls() {
        asio::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        socket_.non_blocking(true, ignored); // the engine's own reads must never block
        ssl_ = SSL_new(impl_.ssl.native_handle());
        BIO *bio = ConnectionBio::make(this);
        if (!ssl_ || !bio) {
            BIO_free(bio);
            return close(QStringLiteral("Peer link: no TLS session could be made"), false);
        }
        SSL_set_bio(ssl_, bio, bio); // one reference, owned by ssl_ from here on
        cipherOut_.reserve(kCipherChunk);
        if (outgoing_)
            SSL_set_connect_state(ssl_);
        else
            SSL_set_accept_state(ssl_);
        inbuf_.resize(kReadPiece);
        advanceHandshake();
        if (!closed_)
            readSocket();
    }

    void advanceHandshake() {
        ERR_clear_error();
        int r = SSL_do_handshake(ssl_);
        int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
        flushCipher();
        if (r == 1) {
            handshaken_ = true;
            verifiedIdentity_ = peerFingerprint(ssl_);
            if (verifiedIdentity_.isEmpty())
                return close(QStringLiteral("Peer link: refused a peer without certificate"),
                             false);
            sendHello();
            processPlain(); // the peer's hello may have come with the end of the handshake
            return;
        }
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            return;
        QString why = tlsError();
        close(outgoing_ ? QString()
                        : QStringLiteral("Peer link: refused a connection (TLS: %1)").arg(why),
              false);
    }

    void sendHello() {
        auto bytes = std::make_shared<const QByteArray>(
            QByteArray::fromStdString(encodeBeacon(impl_.ownBeacon())));
        enqueue(FrameKind::Hello, std::move(bytes));
    }

    void readSocket() {
        if (readFailed_)
            return onSocketEnd(readFailed_);
        // The TLS engine takes everything it is given before it asks for more, so the buffer is
        // normally empty here; anything left is kept ahead of the new bytes.
        if (inPos_ == inEnd_) {
            inPos_ = inEnd_ = 0;
        } else if (inPos_ > 0) {
            std::memmove(inbuf_.data(), inbuf_.data() + inPos_, inEnd_ - inPos_);
            inEnd_ -= inPos_;
            inPos_ = 0;
        }
        if (inEnd_ == inbuf_.size())
            inbuf_.resize(inbuf_.size() * 2);
        readPending_ = true;
        socket_.async_read_some(
            asio::buffer(inbuf_.data() + inEnd_, inbuf_.size() - inEnd_),
            [self = shared_from_this()](const asio::error_code &ec, std::size_t n) {
                self->readPending_ = false;
                if (self->closed_)
                    return;
                if (ec)
                    return self->onSocketEnd(ec);
                self->inEnd_ += n;
                if (!self->handshaken_)
                    self->advanceHandshake();
                else
                    self->processPlain();
                if (!self->closed_)
                    self->readSocket();
            });
    }

    void onSocketEnd(const asio::error_code &ec) {
        if (reader_.insideFrame())
            return close(
                QStringLiteral("Peer link: %1 ended the connection inside a frame").arg(who()),
                false);
        close(orderlyEnd(ec) || ec == asio::error::operation_aborted
                  ? QString()
                  : QStringLiteral("Peer link: lost %1 (%2)")
                        .arg(who(), QString::fromStdString(ec.message())),
              false);
    }

    // What the peer may send next: its hello first, then frames up to the configured size, or
    // small ones until the user accepted it.
    FrameReader::Limits readerLimits() const {
        if (!established_)
            return {false, kMaxHelloPayload};
        return {true, accepted() ? impl_.config.maxFramePayload : kMaxStrangerPayload};
    }

    // A frame begun must go on arriving: from an accepted peer, some byte of it within the stall
    // time (a large message on a slow network takes a while); from a stranger, whose frames are
    // small, all of it. The handshake and retirement timeouts cover the links not in use.
    void watchStall() {
        if (stallArmed_ || closed_ || !established_ || !reader_.insideFrame())
            return;
        const auto deadline =
            (accepted() ? lastProgress_ : frameStart_) + impl_.config.frameStallTimeout;
        stallArmed_ = true;
        stallTimer_.expires_at(deadline);
        stallTimer_.async_wait([weak = weak_from_this()](const asio::error_code &ec) {
            auto self = weak.lock();
            if (ec || !self)
                return;
            self->stallArmed_ = false;
            if (self->closed_ || !self->reader_.insideFrame())
                return;
            const auto due = (self->accepted() ? self->lastProgress_ : self->frameStart_) +
                             self->impl_.config.frameStallTimeout;
            if (Clock::now() < due)
                return self->watchStall();
            self->close(QStringLiteral("Peer link: closed the link to %1: a frame stalled")
                            .arg(self->who()),
                        false);
        });
    }

    // Decrypts what has arrived and hands on every complete frame.
    void processPlain() {
        while (!closed_) {
            auto to = reader_.space();
            ERR_clear_error();
            int n = SSL_read(ssl_, to.data(), int(std::min<std::size_t>(to.size(), 1u << 30)));
            if (n <= 0) {
                int e = SSL_get_error(ssl_, n);
                flushCipher(); // reading may have produced something to send (a key update)
                if (e == SSL_ERROR_WANT_READ)
                    return watchStall();
                if (e == SSL_ERROR_ZERO_RETURN)
                    return onSocketEnd(asio::error::eof);
                return close(QStringLiteral("Peer link: lost %1 (TLS: %2)").arg(who(), tlsError()),
                             false);
            }
            lastProgress_ = Clock::now();
            if (!reader_.insideFrame())
                frameStart_ = lastProgress_;
            switch (reader_.take(std::size_t(n))) {
            case FrameReader::Result::More:
                break;
            case FrameReader::Result::Frame:
                onFrame(reader_.kind(), reader_.takePayload());
                break;
            case FrameReader::Result::Error:
                return close(QStringLiteral("Peer link: closed the link to %1: %2%3")
                                 .arg(who(), QString::fromStdString(reader_.errorText()),
                                      reader_.error() == FrameReader::Error::TooLarge &&
                                              established_ && !accepted()
                                          ? QStringLiteral(" for a device not accepted yet")
                                          : QString()),
                             false);
            }
        }
    }

    void onFrame(FrameKind kind, QByteArray payload) {
        switch (kind) {
        case FrameKind::Hello: {
            std::string error;
            auto hello = decodeBeacon(payload.constData(), std::size_t(payload.size()), &error);
            if (!hello)
                return close(
                    QStringLiteral("Peer link: refused a peer: its hello is malformed (%1)")
                        .arg(QString::fromStdString(error)),
                    false);
            if (hello->service != impl_.config.serviceType)
                return close(QString(), false);
            if (hello->identity != verifiedIdentity_)
                return close(QStringLiteral("Peer link: refused %1: its hello names another "
                                            "certificate than it shows")
                                 .arg(printable(hello->name)),
                             false);
            if (outgoing_ && hello->id != expectedId_)
                return close(QStringLiteral("Peer link: refused %1: it is not the peer we dialled")
                                 .arg(printable(hello->name)),
                             false);
            remote_.id = hello->id;
            remote_.name = hello->name;
            remote_.discoveryInfo = hello->info;
            remote_.identity = verifiedIdentity_;
            remote_.isConnected = true;
            impl_.onHello(shared_from_this(), *hello);
            break;
        }
        case FrameKind::Data:
            impl_.onData(shared_from_this(), std::move(payload));
            break;
        case FrameKind::Goodbye:
            return impl_.onGoodbye(shared_from_this());
        }
    }

    // Encrypts queued frames while the ciphertext waiting for the socket stays below its limit.
    void pump() {
        while (!closed_ && handshaken_ && !plain_.empty() &&
               cipherQueued_ + std::size_t(cipherOut_.size()) < kCipherHigh) {
            Plain &p = plain_.front();
            const std::size_t headerSize = p.framed ? p.header.size() : 0;
            const std::size_t total = headerSize + std::size_t(p.payload->size());
            const char *data;
            std::size_t len;
            if (p.offset < headerSize) {
                data = reinterpret_cast<const char *>(p.header.data()) + p.offset;
                len = headerSize - p.offset;
            } else {
                data = p.payload->constData() + (p.offset - headerSize);
                len = std::min(kSlice, total - p.offset);
            }
            if (len > 0) {
                ERR_clear_error();
                int n = SSL_write(ssl_, data, int(len));
                if (n <= 0)
                    return close(QStringLiteral("Could not send to %1: %2").arg(who(), tlsError()),
                                 false);
                p.offset += std::size_t(n);
            }
            if (p.offset >= total)
                plain_.pop_front();
            if (std::size_t(cipherOut_.size()) >= kFlushAt)
                flushCipher();
        }
        flushCipher();
        maybeFinish();
    }

    void flushCipher() {
        if (closed_ || cipherOut_.isEmpty())
            return;
        cipherQueued_ += std::size_t(cipherOut_.size());
        cipher_.push_back(std::make_shared<QByteArray>(std::move(cipherOut_)));
        cipherOut_ = QByteArray();
        cipherOut_.reserve(kCipherChunk);
        if (!socketWriting_)
            writeSocket();
    }

    void writeSocket() {
        if (closed_)
            return;
        if (cipher_.empty()) {
            socketWriting_ = false;
            return maybeFinish();
        }
        socketWriting_ = true;
        auto chunk = cipher_.front();
        asio::async_write(
            socket_, asio::buffer(chunk->constData(), std::size_t(chunk->size())),
            [self = shared_from_this(), chunk](const asio::error_code &ec, std::size_t) {
                if (self->closed_)
                    return;
                if (ec) {
                    self->socketWriting_ = false;
                    return self->close(QStringLiteral("Could not send to %1: %2")
                                           .arg(self->who(), QString::fromStdString(ec.message())),
                                       false);
                }
                self->cipherQueued_ -= std::size_t(chunk->size());
                self->cipher_.pop_front();
                self->pump();
                self->writeSocket();
            });
    }

    void maybeFinish() {
        if (closeAfterWrites_ && !closed_ && plain_.empty() && cipher_.empty() && !socketWriting_ &&
            cipherOut_.isEmpty() && (!retired_ || readEnded_))
            close(QString(), false);
    }

    PeerSession::Impl &impl_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer stallTimer_;
    bool stallArmed_ = false;
    Clock::time_point frameStart_{}, lastProgress_{}; // of the frame being read
    SSL *ssl_ = nullptr;
    bool outgoing_;
    QString expectedId_;
    QString verifiedIdentity_;
    const Clock::time_point since_ = Clock::now();
    PeerInfo remote_;
    bool handshaken_ = false;
    bool established_ = false;
    bool closed_ = false;
    bool closeAfterWrites_ = false;
    bool socketWriting_ = false;
    bool retired_ = false;
    bool readEnded_ = false;
    std::uint64_t retireOrder_ = 0;
    std::shared_ptr<Connection> successor_;
    std::deque<QByteArray> held_;
    std::deque<Plain> plain_;
    std::deque<std::shared_ptr<QByteArray>> cipher_;
    std::size_t cipherQueued_ = 0;
    // Ciphertext as it arrived, consumed by the TLS engine from inPos_ up to inEnd_.
    std::vector<char> inbuf_;
    std::size_t inPos_ = 0, inEnd_ = 0;
    // While an asynchronous read is pending the engine must not read the socket itself (the
    // bytes would overtake those of the pending read).
    bool readPending_ = false;
    // How the engine's own read of the socket ended (end of stream or an error), reported once
    // the engine has used up everything before it.
    asio::error_code readFailed_;
    // Ciphertext the TLS engine produced, not yet queued for the socket.
    QByteArray cipherOut_;
    FrameReader reader_;
};

BIO *ConnectionBio::make(Connection *c) {
    static BIO_METHOD *method = [] {
        BIO_METHOD *m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vv peer connection");
        if (m) {
            BIO_meth_set_write_ex(m, &write);
            BIO_meth_set_read_ex(m, &read);
            BIO_meth_set_ctrl(m, &ctrl);
            BIO_meth_set_create(m, [](BIO *b) {
                BIO_set_init(b, 1);
                return 1;
            });
        }
        return m;
    }();
    if (!method)
        return nullptr;
    BIO *b = BIO_new(method);
    if (b)
        BIO_set_data(b, c);
    return b;
}

int ConnectionBio::write(BIO *b, const char *data, std::size_t len, std::size_t *written) {
    BIO_clear_retry_flags(b);
    auto *c = static_cast<Connection *>(BIO_get_data(b));
    c->cipherOut_.append(data, qsizetype(len));
    *written = len;
    return 1;
}

int ConnectionBio::read(BIO *b, char *out, std::size_t len, std::size_t *got) {
    BIO_clear_retry_flags(b);
    auto *c = static_cast<Connection *>(BIO_get_data(b));
    std::size_t n = std::min(len, c->inEnd_ - c->inPos_);
    if (n > 0) {
        std::memcpy(out, c->inbuf_.data() + c->inPos_, n);
        c->inPos_ += n;
    } else if (!c->readPending_ && !c->readFailed_) {
        asio::error_code ec;
        n = c->socket_.read_some(asio::buffer(out, len), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
            c->readFailed_ = ec;
    }
    *got = n;
    if (n == 0) {
        BIO_set_retry_read(b); // more comes by the next asynchronous read
        return 0;
    }
    return 1;
}

long ConnectionBio::ctrl(BIO *b, int cmd, long, void *) {
    auto *c = static_cast<Connection *>(BIO_get_data(b));
    switch (cmd) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_PENDING:
        return long(c->inEnd_ - c->inPos_);
    case BIO_CTRL_WPENDING:
        return long(c->cipherOut_.size());
    default:
        return 0;
    }
}

bool PeerSession::Impl::setUpTls(QString *error) {
    try {
        const auto &id = *config.identity;
        ssl.use_certificate(asio::buffer(id.certificatePem()), asio::ssl::context::pem);
        ssl.use_private_key(asio::buffer(id.keyPem()), asio::ssl::context::pem);
        SSL_CTX_set_min_proto_version(ssl.native_handle(), TLS1_3_VERSION);
        // AES-GCM first: processors encrypt it in hardware, and 128-bit keys take fewer rounds.
        // The engine reads as much as its buffer takes at once, straight from the socket.
        SSL_CTX_set_read_ahead(ssl.native_handle(), 1);
        SSL_CTX_set_default_read_buffer_len(ssl.native_handle(), 256 * 1024);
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

void PeerSession::Impl::accept() {
    auto c = std::make_shared<Connection>(*this, false, QString());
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
                ": too many from there have not said hello yet" +
                (*unsaid ? " (" + std::to_string(*unsaid) + " more refused since the last line)"
                         : std::string()));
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

void PeerSession::Impl::receiveBeacons() {
    udpSocket.async_receive_from(
        asio::buffer(datagram), datagramFrom, [this](const asio::error_code &ec, std::size_t n) {
            if (ec == asio::error::operation_aborted || !udpSocket.is_open())
                return;
            if (!ec && running) {
                std::string error;
                if (auto b = decodeBeacon(datagram.data(), n, &error))
                    onBeacon(*b, datagramFrom);
            }
            receiveBeacons();
        });
}

void PeerSession::Impl::onBeacon(const Beacon &b, const udp::endpoint &from) {
    if (b.service != config.serviceType || b.id == localId || shuttingDown)
        return;
    auto it = peers.find(b.id);
    // While a session is up, the peer's presence follows the session: anyone can send a beacon
    // in its name. A goodbye then takes effect when the session ends.
    if (it != peers.end() && it->second.connection) {
        Known &k = it->second;
        if (k.info.identity == b.identity) {
            k.saidGoodbye = b.goodbye;
        } else if (!b.goodbye && mayHaveId(k, b.identity)) {
            // An accepted device claims the id a stranger's session holds: it may be the one the
            // stranger pretends to be, so it must learn where we are to prove it.
            sendBeacon(false, &from);
        }
        return;
    }
    if (b.goodbye) {
        if (it != peers.end() && it->second.found)
            lose(it);
        return;
    }
    auto now = Clock::now();
    if (it == peers.end()) {
        if (!roomForBeaconPeer(b, from))
            return;
        it = peers.emplace(b.id, Known{}).first;
    }
    Known &k = it->second;
    if (!beaconMayClaim(k, b.identity)) {
        if (auto unsaid = claimRefusals.note())
            say("Peer link: ignored beacons from " + from.address().to_string() +
                " that claim the id of another device" +
                (*unsaid ? " (" + std::to_string(*unsaid) + " more since the last line)"
                         : std::string()));
        return;
    }
    if (k.info.identity != b.identity)
        dropClaim(k);
    k.address = from.address();
    k.beaconFrom = from;
    k.port = b.port;
    k.lastSeen = now;
    k.info.id = b.id;
    k.info.name = b.name;
    k.info.discoveryInfo = b.info;
    k.info.identity = b.identity;
    k.info.isConnected = false;
    if (!k.found) {
        k.found = true;
        k.waitingSince = now;
        deliverPeer(callbacks.found, k.info);
        deliverPeersChanged();
        // Answer at once, so that a peer that only we know the address of learns ours.
        sendBeacon(false, &from);
    }
    maybeDial(k);
}

bool PeerSession::Impl::roomForBeaconPeer(const Beacon &b, const udp::endpoint &from) {
    std::size_t strangers = 0, claims = 0;
    for (const auto &[id, k] : peers) {
        if (!k.found)
            continue;
        if (!isAccepted(k.info.identity))
            ++strangers;
        else if (!k.connection && k.info.identity == b.identity)
            ++claims;
    }
    if (isAccepted(b.identity) ? claims < kMaxClaimsPerIdentity : strangers < kMaxListedStrangers)
        return true;
    if (auto unsaid = beaconRefusals.note())
        say("Peer link: ignored beacons from " + from.address().to_string() +
            " naming new devices: too many are listed already" +
            (*unsaid ? " (" + std::to_string(*unsaid) + " more ignored since the last line)"
                     : std::string()));
    return false;
}

void PeerSession::Impl::lose(std::map<QString, Known>::iterator it) {
    Known &k = it->second;
    if (k.found) {
        k.found = false;
        deliverPeer(callbacks.lost, k.info);
        deliverPeersChanged();
    }
    if (!k.connection && !k.dialing)
        peers.erase(it);
}

bool PeerSession::Impl::mayDial(const asio::ip::address &address, Clock::time_point now) {
    DialBudget &b = dialBudgets[address];
    if (b.at != Clock::time_point{})
        b.dials = std::min(kDialBurst, b.dials + std::chrono::duration<double>(now - b.at) /
                                                     std::chrono::duration<double>(kDialEvery));
    b.at = now;
    if (b.dials < 1)
        return false;
    b.dials -= 1;
    return true;
}

void PeerSession::Impl::maybeDial(Known &k) {
    if (k.connection || k.dialing || k.port == 0 || shuttingDown || dialsHeld)
        return;
    auto now = Clock::now();
    bool ours = localId < k.info.id;
    if (!ours && now - k.waitingSince < kDialFallback)
        return;
    if (k.lastDial != Clock::time_point{} && now - k.lastDial < kRedialPause)
        return;
    // The peer's own dial may be under way: a second link would only be retired again.
    if (!ours)
        for (const auto &x : connections)
            if (!x->outgoing() && !x->established() && x->remoteAddress() == k.address &&
                (!x->handshaken() || x->verifiedIdentity() == k.info.identity))
                return;
    if (!mayDial(k.address, now))
        return;
    k.lastDial = now;
    k.dialing = true;
    dial(k.info.id, k.address, k.port);
}

void PeerSession::Impl::dial(const QString &peerId, const asio::ip::address &address,
                             std::uint16_t port) {
    auto c = std::make_shared<Connection>(*this, true, peerId);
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
        k.connection = c;
        c->markEstablished();
        {
            std::lock_guard lock(liveMutex);
            live[hello.id] = c;
        }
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
    k.connection = c;
    c->markEstablished();
    {
        std::lock_guard lock(liveMutex);
        live[hello.id] = c;
    }
    if (!k.found && running) {
        k.found = true;
        k.waitingSince = now;
        deliverPeer(callbacks.found, k.info);
        deliverPeersChanged();
    }
    deliverPeer(callbacks.connected, k.info);
    releaseHeld();
}

// An id belongs to the certificate that proved it first in a session, or that beacons claim for it;
// but a certificate the user accepted wins over one not accepted, and over a claim nothing proved.
// So a stranger that takes the id of an accepted device first cannot lock that device out.
bool PeerSession::Impl::mayHaveId(const Known &k, const QString &identity) const {
    const QString &held = k.info.identity;
    if (held.isEmpty() || held == identity || (!k.found && !k.proven))
        return true;
    if (!isAccepted(identity))
        return false;
    return !k.proven || !isAccepted(held);
}

// Beacons prove nothing: they may not change a proven identity, nor claim for a stranger the id
// an accepted certificate claims.
bool PeerSession::Impl::beaconMayClaim(const Known &k, const QString &identity) const {
    const QString &held = k.info.identity;
    if (held.isEmpty() || held == identity)
        return true;
    if (k.proven)
        return false;
    return isAccepted(identity) || !isAccepted(held);
}

// Another certificate takes the id: the peer listed under it is gone, and the one that took it is
// found in its place.
void PeerSession::Impl::dropClaim(Known &k) {
    if (!k.found)
        return;
    k.found = false;
    deliverPeer(callbacks.lost, k.info);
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
                     *unsaid ? QStringLiteral(" (%1 more refused since the last line)").arg(*unsaid)
                             : QString()));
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

void PeerSession::Impl::sendBeacon(bool goodbye, const udp::endpoint *only) {
    if (!udpSocket.is_open())
        return;
    Beacon b = ownBeacon();
    b.port = boundTcp;
    b.goodbye = goodbye;
    std::string bytes = encodeBeacon(b);
    asio::error_code ec;
    if (only) {
        udpSocket.send_to(asio::buffer(bytes), *only, 0, ec);
        return;
    }
    if (config.multicast) {
        auto group = asio::ip::make_address(config.multicastGroup, ec);
        if (!ec)
            udpSocket.send_to(asio::buffer(bytes), udp::endpoint(group, config.beaconPort), 0, ec);
    }
    std::set<udp::endpoint> targets;
    for (const auto &t : config.unicastTargets) {
        auto address = asio::ip::make_address(t.address, ec);
        if (!ec)
            targets.insert(udp::endpoint(address, t.port));
    }
    // Peers we heard hear us too, also when only their configuration names us.
    for (const auto &[id, k] : peers)
        if (k.found && k.beaconFrom.port() != 0 && !k.beaconFrom.address().is_multicast())
            targets.insert(k.beaconFrom);
    for (const auto &t : targets)
        udpSocket.send_to(asio::buffer(bytes), t, 0, ec);
}

void PeerSession::Impl::scheduleBeacons() {
    beaconTimer.expires_after(config.beaconInterval);
    beaconTimer.async_wait([this](const asio::error_code &ec) {
        if (ec || !running || shuttingDown)
            return;
        tick();
        scheduleBeacons();
    });
}

void PeerSession::Impl::tick() {
    sendBeacon(false);
    auto now = Clock::now();
    std::vector<QString> gone;
    for (auto &[id, k] : peers) {
        if (!k.connection && !k.dialing && now - k.lastSeen > config.silenceTimeout)
            gone.push_back(id);
        else if (k.found)
            maybeDial(k);
    }
    for (const auto &id : gone)
        lose(peers.find(id));
    // Budgets that are full again say nothing the default does not.
    std::erase_if(dialBudgets, [&](const auto &entry) {
        return entry.second.dials + std::chrono::duration<double>(now - entry.second.at) /
                                        std::chrono::duration<double>(kDialEvery) >=
               kDialBurst;
    });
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

// ---------------------------------------------------------------------------------------------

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
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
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

bool PeerSession::sendRawForTesting(const QString &peerId, const QByteArray &bytes) {
    auto c = impl_->liveConnection(peerId);
    if (!c)
        return false;
    auto payload = std::make_shared<const QByteArray>(bytes);
    asio::post(impl_->io, [c, payload] { c->enqueueRaw(payload); });
    return true;
}

void PeerSession::setAcceptedIdentities(const QStringList &identities) {
    std::set<QString> set(identities.cbegin(), identities.cend());
    asio::post(impl_->io, [impl = impl_.get(), set = std::move(set)]() mutable {
        impl->accepted = std::move(set);
        for (const auto &c : impl->connections)
            c->acceptanceChanged();
    });
}

void PeerSession::holdDialsForTesting(bool held) {
    impl_->dialsHeld = held;
}

void PeerSession::dialAgainForTesting(const QString &peerId) {
    asio::post(impl_->io, [impl = impl_.get(), peerId] {
        auto it = impl->peers.find(peerId);
        if (it != impl->peers.end() && it->second.port != 0)
            impl->dial(peerId, it->second.address, it->second.port);
    });
}

std::size_t PeerSession::openLinksForTesting() const {
    std::promise<std::size_t> result;
    auto done = result.get_future();
    asio::post(impl_->io,
               [impl = impl_.get(), &result] { result.set_value(impl->connections.size()); });
    return done.get();
}

void PeerSession::dropConnectionForTesting(const QString &peerId) {
    asio::post(impl_->io, [impl = impl_.get(), peerId] {
        auto it = impl->peers.find(peerId);
        if (it != impl->peers.end() && it->second.connection)
            it->second.connection->close(QString(), false);
    });
}

} // namespace vv::peer
