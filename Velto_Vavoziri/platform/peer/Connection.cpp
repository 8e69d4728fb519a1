// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/peer/Connection.h"

#include "platform/log/Say.h"
#include "platform/memory/KeptBuffers.h"
#include "platform/memory/LargeBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <utility>

namespace vv::peer {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A duplicate link being retired may finish a frame of megabytes before its goodbye.
constexpr auto kRetireTimeout = std::chrono::milliseconds(10000);

// get1 takes a reference of its own, released after hashing; the result is empty when the peer
// showed no certificate, which advanceHandshake refuses.
QString peerFingerprint(SSL *ssl) {
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert)
        return {};
    QString fp = PeerIdentity::fingerprintOf(cert);
    X509_free(cert);
    return fp;
}

// These ends close without a printed line in onSocketEnd, as long as no frame was cut.
bool orderlyEnd(const asio::error_code &ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

} // namespace

// The TLS engine's transport: reads come from the connection's input buffer, writes go to its
// pending ciphertext. An empty input asks the engine to retry later, never signals an end.
struct ConnectionBio {
    static BIO *make(Connection *c);
    static int write(BIO *b, const char *data, std::size_t len, std::size_t *written);
    static int read(BIO *b, char *out, std::size_t len, std::size_t *got);
    static long ctrl(BIO *b, int cmd, long, void *);
};

Connection::Connection(ConnectionOwner &owner, asio::io_context &io, bool outgoing,
                       QString expectedId)
    : owner_(owner), socket_(io), timer_(io), stallTimer_(io), outgoing_(outgoing),
      expectedId_(std::move(expectedId)), reader_(readerLimits(), owner_.sessionConfig().buffers) {}

Connection::~Connection() {
    if (ssl_)
        SSL_free(ssl_); // frees both memory buffers too
}

// verifiedIdentity_ is only set once the handshake is done; whether that fingerprint is accepted
// is for the owner to say.
bool Connection::accepted() const {
    return handshaken_ && owner_.isAccepted(verifiedIdentity_);
}

// A default address when the socket has no remote end, for example after close.
asio::ip::address Connection::remoteAddress() const {
    asio::error_code ec;
    auto ep = socket_.remote_endpoint(ec);
    return ec ? asio::ip::address() : ep.address();
}

void Connection::dial(const tcp::endpoint &to) {
    armTimeout();
    // The shared pointer keeps the connection alive until the callback runs; a failed connect
    // closes without a printed line.
    socket_.async_connect(to, [self = shared_from_this()](const asio::error_code &ec) {
        if (self->closed_)
            return;
        if (ec)
            return self->close(QString(), false);
        self->startTls();
    });
}

void Connection::acceptIncoming() {
    armTimeout();
    startTls();
}

// Data frames of a retired link go to its successor; hellos and goodbyes stay on this link. When
// `ready` is given, pump sends no payload bytes beyond it, and gatherSmall never batches such an
// entry.
void Connection::enqueue(FrameKind kind, std::shared_ptr<const QByteArray> payload,
                         std::shared_ptr<const std::atomic<std::size_t>> ready) {
    if (successor_ && kind == FrameKind::Data)
        return successor_->enqueue(kind, std::move(payload), std::move(ready));
    if (closed_)
        return;
    plain_.push_back(Plain{frameHeader(kind, uint32_t(payload->size())), std::move(payload), true,
                           0, std::move(ready)});
    // Posted instead of pumped at once, so the frames enqueued in one turn can be encrypted
    // together by gatherSmall.
    schedulePump();
}

// Only the front entry can be held up by a growing payload, because pump sends the entries in
// order.
void Connection::grew() {
    if (!closed_ && !plain_.empty() && plain_.front().ready)
        pump();
}

// Bytes without a frame header (framed false, no ready count).
void Connection::enqueueRaw(std::shared_ptr<const QByteArray> bytes) {
    if (successor_)
        return successor_->enqueueRaw(std::move(bytes));
    if (closed_)
        return;
    plain_.push_back(Plain{{}, std::move(bytes), false, 0, nullptr});
    // At once, not with the next burst: a misbehaving device may break the link right after.
    pump();
}

