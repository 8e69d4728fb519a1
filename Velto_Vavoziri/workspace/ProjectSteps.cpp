/*
 * Implements the shared steps: the folder check and the directory maker print their failure
 * through say and return false, so callers only branch on the result; the lookups return none or
 * empty instead.
 */
#include "workspace/ProjectSteps.h"

#include "platform/log/Say.h"
#include "workspace/Project.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vv::steps {

bool hasProjectFolder(const Project &project) {
    if (!project.localPath().isEmpty())
        return true;
    say("no project folder");
    return false;
}

bool makeDirectory(const QString &path, DirReport report) {
    if (QFileInfo(path).isDir())
        return true;
    // The process umask narrows the 0777 mode.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return true;
    // errno is read at once, before QFileInfo or say could change it.
    const int code = errno;
    if (code == EEXIST && QFileInfo(path).isDir())
        return true; // made meanwhile
    // EEXIST with no directory there means a file holds the name, so it is reported as ENOTDIR.
    const QString error = QString::fromLocal8Bit(std::strerror(code == EEXIST ? ENOTDIR : code));
    if (report == DirReport::threeLines) {
        say("createDirectory failed");
        say(error);
        say(QUrl::fromLocalFile(path).toString());
    } else {
        say(error);
    }
    return false;
}

NodePtr childNamed(const NodePtr &folder, const QString &name) {
    if (folder->children())
        for (const NodePtr &child : *folder->children())
            if (child->name() == name)
                return child;
    return nullptr;
}

QString relPathIn(const NodePtr &folder, const QString &name) {
    QString path = folder->relPath();
    // Every trailing slash is dropped, so "run/" and "x" give "run/x", not "run//x".
    while (path.endsWith(u'/'))
        path.chop(1);
    return path + u'/' + name;
}

QUrl resource(const char *path) {
    const QString file = QStringLiteral(":/") + QString::fromLatin1(path);
    // The ":/" file path is checked, then prefixed with "qrc" to form the "qrc:/…" address.
    return QFile::exists(file) ? QUrl(QStringLiteral("qrc") + file) : QUrl();
}

} // namespace vv::steps
