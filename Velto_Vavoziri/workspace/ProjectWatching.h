#pragma once
// Files of the project that other programs change are read again and the code view showing them
// refreshed. The first watch makes the project's monitor (and sets the process-wide limit to 200).
// Watching a file that another project watches answers "already added": the table is
// process-wide.
//
// Threads: main thread only, except where a function says otherwise.

#include "workspace/Project.h"
#include "workspace/SFSMonitorNotification.h"

#include <QString>
#include <QUrl>

namespace vv {

// Watches the file at a file-system path (the external editor hand-off).
void monitorFile(Project &project, const QString &path);
// Watches the node's file; nothing for a node without location.
void monitor(Project &project, const NodePtr &node);
void unmonitor(Project &project, const NodePtr &node);
bool isMonitored(const Project &project, const NodePtr &node);
// What the project's monitor reports, on its reader thread: passed on to the project's
// monitorDispatchQueue, where a write is handed to the main thread (reloadChangedNode) and a
// delete or rename is printed.
void receivedNotification(Project &project, SFSMonitorNotification events, const QUrl &url);
// Main thread: reloads the node whose relPath is the file's path inside the project folder and
// refreshes the code view when it shows that node.
void reloadChangedNode(Project &project, const QUrl &url);

} // namespace vv