// Queues a goodbye and lets maybeFinish close once every write is done. Before the hello exchange,
// the link closes at once.
void Connection::sayGoodbye() {
    if (closed_ || retired_)
        return;
    closeAfterWrites_ = true;
    if (!established_)
        return close(QString(), false);
    enqueue(FrameKind::Goodbye, std::make_shared<const QByteArray>());
    maybeFinish();
}

// A second call does nothing. It counts the queued messages for one printed line unless quiet,
// drops all queued plaintext and ciphertext, and abandons a frame being followed so that its
// waiter wakes. The owner is told last, after the socket is closed.
void Connection::close(const QString &reason, bool quiet) {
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
        say("Could not send " + std::to_string(unsent) + " message(s) to " + who().toStdString() +
            ": the link closed");
    plain_.clear();
    cipher_.clear();
    if (auto followed = std::exchange(arriving_, nullptr))
        followed->abandon();
    timer_.cancel();
    stallTimer_.cancel();
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    owner_.onClosed(shared_from_this());
}

// Once the hello exchange is done: the reader gets the established limits, and the handshake
// timeout stops.
void Connection::markEstablished() {
    established_ = true;
    reader_.setLimits(readerLimits());
    timer_.cancel();
}

// Hands the traffic of this link to a duplicate. Entries that unsentMessage() accepts move to `to`
// in their order, while the others stay and go out ahead of this link's goodbye. The link then
// closes after its writes, but only once endReading was called. A link already retired or closed
// only records a successor if it has none.
void Connection::retire(const std::shared_ptr<Connection> &to) {
    if (retired_ || closed_) {
        if (!successor_)
            successor_ = to;
        return;
    }
    retired_ = true;
    // retireOrder() reports this number; a link never retired reports the largest value.
    retireOrder_ = owner_.nextRetirement();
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
    // Since retired_ is now set, this arms kRetireTimeout: a duplicate that does not end within it
    // is closed.
    armTimeout();
    closeAfterWrites_ = true;
    enqueue(FrameKind::Goodbye, std::make_shared<const QByteArray>());
}

std::uint64_t Connection::retireOrder() const {
    return retired_ ? retireOrder_ : std::numeric_limits<std::uint64_t>::max();
}

void Connection::endReading() {
    readEnded_ = true;
    maybeFinish();
}

QString Connection::who() const {
    return remote_.name.isEmpty() ? QStringLiteral("a peer") : printable(remote_.name);
}

// Takes the oldest queued OpenSSL error, or "unknown error", and clears the queue so that it
// cannot be reported by a later call.
QString Connection::tlsError() {
    char buf[256] = "unknown error";
    if (unsigned long e = ERR_get_error())
        ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return QString::fromLatin1(buf);
}

// One timer serves both the handshake and a retirement; expires_after cancels any earlier wait,
// whose handler then sees an error and returns. The weak pointer keeps the timer from prolonging
// the connection's life.
void Connection::armTimeout() {
    timer_.expires_after(retired_ ? kRetireTimeout : owner_.sessionConfig().handshakeTimeout);
    timer_.async_wait([weak = weak_from_this()](const asio::error_code &ec) {
        auto self = weak.lock();
        if (ec || !self || (self->established_ && !self->retired_))
            return;
        if (self->retired_)
            return self->close(
                QStringLiteral("Peer link: %1 did not end a duplicate link").arg(self->who()),
                false);
        self->close(QStringLiteral("Peer link: the handshake with %1 timed out").arg(self->who()),
                    false);
    });
}

// Builds the TLS session on the connection's own BIO, so the engine reads from inbuf_ and writes
// into cipherOut_. It then starts the handshake and, unless that closed the link, the read loop.
void Connection::startTls() {
    asio::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored); // the engine's own reads must never block
    ssl_ = SSL_new(owner_.tlsContext());
    BIO *bio = ConnectionBio::make(this);
    if (!ssl_ || !bio) {
        BIO_free(bio);
        return close(QStringLiteral("Peer link: no TLS session could be made"), false);
    }
    SSL_set_bio(ssl_, bio, bio); // one reference, owned by ssl_ from here on
    // Enough for the handshake and small messages; large ones take chunks (see takeChunk).
    cipherOut_.reserve(qsizetype(kCopyOutAtMost));
    if (outgoing_)
        SSL_set_connect_state(ssl_);
    else
        SSL_set_accept_state(ssl_);
    // The starting size of the read buffer; readSocket doubles it when leftovers fill it.
    inbuf_.resize(kReadPiece);
    advanceHandshake();
    if (!closed_)
        readSocket();
}

