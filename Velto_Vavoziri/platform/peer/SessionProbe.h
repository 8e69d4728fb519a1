#pragma once
// Reaches into a PeerSession to do what a misbehaving device or a broken network does to a link,
// and to see what the link table holds: the device simulator plays broken devices with it, and
// the tests make the races they check (a duplicate link, a link that stays down). A session used
// by the application never meets one.
//
// Threads: the main thread, as the session's own calls; the effects happen on the session's io
// thread in the order they were asked for, after what was asked of the session before.

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace vv::peer {

class PeerSession;

class SessionProbe {
public:
    explicit SessionProbe(PeerSession &session) : session_(session) {}

    // Writes the bytes as they are into the TLS stream of the link with that peer (malformed
    // frames). False when no link with it is open.
    bool sendRaw(const QString &peerId, const QByteArray &bytes);
    // Closes the link with that peer without a goodbye, as a broken network would.
    void dropLink(const QString &peerId);
    // While held, no dial starts: a link that ends stays down unless the peer dials.
    void holdDials(bool held);
    // Dials the peer although a link with it is open: the duplicate both sides must resolve.
    void dialAgain(const QString &peerId);
    // The open links, also those in their handshake or being retired.
    std::size_t openLinks() const;
    // Whether the link with that peer has read part of a frame and waits for the rest.
    bool readingFrame(const QString &peerId) const;

private:
    PeerSession &session_;
};

} // namespace vv::peer
