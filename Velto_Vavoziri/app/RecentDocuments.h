#pragma once
// The list of recently opened or saved project documents, newest first, kept in the stored
// preferences under "recentDocuments". Main thread only.

#include <QString>
#include <QStringList>

namespace vv::recentDocuments {

inline constexpr int maximumCount = 10;

// The stored paths, newest first; paths whose file no longer exists are left out.
QStringList list();

// Puts the document's absolute path at the front (moving it when already listed) and keeps at
// most maximumCount entries.
void add(const QString &path);

void clear();

// Where a file dialog of a window without a folder of its own starts: the folder of the newest
// listed document, else the home folder. (Dialogs are always given a folder: the process's
// working directory follows whichever project was last attached to a folder.)
QString lastFolder();

} // namespace vv::recentDocuments