// Runs the handshake as far as the buffered bytes allow and sends what it produced. WANT_READ or
// WANT_WRITE wait for the next socket read. A failed incoming handshake prints its TLS reason,
// while a failed outgoing one closes without a printed line.
void Connection::advanceHandshake() {
    ERR_clear_error();
    int r = SSL_do_handshake(ssl_);
    int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
    flushCipher();
    if (r == 1) {
        handshaken_ = true;
        verifiedIdentity_ = peerFingerprint(ssl_);
        if (verifiedIdentity_.isEmpty())
            return close(QStringLiteral("Peer link: refused a peer without certificate"), false);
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

void Connection::sendHello() {
    auto bytes = std::make_shared<const QByteArray>(
        QByteArray::fromStdString(encodeBeacon(owner_.ownBeacon())));
    enqueue(FrameKind::Hello, std::move(bytes));
}

// The read loop: each completed read feeds the handshake or the plaintext reader, and then issues
// the next read unless the link closed. A failure kept by readSocketNow is handled here instead of
// reading.
void Connection::readSocket() {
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
    // Reached only when unconsumed bytes fill the whole buffer; doubling leaves the read some
    // room.
    if (inEnd_ == inbuf_.size())
        inbuf_.resize(inbuf_.size() * 2);
    readPending_ = true;
    const std::size_t room = inbuf_.size() - inEnd_;
    socket_.async_read_some(
        asio::buffer(inbuf_.data() + inEnd_, room),
        [self = shared_from_this(), room](const asio::error_code &ec, std::size_t n) {
            self->readPending_ = false;
            if (self->closed_)
                return;
            if (ec)
                return self->onSocketEnd(ec);
            self->inEnd_ += n;
            // A read that filled all its room suggests that the socket holds more, which is the
            // only case in which readSocketNow tries.
            self->socketMayHoldMore_ = n == room;
            if (!self->handshaken_)
                self->advanceHandshake();
            else
                self->processPlain();
            if (!self->closed_)
                self->readSocket();
        });
}

// Called by the BIO when the engine wants bytes and inbuf_ is drained. It reads at once from the
// non-blocking socket, so a large record need not wait a trip through the event loop. It does
// nothing while an asynchronous read owns the buffer. would_block gives zero bytes, and any other
// error is kept for readSocket.
void Connection::readSocketNow() {
    if (readPending_ || readFailed_ || !socketMayHoldMore_)
        return;
    // The BIO calls this only when inPos_ equals inEnd_, so nothing is lost.
    inPos_ = inEnd_ = 0;
    asio::error_code ec;
    inEnd_ = socket_.read_some(asio::buffer(inbuf_), ec);
    socketMayHoldMore_ = inEnd_ == inbuf_.size();
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
        readFailed_ = ec;
}

// An end inside a frame is always reported; between frames, orderly ends and aborted operations
// close quietly.
void Connection::onSocketEnd(const asio::error_code &ec) {
    if (reader_.insideFrame())
        return close(QStringLiteral("Peer link: %1 ended the connection inside a frame").arg(who()),
                     false);
    close(orderlyEnd(ec) || ec == asio::error::operation_aborted
              ? QString()
              : QStringLiteral("Peer link: lost %1 (%2)")
                    .arg(who(), QString::fromStdString(ec.message())),
          false);
}

// Before the hello exchange, only a hello-sized frame is allowed and the flag is false. After it,
// accepted peers get the configured maximum and others get kMaxStrangerPayload.
FrameReader::Limits Connection::readerLimits() const {
    if (!established_)
        return {false, kMaxHelloPayload};
    return {true, accepted() ? owner_.sessionConfig().maxFramePayload : kMaxStrangerPayload};
}

// Closes a link whose frame stops moving. For accepted peers the time counts from the last
// progress, and for others from the frame's start, so a peer not accepted must finish each frame
// within frameStallTimeout. One wait at a time: a timer that fires before the moved deadline waits
// again.
void Connection::watchStall() {
    if (stallArmed_ || closed_ || !established_ || !reader_.insideFrame())
        return;
    const auto deadline =
        (accepted() ? lastProgress_ : frameStart_) + owner_.sessionConfig().frameStallTimeout;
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
                         self->owner_.sessionConfig().frameStallTimeout;
        if (Clock::now() < due)
            return self->watchStall();
        self->close(
            QStringLiteral("Peer link: closed the link to %1: a frame stalled").arg(self->who()),
            false);
    });
}

