/*
 * Moves a deleted node's file or folder into a per-process folder under the application data
 * folder, and back again. folder() creates that folder on its first call and removes the folders
 * of processes that are no longer running. take() moves an item in under a fresh UUID name and
 * remembers where it came from, giveBack() moves it back, and discard() deletes it.
 */
#include "workspace/NodeStash.h"

#include "platform/paths/Paths.h"
#include "workspace/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace vv {
namespace {

QString stashRoot() {
    return QDir(paths::appDataFolder()).filePath(QStringLiteral("stash"));
}

bool processAlive(qint64 pid) {
    // Signal 0 only checks whether the process exists: EPERM means it exists under another user,
    // so it still counts as alive.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString NodeStash::folder() {
    static const QString path = [] {
        const QString root = stashRoot();
        QDir().mkpath(root);
        ::chmod(QFile::encodeName(root).constData(), 0700);
        // Stashes of processes that ended without removing theirs.
        for (const QString &entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            // Only folders named by a number are considered, and this process's own folder is
            // never removed.
            if (ok && pid != QCoreApplication::applicationPid() && !processAlive(pid))
                fileops::removeTree(QDir(root).filePath(entry));
        }
        const QString mine =
            QDir(root).filePath(QString::number(QCoreApplication::applicationPid()));
        QDir().mkpath(mine);
        ::chmod(QFile::encodeName(mine).constData(), 0700);
        return mine;
    }();
    return path;
}

NodeStash::~NodeStash() {
    discard();
}

bool NodeStash::take(const QString &path, QString *error) {
    discard();
    QString source = path;
    // Trailing slashes are trimmed, keeping a lone "/", so the source and the saved original path
    // name the item itself.
    while (source.size() > 1 && source.endsWith(u'/'))
        source.chop(1);
    const QString target =
        QDir(folder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!fileops::moveAnywhere(source, target, error))
        return false;
    stashedPath_ = target;
    originalPath_ = source;
    return true;
}

bool NodeStash::giveBack(QString *error) {
    if (!holds())
        return false;
    // On failure stashedPath_ stays set, so the stash still holds the item and discard() can
    // remove it later.
    if (!fileops::moveAnywhere(stashedPath_, originalPath_, error))
        return false;
    stashedPath_.clear();
    return true;
}

void NodeStash::discard() {
    if (!holds())
        return;
    fileops::removeTree(stashedPath_);
    stashedPath_.clear();
}

} // namespace vv
