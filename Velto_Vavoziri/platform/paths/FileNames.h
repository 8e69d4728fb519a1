#pragma once
// The rules for names that come from documents, requests, settings and users before they become
// part of a path. Each rule has this one copy: uploads, run processes, renames, new files, copied
// files and application names all check here. Any thread.

#include <QStringView>

namespace vv::names {

// One file name inside a folder: not empty, not "." or "..", and without "/", "\" or NUL, so it
// can reach no other folder.
bool isSingleFileName(QStringView name);

// The name of a run process (its folder under "run/", and a path segment of its URL): 1 to 64 of
// [A-Za-z0-9._-], not "." or "..".
bool isRunName(QStringView name);

} // namespace vv::names
