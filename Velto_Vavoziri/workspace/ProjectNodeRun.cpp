// Running a node on the device: the node's text goes over the peer link to the involved devices.
#include "workspace/ProjectNode.h"

#include "app/Selected.h"
#include "peerlink/VeltoVR.h"
#include "platform/log/Say.h"

namespace vv {

bool ProjectNode::canRun(bool connectionRequired) const {
    if (connectionRequired && !VeltoVR::isConnected())
        return false;
    return canInstall();
}

void ProjectNode::run(const std::optional<QString> &editedText) const {
    // The edited text is sent as it stands but not stored in `json`: `json` is what the file holds,
    // and Save skips a text equal to it.
    const std::optional<QString> text = editedText ? editedText : json_;
    if (!text) {
        say("OOPS, no json data");
        return;
    }
    if (VeltoVR::arlogEnabled())
        VeltoVR::setARlog(true);
    if (auto project = Selected::project())
        VeltoVR::sendLocalServer(project->localServer());
    QString type;
    if (isType(NodeType::action))
        type = QStringLiteral("RUN_AR_ACTION");
    else if (isType(NodeType::ext))
        type = QStringLiteral("INSTALL_EXTENSION");
    else
        return;
    encodeAndSend(VavoziriMessage{type, QStringLiteral("VAVOZIRI"), std::nullopt}, text->toUtf8());
}

} // namespace vv
