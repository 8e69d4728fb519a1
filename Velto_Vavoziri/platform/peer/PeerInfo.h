#pragma once
// The session layer's record of one remote peer. A plain value: copy it freely between threads.

#include <QMap>
#include <QString>

namespace vv::peer {

struct PeerInfo {
    // Chosen by the remote process at start; stable while that process runs. Also the address of
    // sends, in place of a transport-level peer object.
    QString id;
    // The display name the remote peer announces.
    QString name;
    // What the remote peer announces besides its name (may be empty).
    QMap<QString, QString> discoveryInfo;
    // SHA-256 fingerprint (lowercase hex) of the remote peer's certificate. Announced in beacons;
    // the layer refuses a session whose TLS certificate does not match it, so on a connected peer
    // it is the proven identity.
    QString identity;
    // The layer's view of the connection when the record was made.
    bool isConnected = false;

    bool operator==(const PeerInfo &) const = default;
};

// One line describing the peer, for the printed lines of the link (what the peer announced is
// escaped, see printable()).
QString describe(const PeerInfo &peer);

} // namespace vv::peer
