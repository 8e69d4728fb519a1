#pragma once
// The keyed archive of one string, as the companion app's platform writes and reads it: a binary
// property list {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID 1},
// "$objects": ["$null", <the string>]}. Pure functions: callable from any thread.

#include <QByteArray>
#include <QString>
#include <optional>

namespace vv::peer {

// Archives must stay small: the command strings they carry are a few dozen bytes.
inline constexpr qsizetype kMaxArchiveSize = 1024 * 1024;

// The binary property list of the archive, or nothing (with the reason) when it cannot be made.
std::optional<QByteArray> archiveString(const QString &text, QString *error = nullptr);

// The string at the root of an archive. Nothing, with the reason, for bytes that are no keyed
// archive or whose root object is not a string (a plain string or an NSString/NSMutableString
// object with its "NS.string" field).
std::optional<QString> unarchiveString(const QByteArray &archive, QString *error = nullptr);

} // namespace vv::peer
