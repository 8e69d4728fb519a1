#pragma once
// One TLS connection with a peer and its framing: the handshake, the hello, frames read through a
// FrameReader under the limits of the peer's standing, frames written in order, the timeouts of
// the handshake and of a stalled frame, and the retirement of a duplicate link. What the frames
// mean to the session goes to its owner, the link table, through ConnectionOwner: the hello, each
// message, the goodbye and the end of the link.
//
// TLS runs over memory buffers rather than a TLS stream: messages reach tens of megabytes, and a
// stream moves one 16 kB record per socket call. Here plaintext is encrypted in large slices and
// the ciphertext leaves in large writes; what arrives is read in large pieces and decrypted
// record by record without further system calls. The TLS engine's I/O goes straight to and from
// the connection's own buffers (see ConnectionBio), and while data keeps coming the engine's
// reads refill the input buffer from the socket at once, without a trip through the io loop.
// The engine itself reads no further than the record it decrypts: with read-ahead it would move
// every byte it holds beyond that record to the front of its buffer before each record, a cost
// that grows with the square of the records one read brings (thousands of small messages).
//
// Threads: lives on the session's io thread; owned by the link table and by its own pending
// operations.

// Asio first: Qt's keyword macros must not reach its headers.
#include <asio.hpp>

#include "platform/peer/ArrivingFrame.h"
#include "platform/peer/Beacon.h"
#include "platform/peer/FrameReader.h"
#include "platform/peer/PeerSession.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <openssl/types.h>
#include <string>
#include <vector>

namespace vv::peer {

struct ConnectionBio;
class Connection;

// What a connection asks of the table it belongs to: the session's settings and TLS context, who
// we are, whom the user accepted; and where what it reads goes. Io thread.
class ConnectionOwner {
public:
    virtual const SessionConfig &sessionConfig() const = 0;
    virtual SSL_CTX *tlsContext() = 0;
    // Who we are, as hellos say it.
    virtual Beacon ownBeacon() const = 0;
    // Whether the user accepted the peer with that certificate fingerprint.
    virtual bool isAccepted(const QString &identity) const = 0;
    // Orders retired duplicate links: each call gives a larger number than the last.
    virtual std::uint64_t nextRetirement() = 0;

    virtual void onHello(const std::shared_ptr<Connection> &c, const Beacon &hello) = 0;
    virtual void onData(const std::shared_ptr<Connection> &c, QByteArray data) = 0;
    virtual void onGoodbye(const std::shared_ptr<Connection> &c) = 0;
    // The connection closed (for whatever reason): its last event.
    virtual void onClosed(const std::shared_ptr<Connection> &c) = 0;

protected:
    ~ConnectionOwner() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
    friend struct ConnectionBio;

public:
    // A link we dial to the peer with that id, or (outgoing false, no id) one we accept.
    Connection(ConnectionOwner &owner, asio::io_context &io, bool outgoing, QString expectedId);
    ~Connection();

    asio::ip::tcp::socket &socket() { return socket_; }
    bool outgoing() const { return outgoing_; }
    std::chrono::steady_clock::time_point since() const { return since_; }
    bool established() const { return established_; }
    bool handshaken() const { return handshaken_; }
    bool closed() const { return closed_; }
    const PeerInfo &remote() const { return remote_; }
    const QString &expectedId() const { return expectedId_; }
    const QString &verifiedIdentity() const { return verifiedIdentity_; }
    // Part of a frame came, and the rest is awaited.
    bool readingFrame() const { return reader_.insideFrame(); }
    // The user accepted the certificate the peer proved.
    bool accepted() const;
    // The set of accepted identities changed: a peer accepted now may send large frames.
    void acceptanceChanged() { reader_.setLimits(readerLimits()); }
    asio::ip::address remoteAddress() const;
    void dial(const asio::ip::tcp::endpoint &to);
    void acceptIncoming();
    // `ready`, where given, says how many bytes of the payload are final so far (see
    // PeerSession::GrowingMessage); grew() says it rose.
    void enqueue(FrameKind kind, std::shared_ptr<const QByteArray> payload,
                 std::shared_ptr<const std::atomic<std::size_t>> ready = nullptr);
    void grew();
    // Bytes as they are, unframed, into the stream (what a misbehaving device sends).
    void enqueueRaw(std::shared_ptr<const QByteArray> bytes);

    // Sends a goodbye frame and closes once everything queued is written.
    void sayGoodbye();

    // Ends the connection. A non-empty reason is printed as one line.
    void close(const QString &reason, bool quiet);
    void markEstablished();

