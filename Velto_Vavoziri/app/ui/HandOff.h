#pragma once
// What a window hands to the desktop's programs: web pages to the browser, a node's file to the
// external editor, a file or folder to the file manager. Every window hands things over through
// here, so that one no program takes is said the same way: a box in the window it came from, with
// the address or path to copy (object name "unhandled"), whether the desktop answers at once or
// later. An answer that comes after the window closed is printed instead.
//
// Threads: main thread only.

#include "platform/files/FileSystem.h"
#include "workspace/HandOffs.h"
#include "workspace/ProjectNode.h"

#include <QString>

class QWidget;

namespace vv {

class Project;
namespace desktop {
class DesktopService;
}

// What was handed over, for the box's words.
enum class Handed { webPage, file, fileOrFolder };

// Says in `window` that no program of the desktop took `what`, with the address or path
// selectable and a Copy button that puts it on the clipboard through `desktop` (a box that does
// not block). Nothing for an empty address.
void showUnhandled(QWidget *window, desktop::DesktopService &desktop, Handed what,
                   const QString &address);

// What a hand-off from `window` calls when no program took it: the box in the window, or a
// printed line once the window is gone. For hand-offs made through the headless models.
Unhandled noticeIn(QWidget *window, desktop::DesktopService &desktop, Handed what);

// Opens a web address in the browser (only http and https addresses; see openInBrowser).
void openWebPage(QWidget *window, desktop::DesktopService &desktop, const QString &address);

// Saves the node's unsaved edits, since the other program reads the file, then opens the file in
// the external editor (see openInExternalEditor). When the save (through `fs`) fails the window
// says so and nothing opens (false).
bool saveAndOpenInExternalEditor(QWidget *window, desktop::DesktopService &desktop,
                                 Project &project, const NodePtr &node, files::FileSystem &fs);

// Shows the file or folder at `path` in the file manager. Nothing for an empty path.
void showInFileManager(QWidget *window, desktop::DesktopService &desktop, const QString &path);

} // namespace vv
