#pragma once
// Reading whole document files, with a size limit. Any thread.

#include <QByteArray>
#include <QString>
#include <optional>

namespace vv::documentFile {

// The file's bytes, or none with `error` set (a folder, an unreadable file, or one larger than
// maxSize).
std::optional<QByteArray> read(const QString &path, qsizetype maxSize, QString *error = nullptr);

} // namespace vv::documentFile
