#pragma once
// The file-system steps behind every change to a user's project files, in the forms that cannot
// lose data: moves never overwrite, and removal never follows a symbolic link out of the tree it
// removes (writes go through files::writeFile). Each returns false and fills `error` with a
// description of the failure. Callable from any thread.

#include <QByteArray>
#include <QString>

namespace vv::fileops {

// Renames `from` to `to`; fails when `to` exists (also as a dangling symlink).
bool moveWithoutReplacing(const QString &from, const QString &to, QString *error = nullptr);

// Like moveWithoutReplacing, but also between file systems: then the tree is copied (symlinks
// copied as links) and the source removed once the copy is complete.
bool moveAnywhere(const QString &from, const QString &to, QString *error = nullptr);

// Removes a file, a symlink (the link itself) or a folder with everything in it, descending into
// no symlink. A path that does not exist is an error.
bool removeTree(const QString &path, QString *error = nullptr);

} // namespace vv::fileops
