#pragma once
// The discovery datagram of the peer link, sent every second to the multicast group and the
// configured unicast targets, and the hello a session opens with (the same fields but the port).
// Pure functions: callable from any thread.

#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace vv::peer {

struct Beacon {
    QString service;  // the service type; beacons of other services are ignored
    QString id;       // the sender's peer id
    QString name;     // its display name
    QString identity; // its certificate fingerprint
    QMap<QString, QString> info;
    std::uint16_t port = 0; // its TCP port (0 in a hello)
    bool goodbye = false;   // the sender stops advertising

    bool operator==(const Beacon &) const = default;
};

// Datagrams and hellos larger than this are not ours.
inline constexpr std::size_t kMaxBeaconSize = 8 * 1024;

std::string encodeBeacon(const Beacon &beacon);

// Nothing, with the reason in *error, for bytes that are no beacon (not JSON, missing or
// wrong-typed fields, an empty or overlong id, oversized).
std::optional<Beacon> decodeBeacon(const char *data, std::size_t size, std::string *error);

} // namespace vv::peer
