/*
 * Moves and removals built on files::renameWithoutReplacing and std::filesystem. Paths go through
 * QFile::encodeName so the local file-name encoding is used. Error texts pair the system's message
 * with the path concerned. When the rename reports a move across devices, moveAnywhere copies the
 * tree and then hands the source to removeTree.
 */
#include "workspace/FileOps.h"

#include "platform/files/FileWriter.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace vv::fileops {
namespace {

namespace fs = std::filesystem;

fs::path native(const QString &path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// Always returns false, so callers can return its result directly. `error` may be null.
bool fail(QString *error, const QString &text) {
    if (error)
        *error = text;
    return false;
}

bool failErrno(QString *error, int code, const QString &path) {
    return fail(error, QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(": ") + path);
}

// lstat does not follow the link, so a dangling symlink counts as existing.
bool exists(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool moveWithoutReplacing(const QString &from, const QString &to, QString *error) {
    const int code = files::renameWithoutReplacing(from, to);
    // EEXIST is blamed on the destination; any other code is blamed on the source.
    return code == 0 || failErrno(error, code, code == EEXIST ? to : from);
}

bool moveAnywhere(const QString &from, const QString &to, QString *error) {
    const int code = files::renameWithoutReplacing(from, to);
    if (code == 0)
        return true;
    // Only a cross-device failure falls back to copying. Every other error is reported as it is.
    if (code != EXDEV)
        return failErrno(error, code, code == EEXIST ? to : from);
    std::error_code ec;
    fs::copy(native(from), native(to),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // The partial copy at `to` is removed, and the source stays in place.
    if (ec) {
        std::error_code ignored;
        fs::remove_all(native(to), ignored);
        return fail(error, QString::fromStdString(ec.message()) + QStringLiteral(": ") + from);
    }
    // The source is removed only after the whole copy succeeded. If that removal fails, both trees
    // remain and false is returned.
    return removeTree(from, error);
}

bool removeTree(const QString &path, QString *error) {
    // remove_all reports no error for a missing path, so a missing path is turned into ENOENT
    // here.
    if (!exists(path))
        return failErrno(error, ENOENT, path);
    std::error_code ec;
    // remove_all removes a symlink itself and never descends through one.
    fs::remove_all(native(path), ec);
    if (ec)
        return fail(error, QString::fromStdString(ec.message()) + QStringLiteral(": ") + path);
    return true;
}

} // namespace vv::fileops
