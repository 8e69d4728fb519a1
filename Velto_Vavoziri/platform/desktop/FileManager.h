#pragma once
// Showing files in the desktop's file manager (the counterpart of revealing a file in the Finder).
// Main thread only.

#include "platform/desktop/DesktopService.h"

#include <QString>
#include <QStringList>

namespace vv::desktop {

// What the file manager is asked to show for a path: the file itself, selected in its folder,
// when it exists ("ShowItems"); otherwise the folder that would hold it ("ShowFolders").
struct RevealRequest {
    QString method;   // "ShowItems" or "ShowFolders" of org.freedesktop.FileManager1
    QStringList uris; // file URIs (percent-encoded)
    QString folder;   // the folder opened when no file manager answers the call
};

RevealRequest revealRequest(const QString &path);

// Asks the file manager over the session bus (freedesktop FileManager1) to show the path; when
// there is no session bus or no file manager answers, opens the folder with the desktop's default
// application instead (xdg-open). Returns at once; the call completes in the background and
// `taken` learns whether either took it.
void revealInFileManager(const QString &path, Taken taken);

} // namespace vv::desktop
