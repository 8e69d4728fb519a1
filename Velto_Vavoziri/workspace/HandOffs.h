#pragma once
// Handing web pages, files and the log-analysis application to other programs, through the
// desktop service the caller gives (the application context's; tests give a fake).
//
// Threads: main thread only.

#include "workspace/ProjectNode.h"

#include <QString>

#include <functional>

namespace vv {

class Project;
namespace desktop {
class DesktopService;
}

// Learns the address or path that no program of the desktop took (the window then offers it to
// copy). The desktop answers in its own time: later, or before the hand-off returns.
using Unhandled = std::function<void(const QString &addressOrPath)>;

// Opens a web address in the default browser. Texts shorter than 6 characters and anything but
// a valid http or https address are ignored.
void openInBrowser(desktop::DesktopService &desktop, const QString &address,
                   Unhandled unhandled = {});

// Starts the log-analysis application (setting orbiscopeApplication: an executable or a desktop
// entry), or opens its download page (setting orbiscopeDownloadURL) when it is not installed or
// does not start. `unhandled` learns the page's address when no program took that either.
void launchOrbiscope(desktop::DesktopService &desktop, Unhandled unhandled = {});

// Opens the node's file in the external code editor through its "vscode://file" address (the
// default application when nothing handles that scheme) and watches the file, so the editor's
// saves come back into the node. Nothing for a node without location. `unhandled` learns the
// file's path when neither took it.
void openInExternalEditor(desktop::DesktopService &desktop, Project &project, const NodePtr &node,
                          Unhandled unhandled = {});

// What the file manager is asked to show for the node: its file or folder; empty without a node
// or relPath.
QString pathToReveal(const Project &project, const NodePtr &node);

} // namespace vv
