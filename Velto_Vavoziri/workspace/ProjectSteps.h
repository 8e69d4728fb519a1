#pragma once
// Steps that the element scaffolds, the sample insertion and the documentation files share:
// checking for the project folder, making a directory level in it, finding a child node by name,
// addressing a bundled file. Failures are printed the same way from each. Main thread.

#include "workspace/ProjectNode.h"

#include <QString>
#include <QUrl>

namespace vv {

class Project;

namespace steps {

// How a directory that cannot be made is reported: "createDirectory failed", the system's
// reason and the directory's address; or the reason alone.
enum class DirReport { threeLines, errorOnly };

// True when the project has a folder; otherwise prints "no project folder".
bool hasProjectFolder(const Project &project);

// Creates one directory level when it is missing; a file in its place is an error.
bool makeDirectory(const QString &path, DirReport report);

// The first child of `folder` with that name; none when there is none (or no children list).
NodePtr childNamed(const NodePtr &folder, const QString &name);

// The relPath of `name` inside the folder node (whose relPath may end in "/").
QString relPathIn(const NodePtr &folder, const QString &name);

// The "qrc:" address of an application resource ("samples/img/logo.png"); empty when there is no
// such resource.
QUrl resource(const char *path);

} // namespace steps
} // namespace vv
