#pragma once
// One device of the peer list: the session's record of it and the two flags the application keeps.
// A plain value: callable from any thread (the shared list itself is main-thread only).

#include "platform/peer/PeerInfo.h"

#include <QHashFunctions>

namespace vv {

struct AppPeer {
    peer::PeerInfo peer;
    // The device receives the messages the application sends.
    bool involved = false;
    // The device has said "ARLOG AVAILABLE".
    bool canARlog = false;

    // The identity of an entry in lists and selections.
    const QString &id() const { return peer.id; }

    bool operator==(const AppPeer &) const = default;
};

size_t qHash(const AppPeer &p, size_t seed = 0);

} // namespace vv
