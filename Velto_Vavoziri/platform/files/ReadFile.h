#pragma once
// Reading a whole file that may be larger than its reader accepts (a project document, for one).
// Any thread.

#include <QByteArray>
#include <QString>
#include <optional>

namespace vv::files {

// The file's bytes, or none with `error` set (a folder, an unreadable file, or one larger than
// maxSize).
std::optional<QByteArray> readFile(const QString &path, qsizetype maxSize,
                                   QString *error = nullptr);

} // namespace vv::files
