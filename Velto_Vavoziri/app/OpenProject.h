#pragma once
// "Open Project" of the welcome pane: takes over an existing project document into the window's
// project. The chosen file does not become the window's document file. Main thread only.

#include "workspace/Project.h"

#include <QString>

namespace vv {

// Reads and decodes the arproject file at `path` and gives `project` its stored fields and nodes;
// the first root node's relPath becomes the file's name and the project is attached to the folder
// that holds the file. A project without a stored name takes the file's name before its first
// ".". A file that cannot be read or decoded prints "open failed: <reason>" and changes nothing;
// returns whether the project was taken over.
bool openProjectFile(Project &project, const QString &path);

} // namespace vv