// Drains plaintext from the engine into the frame reader until the engine wants more bytes. Each
// piece updates lastProgress_, and the first bytes of a frame set frameStart_. Reads are capped at
// 1 GiB to fit SSL_read's int length.
void Connection::processPlain() {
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
            followArrival();
            break;
        case FrameReader::Result::Frame:
            // A followed frame is marked complete before delivery, so its waiter sees every byte.
            if (auto followed = std::exchange(arriving_, nullptr))
                followed->setArrived(followed->size());
            onFrame(reader_.kind(), reader_.takePayload());
            break;
        case FrameReader::Result::Error:
            return close(QStringLiteral("Peer link: closed the link to %1: %2%3")
                             .arg(who(), QString::fromStdString(reader_.errorText()),
                                  reader_.error() == FrameReader::Error::TooLarge && established_ &&
                                          !accepted()
                                      ? QStringLiteral(" for a device not accepted yet")
                                      : QString()),
                         false);
        }
    }
}

// Lets a reader decode a large data payload while it arrives. Once the payload of a data frame of
// at least followFrom bytes has begun, an ArrivingFrame over the reader's buffer goes to
// config.arriving, and later pieces only advance its count. Without that callback, nothing is
// followed.
void Connection::followArrival() {
    if (arriving_)
        return arriving_->setArrived(reader_.payloadArrived());
    const SessionConfig &config = owner_.sessionConfig();
    if (!config.arriving || !reader_.inPayload() || reader_.kind() != FrameKind::Data ||
        reader_.payloadLength() < config.followFrom)
        return;
    arriving_ = std::make_shared<ArrivingFrame>(reader_.payloadSoFar());
    arriving_->setArrived(reader_.payloadArrived());
    config.arriving(arriving_);
}

// A hello must decode, be for our service, name the certificate the handshake verified and, on an
// outgoing link, carry the dialled id; a hello of another service closes quietly.
void Connection::onFrame(FrameKind kind, QByteArray payload) {
    switch (kind) {
    case FrameKind::Hello: {
        std::string error;
        auto hello = decodeBeacon(payload.constData(), std::size_t(payload.size()), &error);
        if (!hello)
            return close(QStringLiteral("Peer link: refused a peer: its hello is malformed (%1)")
                             .arg(QString::fromStdString(error)),
                         false);
        if (hello->service != owner_.sessionConfig().serviceType)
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
        owner_.onHello(shared_from_this(), *hello);
        break;
    }
    case FrameKind::Data:
        owner_.onData(shared_from_this(), std::move(payload));
        break;
    case FrameKind::Goodbye:
        return owner_.onGoodbye(shared_from_this());
    }
}

void Connection::schedulePump() {
    if (pumpScheduled_)
        return;
    pumpScheduled_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->pumpScheduled_ = false;
        self->pump();
    });
}

// Encrypts queued plaintext while the ciphertext that is queued or buffered stays under
// kCipherHigh; each write completion calls pump again. Runs of small frames are encrypted as one
// write. Otherwise the front entry goes in pieces: first its header, then payload slices of at
// most kSlice, never past what is ready.
void Connection::pump() {
    while (!closed_ && handshaken_ && !plain_.empty() &&
           cipherQueued_ + std::size_t(cipherOut_.size()) < kCipherHigh) {
        if (const std::size_t frames = gatherSmall(); frames > 0) {
            if (!encrypt(gathered_.data(), gathered_.size()))
                return;
            plain_.erase(plain_.begin(), plain_.begin() + std::ptrdiff_t(frames));
        } else {
            Plain &p = plain_.front();
            const std::size_t headerSize = p.framed ? p.header.size() : 0;
            const std::size_t total = headerSize + std::size_t(p.payload->size());
            const std::size_t available = p.available();
            if (p.offset >= available)
                break; // the rest of a growing message is not written yet (grew() goes on)
            const char *data;
            std::size_t len;
            if (p.offset < headerSize) {
                data = reinterpret_cast<const char *>(p.header.data()) + p.offset;
                len = headerSize - p.offset;
            } else {
                data = p.payload->constData() + (p.offset - headerSize);
                len = std::min(kSlice, available - p.offset);
            }
            makeCipherRoom(len);
            if (!encrypt(data, len))
                return;
            p.offset += len;
            if (p.offset >= total)
                plain_.pop_front();
        }
        // Flushed inside the loop, so the socket starts writing before a large message is wholly
        // encrypted.
        if (std::size_t(cipherOut_.size()) >= kFlushAt)
            flushCipher();
    }
    flushCipher();
    maybeFinish();
}

