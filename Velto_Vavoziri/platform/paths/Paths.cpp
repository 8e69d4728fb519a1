#include "platform/paths/Paths.h"

#include "platform/log/Say.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace vv::paths {

QString appDataFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString folder = QDir(base).filePath(QStringLiteral("Velto Vavoziri"));
    QDir().mkpath(base);
    // It holds the peer key: only the user may look inside, whatever the umask made of it.
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    ::chmod(path.constData(), 0700);
    return folder;
}

QString tlsFolder() {
    const QString app = appDataFolder();
    if (!QFileInfo(app).isDir())
        say("create directory Velto Vavoziri failed");
    QString folder = QDir(app).filePath(QStringLiteral("quarnelSSL"));
    if (!QFileInfo::exists(folder) && !QDir().mkdir(folder))
        say("create directory quarnelSSL failed");
    // The folder holds private keys: only the user may look inside.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString temporaryFolder() {
    // Lives until the process ends; QTemporaryDir makes it with mode 0700 and removes it then.
    static QTemporaryDir *dir = [] {
        auto *d = new QTemporaryDir(QDir(QDir::tempPath()).filePath("velto-vavoziri-XXXXXX"));
        if (!d->isValid())
            say("temporary folder could not be made: " + d->errorString().toStdString());
        static struct Remover {
            QTemporaryDir *d;
            ~Remover() { delete d; }
        } remover{d};
        return d;
    }();
    return dir->path();
}

int emptyTemporaryFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root(QFile::encodeName(temporaryFolder()).toStdString());
    int removed = 0;
    fs::directory_iterator entries(root, ec);
    if (ec) {
        say(QString::fromStdString(ec.message()));
        return 0;
    }
    for (const auto &entry : entries) {
        std::error_code rc;
        // remove_all removes a symlink itself and never descends through one.
        if (fs::remove_all(entry.path(), rc) > 0 && !rc)
            ++removed;
        if (rc)
            say(QStringLiteral("Ooops! Something went wrong: ") +
                QString::fromStdString(rc.message()) + QStringLiteral(": ") +
                QString::fromStdString(entry.path().filename().string()));
    }
    return removed;
}

} // namespace vv::paths