    // Duplicate links: of two links with a peer, both sides keep the same one. The other one is
    // retired rather than cut, so that no message is lost or delivered twice: frames not begun
    // move to the kept link in their order; a frame begun is finished here, followed by a
    // goodbye; what the peer wrote here is read up to its goodbye, and the kept link's messages
    // are held back until then (see the link table's mustHold), since the peer wrote them later.
    void retire(const std::shared_ptr<Connection> &to);
    bool retired() const { return retired_; }
    // Retired links are ordered by when they were retired; a link in use comes after all of them.
    std::uint64_t retireOrder() const;
    const std::shared_ptr<Connection> &successor() const { return successor_; }

    // The peer's goodbye on a retired link: nothing more comes from it.
    void endReading();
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
        std::shared_ptr<const std::atomic<std::size_t>> ready; // null: all of the payload is

        // Bytes of header and payload that may be encrypted now.
        std::size_t available() const {
            const std::size_t headerSize = framed ? header.size() : 0;
            return headerSize +
                   (ready ? ready->load(std::memory_order_acquire) : std::size_t(payload->size()));
        }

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
    // Up to this much ciphertext a flush copies out, keeping the chunk for the next records.
    static constexpr std::size_t kCopyOutAtMost = 64 * 1024;
    // Small frames are encrypted together, up to one record's worth of plaintext.
    static constexpr std::size_t kGatherAtMost = 16 * 1024;

    // The peer's name as the printed lines show it: it chose the name, so it is escaped.
    QString who() const;
    static QString tlsError();
    void armTimeout();
    void startTls();
    void advanceHandshake();
    void sendHello();
    void readSocket();
    // The engine wants more than the input buffer holds: when the last read of the socket filled
    // all the room it had, more is likely waiting and is read at once.
    void readSocketNow();
    void onSocketEnd(const asio::error_code &ec);

    // What the peer may send next: its hello first, then frames up to the configured size, or
    // small ones until the user accepted it.
    FrameReader::Limits readerLimits() const;

    // A frame begun must go on arriving: from an accepted peer, some byte of it within the stall
    // time (a large message on a slow network takes a while); from a stranger, whose frames are
    // small, all of it. The handshake and retirement timeouts cover the links not in use.
    void watchStall();

    // Decrypts what has arrived and hands on every complete frame.
    void processPlain();
    // Bytes of a large message came: whoever follows it hears of them (see
    // SessionConfig::arriving).
    void followArrival();
    void onFrame(FrameKind kind, QByteArray payload);

    // Frames queued in one turn of the io loop (a burst of sends) go out together: one record,
    // one write, one wake-up of the peer. The pump runs once the sends queued before it are in.
    void schedulePump();
    // Encrypts queued frames while the ciphertext waiting for the socket stays below its limit.
    void pump();
    // Copies the small frames at the front of the queue, none of which went out yet, into
    // gathered_ (up to kGatherAtMost bytes), to be encrypted as one record: a record each for a
    // header and its payload would double the engine's work and the bytes sent. Gives how many.
    std::size_t gatherSmall();
    // Encrypts into cipherOut_; on failure closes the connection and gives false.
    bool encrypt(const char *data, std::size_t len);
    void flushCipher();
    // An empty chunk for cipherOut_: a spare one, or a new one.
    QByteArray takeChunk();
    // Lets cipherOut_ take the records of `plain` bytes without growing (and copying) it.
    void makeCipherRoom(std::size_t plain);
    void keepChunk(QByteArray &chunk);
    void writeSocket();
    void maybeFinish();
    ConnectionOwner &owner_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer stallTimer_;
    bool stallArmed_ = false;
    std::chrono::steady_clock::time_point frameStart_{}, lastProgress_{}; // of the frame being read
    SSL *ssl_ = nullptr;
    bool outgoing_;
    QString expectedId_;
    QString verifiedIdentity_;
    const std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    PeerInfo remote_;
    bool handshaken_ = false;
    bool established_ = false;
    bool closed_ = false;
    bool closeAfterWrites_ = false;
    bool socketWriting_ = false;
    bool pumpScheduled_ = false;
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
    // The last read of the socket filled the room it had. A read that found less emptied the
    // socket: reading it again at once would find nothing, and the io loop says when more came.
    bool socketMayHoldMore_ = false;
    // How the engine's own read of the socket ended (end of stream or an error), reported once
    // the engine has used up everything before it.
    asio::error_code readFailed_;
    // Ciphertext the TLS engine produced, not yet queued for the socket.
    QByteArray cipherOut_;
    // Chunks the socket is done with, for cipherOut_ to take again: a large message goes through
    // a few chunks, each page of which would otherwise be mapped and faulted in anew.
    std::vector<QByteArray> spareChunks_;
    std::string gathered_; // see gatherSmall
    FrameReader reader_;
    // The large message being read, as its follower sees it.
    std::shared_ptr<ArrivingFrame> arriving_;
};

} // namespace vv::peer