// Concatenates leading whole frames into gathered_ up to kGatherAtMost bytes. It stops at the
// first entry that is partly sent, has a ready count, or would overflow, which keeps the order.
// Zero means the front entry goes alone.
std::size_t Connection::gatherSmall() {
    gathered_.clear();
    std::size_t frames = 0;
    for (const Plain &p : plain_) {
        const std::size_t headerSize = p.framed ? p.header.size() : 0;
        const std::size_t total = headerSize + std::size_t(p.payload->size());
        if (p.offset != 0 || p.ready || gathered_.size() + total > kGatherAtMost)
            break;
        gathered_.append(reinterpret_cast<const char *>(p.header.data()), headerSize);
        gathered_.append(p.payload->constData(), std::size_t(p.payload->size()));
        ++frames;
    }
    return frames;
}

// On failure the link is closed and false stops pump.
bool Connection::encrypt(const char *data, std::size_t len) {
    if (len == 0)
        return true;
    ERR_clear_error();
    // The engine takes all or nothing: its output buffer never refuses.
    if (SSL_write(ssl_, data, int(len)) <= 0) {
        close(QStringLiteral("Could not send to %1: %2").arg(who(), tlsError()), false);
        return false;
    }
    return true;
}

// Queues cipherOut_ for writing: small output is copied so that its chunk is reused, while large
// output is handed over whole and replaced by a fresh chunk. cipherQueued_ counts the queued bytes
// that pump compares with kCipherHigh.
void Connection::flushCipher() {
    if (closed_ || cipherOut_.isEmpty())
        return;
    const std::size_t size = std::size_t(cipherOut_.size());
    cipherQueued_ += size;
    // Small messages go one flush each: a new chunk of a megabyte and a half for each would cost
    // far more than the message (the allocator maps, clears and unmaps it every time), so their
    // records are copied out and the chunk is kept.
    if (size <= kCopyOutAtMost) {
        cipher_.push_back(std::make_shared<QByteArray>(cipherOut_.constData(), qsizetype(size)));
        cipherOut_.resize(0); // keeps its room
    } else {
        cipher_.push_back(std::make_shared<QByteArray>(std::move(cipherOut_)));
        cipherOut_ = takeChunk();
    }
    if (!socketWriting_)
        writeSocket();
}

// Writes queued chunks one at a time. Each completion releases its bytes, recycles the chunk, lets
// pump refill the queue and starts the next write. With nothing queued, it stops, gives the spare
// chunks away if no plaintext waits, and lets a closing link finish.
void Connection::writeSocket() {
    if (closed_)
        return;
    if (cipher_.empty()) {
        socketWriting_ = false;
        if (plain_.empty()) {
            // An idle link holds no chunks: they go to the session's kept buffers where it
            // has them (for the next message of any link), else back to the system.
            if (KeptBuffers *kept = owner_.sessionConfig().buffers)
                for (const QByteArray &chunk : spareChunks_)
                    kept->keep(chunk);
            spareChunks_.clear();
        }
        return maybeFinish();
    }
    socketWriting_ = true;
    auto chunk = cipher_.front();
    asio::async_write(socket_, asio::buffer(chunk->constData(), std::size_t(chunk->size())),
                      [self = shared_from_this(), chunk](const asio::error_code &ec, std::size_t) {
                          if (self->closed_)
                              return;
                          if (ec) {
                              self->socketWriting_ = false;
                              return self->close(
                                  QStringLiteral("Could not send to %1: %2")
                                      .arg(self->who(), QString::fromStdString(ec.message())),
                                  false);
                          }
                          self->cipherQueued_ -= std::size_t(chunk->size());
                          self->cipher_.pop_front();
                          self->keepChunk(*chunk);
                          self->pump();
                          self->writeSocket();
                      });
}

