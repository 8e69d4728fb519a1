#pragma once
// Generated documentation stored in the project: Markdown files and item pictures under docs/,
// listed under the documents node.
//
// Threads: main thread only, except where a function says otherwise.

#include "platform/files/FileWriter.h"
#include "workspace/Project.h"

#include <QString>

class QImage;

namespace vv {

// Saves generated Markdown for `source` as docs/<source name without extension>.md, listed
// under the documents node. No undo step. Failed when nothing was written (no folder, no
// documents node, a name that leaves no file name, a failed write), with the reason in
// `error`; the old file, if any, is then as it was. NotConfirmed (reason in `error`) when the
// file was written but its durability is not confirmed. The file is written through `fs`.
files::WriteOutcome saveDocumentation(Project &project, const QString &text, const NodePtr &source,
                                      QString *error = nullptr,
                                      files::FileSystem &fs = files::systemFileSystem());
// Saves a picture as docs/images/<name>.png (replacing an earlier one), listed under the
// documents node's "images". The name comes from documents: it is made a safe file name
// (docImageFileName) and refused when nothing is left. A null image is refused before
// anything is made. Failed, with the reason in `error`, when no file was written; notConfirmed
// (reason in `error`) when it was written but its durability is not confirmed. The file is
// written through `fs`.
files::WriteOutcome saveDocImage(Project &project, const QImage &image, const QString &name,
                                 QString *error = nullptr,
                                 files::FileSystem &fs = files::systemFileSystem());
// "<name>.png" with "/", "\\", control characters and leading dots replaced by "_"; empty
// when the name is empty. Any thread.
QString docImageFileName(const QString &name);

} // namespace vv
