#pragma once
// Running a node on the device: the node's text goes over the peer link to the involved devices.
//
// Threads: main thread only.

#include "workspace/ProjectNode.h"

#include <QString>
#include <optional>

namespace vv {

class VeltoVR;

// With a required connection: false unless the device link has a session and an involved device;
// then the node's canInstall().
bool canRun(const ProjectNode &node, const VeltoVR &link, bool connectionRequired);
// Sends the node to the involved devices: an action is run ("RUN_AR_ACTION"), an extension
// installed ("INSTALL_EXTENSION"); before that "ENABLE ARLOG" while the link's ARlog flag is on and
// the current project's local server URL. `editedText` is what the code view holds, so that
// unsaved edits are what is sent; without it the node's own text goes. The text sent is never
// recorded as the node's saved text (the next Save must still write the edits).
void run(const ProjectNode &node, VeltoVR &link,
         const std::optional<QString> &editedText = std::nullopt);

} // namespace vv
