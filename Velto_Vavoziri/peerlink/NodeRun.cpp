#include "peerlink/NodeRun.h"

#include "peerlink/VeltoVR.h"
#include "platform/log/Say.h"

namespace vv {

bool canRun(const ProjectNode &node, const VeltoVR &link, bool connectionRequired) {
    if (connectionRequired && !link.isConnected())
        return false;
    return node.canInstall();
}

void run(const ProjectNode &node, VeltoVR &link, const std::optional<QString> &editedText) {
    // The edited text is sent as it stands but not stored in `json`: `json` is what the file holds,
    // and Save skips a text equal to it.
    const std::optional<QString> text = editedText ? editedText : node.json();
    if (!text) {
        say("OOPS, no json data");
        return;
    }
    if (link.arlogEnabled())
        link.setARlog(true);
    link.sendLocalServer(link.currentLocalServer());
    QString type;
    if (node.isType(NodeType::action))
        type = QStringLiteral("RUN_AR_ACTION");
    else if (node.isType(NodeType::ext))
        type = QStringLiteral("INSTALL_EXTENSION");
    else
        return;
    link.encodeAndSend(VavoziriMessage{type, QStringLiteral("VAVOZIRI"), std::nullopt},
                       text->toUtf8());
}

} // namespace vv