// Takes a spare chunk of this link first, then one of the session's kept buffers, and only then
// allocates a new huge-page buffer; the chunk comes back empty with its capacity.
QByteArray Connection::takeChunk() {
    QByteArray chunk;
    if (!spareChunks_.empty()) {
        chunk = std::move(spareChunks_.back());
        spareChunks_.pop_back();
    } else if (KeptBuffers *kept = owner_.sessionConfig().buffers) {
        chunk = kept->takeKept(qsizetype(kHugePage)); // one an idle link gave back
    }
    if (chunk.isNull()) {
        // One huge page where the kernel has them: each large message after an idle spell
        // takes new chunks, and faulting in their small pages one by one cost more than the
        // encryption.
        static_assert(kCipherChunk <= kHugePage);
        chunk = largeBufferToFill(qsizetype(kHugePage));
    }
    chunk.resize(0); // keeps its room
    return chunk;
}

// Makes room for the records of `plain` bytes, estimated as the plaintext plus 1/256 plus 1 kB.
// For example, a 256 kB slice needs 256 + 1 + 1 = 258 kB beyond what cipherOut_ holds. Room before
// the data does not count. When the room is short, the pending bytes move to the start of a fresh
// chunk.
void Connection::makeCipherRoom(std::size_t plain) {
    // Records add a few bytes to each 16 kB of plaintext.
    const auto need = cipherOut_.size() + qsizetype(plain + plain / 256 + 1024);
    if (need <= cipherOut_.capacity() - cipherOut_.data_ptr().freeSpaceAtBegin())
        return;
    QByteArray chunk = takeChunk();
    chunk.append(cipherOut_);
    cipherOut_ = std::move(chunk);
}

// isDetached ensures that no other QByteArray still shares the buffer before it is written again.
void Connection::keepChunk(QByteArray &chunk) {
    // As many as the queue holds at its highest; small copies and odd sizes go.
    if (std::size_t(chunk.capacity()) >= kCipherChunk && chunk.isDetached() &&
        spareChunks_.size() < kCipherHigh / kCipherChunk + 1)
        spareChunks_.push_back(std::move(chunk));
}

// A closing link ends only when nothing is queued, encrypted or being written; a retired link also
// waits for endReading.
void Connection::maybeFinish() {
    if (closeAfterWrites_ && !closed_ && plain_.empty() && cipher_.empty() && !socketWriting_ &&
        cipherOut_.isEmpty() && (!retired_ || readEnded_))
        close(QString(), false);
}
// One BIO_METHOD per process, made on first use; each BIO carries its Connection so that the
// callbacks reach its buffers. A null result makes startTls close the link.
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

// Takes all the ciphertext into cipherOut_, so SSL_write never sees a partial write.
int ConnectionBio::write(BIO *b, const char *data, std::size_t len, std::size_t *written) {
    BIO_clear_retry_flags(b);
    auto *c = static_cast<Connection *>(BIO_get_data(b));
    c->cipherOut_.append(data, qsizetype(len));
    *written = len;
    return 1;
}

// Serves buffered bytes, and tries one immediate socket read when they are drained. Still having
// none, it sets the retry flag so that the engine reports WANT_READ instead of an end of stream.
int ConnectionBio::read(BIO *b, char *out, std::size_t len, std::size_t *got) {
    BIO_clear_retry_flags(b);
    auto *c = static_cast<Connection *>(BIO_get_data(b));
    if (c->inPos_ == c->inEnd_)
        c->readSocketNow();
    const std::size_t n = std::min(len, c->inEnd_ - c->inPos_);
    *got = n;
    if (n == 0) {
        BIO_set_retry_read(b); // more comes by the next asynchronous read
        return 0;
    }
    std::memcpy(out, c->inbuf_.data() + c->inPos_, n);
    c->inPos_ += n;
    return 1;
}

// Flush has nothing to do, because writing happens in flushCipher. PENDING and WPENDING report the
// bytes waiting on each side, and other controls answer 0.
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

} // namespace vv::peer
