/*
 * Reads a whole file only when it is at most maxSize bytes. The size is checked before opening,
 * and the read itself is bounded too, so a file that grows in between is still refused.
 */
#include "platform/files/ReadFile.h"

#include <QFile>
#include <QFileInfo>

namespace vv::files {

std::optional<QByteArray> readFile(const QString &path, qsizetype maxSize, QString *error) {
    const auto fail = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file: ") + path);
    if (info.size() > maxSize)
        return fail(QStringLiteral("file too large: ") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // One byte more than allowed shows growth: with maxSize 100 and a file grown to 150, 101 bytes
    // come back and the read fails.
    QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize)
        return fail(QStringLiteral("file too large: ") + path);
    return bytes;
}

} // namespace vv::files
