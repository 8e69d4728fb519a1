#include "platform/peer/PeerInfo.h"

#include "platform/log/Say.h"

#include <QStringList>

namespace vv::peer {

// Everything in the record but the connection flag comes from the peer: all of it is escaped.
QString describe(const PeerInfo &peer) {
    QStringList info;
    for (auto it = peer.discoveryInfo.cbegin(); it != peer.discoveryInfo.cend(); ++it)
        info << printable(it.key()) + QStringLiteral(": ") + printable(it.value());
    return QStringLiteral("PeerInfo(id: %1, name: %2, discoveryInfo: [%3], identity: %4, "
                          "isConnected: %5)")
        .arg(printable(peer.id), printable(peer.name), info.join(QStringLiteral(", ")),
             printable(peer.identity.left(16)),
             peer.isConnected ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace vv::peer
