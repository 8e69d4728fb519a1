#pragma once
// A peer that speaks the link by hand over a blocking TLS connection, as a stranger would: it shows
// its own certificate and says whatever hello it likes, any id included. Test thread only.

#include "platform/peer/Beacon.h"
#include "platform/peer/PeerIdentity.h"

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace vv::test {

class HandMadePeer {
public:
    explicit HandMadePeer(std::shared_ptr<const peer::PeerIdentity> identity);
    ~HandMadePeer();

    // Connects to 127.0.0.1:port and completes the TLS handshake.
    bool connect(std::uint16_t port);
    // Says the hello (a hello frame holding the beacon).
    bool sendHello(const peer::Beacon &hello);
    bool sendRaw(const QByteArray &bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vv::test
