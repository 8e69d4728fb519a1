#include "platform/peer/PeerInfo.h"

#include <QStringList>

namespace vv::peer {

QString describe(const PeerInfo &peer) {
    QStringList info;
    for (auto it = peer.discoveryInfo.cbegin(); it != peer.discoveryInfo.cend(); ++it)
        info << it.key() + QStringLiteral(": ") + it.value();
    return QStringLiteral("PeerInfo(id: %1, name: %2, discoveryInfo: [%3], identity: %4, "
                          "isConnected: %5)")
        .arg(peer.id, peer.name, info.join(QStringLiteral(", ")), peer.identity.left(16),
             peer.isConnected ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace vv::peer
