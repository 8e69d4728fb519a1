#include "platform/settings/Settings.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vv::settings {
namespace {

const QHash<QString, QVariant> &defaults() {
    static const QHash<QString, QVariant> table = {
        {autoConnect, true},
        {autoServe, false},
        {useTLS, false},
        {lightThemeName, QStringLiteral("idea")},
        {darkThemeName, QStringLiteral("vs2015")},
        {fontSize, 12.0},
        {showTheme, false},
        {networkInterface, QString()},
        {tlsAuthorityCertificate, QString()},
        {tlsAuthorityKey, QString()},
        {runScriptTimeout, 60.0},
        {fileServerRequestTimeout, 30.0},
        {snapshotMemoryBudget, 1024},
        {fileServerPartLimit, 1000},
        {fileServerPort, 8000},
        {recentDocuments, QStringList()},
        {acceptedPeers, QStringList()},
        {peerMulticast, true},
        {peerBeaconPort, 47820},
        {peerUnicastTargets, QString()},
        {peerBindAddress, QString()},
        {documentationSite, QStringLiteral("https://www.quarnel.net")},
        {orbiscopeApplication, QStringLiteral("orbiscope")},
        {orbiscopeDownloadURL, QStringLiteral("https://www.quarnel.net/downloads/Orbiscope.zip")},
        {sampleFetchTimeout, 15.0},
        {modelDownloadTimeout, 300.0},
        {modelDownloadMaxSize, 256},
        {docsTechnicalURL, QStringLiteral("https://www.quarnel.net/ar/docu/")},
        {docsPatternURL, QStringLiteral("https://www.quarnel.net/ar/docu/pattern-notation.html")},
        {docsCompanionAppURL, QStringLiteral("https://www.quarnel.net/velto-vr/")},
    };
    return table;
}

// The file holds the accepted devices: only the user may read it, whatever the umask. QSettings
// gives a file it rewrites the mode of the one it replaces, so the file is made private before
// the first write and kept so before each one.
void keepPrivate(const QString &fileName) {
    // The folder is the application's alone; open to others, it would let them swap the file.
    const QString folder = QFileInfo(fileName).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray folderPath = QFile::encodeName(folder);
    ::mkdir(folderPath.constData(), 0700);
    ::chmod(folderPath.constData(), 0700);
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return; // QSettings reports what it cannot write
    ::fchmod(fd, 0600);
    ::close(fd);
}

#define VV_STORE(s) QSettings s(QStringLiteral("Velto Vavoziri"), QStringLiteral("Velto Vavoziri"))

} // namespace

QVariant defaultValue(const QString &key) {
    return defaults().value(key);
}

QVariant value(const QString &key) {
    VV_STORE(s);
    return s.value(key, defaultValue(key));
}

// QSettings replaces its file through a buffered save that never syncs it and that, on a full
// disk, can put an empty file in place of the old one (the accepted devices and recent documents
// would be gone). So QSettings edits a scratch copy beside the file, the copy is read back whole,
// and our writer puts its bytes in place durably; until then the old file stays as it was.
bool setValue(const QString &key, const QVariant &v, files::FileSystem &fs) {
    // One edit at a time: two copies edited side by side would each lose the other's key.
    static std::mutex editing;
    const std::lock_guard lock(editing);

    VV_STORE(current);
    const QString file = current.fileName();
    keepPrivate(file);
    auto failed = [&](const QString &reason) {
        say(QStringLiteral("Could not save the setting %1: %2").arg(key, printable(reason)));
        return false;
    };

    // A fresh name for every edit: QSettings keeps what it read of a file by its name.
    QTemporaryFile scratch(file + QStringLiteral(".edit-XXXXXX"));
    if (!scratch.open())
        return failed(scratch.errorString());
    QFile old(file);
    if (old.exists() && !(old.open(QIODevice::ReadOnly) &&
                          scratch.write(old.readAll()) == old.size() && scratch.flush()))
        return failed(old.error() != QFileDevice::NoError ? old.errorString()
                                                          : scratch.errorString());
    scratch.close();

    QStringList keys = current.allKeys();
    {
        QSettings edit(scratch.fileName(), QSettings::IniFormat);
        edit.setValue(key, v);
        edit.sync();
        if (edit.status() != QSettings::NoError)
            return failed(QStringLiteral("the edited copy could not be written"));
    }
    // Read back: a copy cut short by the disk lacks keys.
    keys.append(key);
    {
        QSettings check(scratch.fileName(), QSettings::IniFormat);
        if (check.status() != QSettings::NoError)
            return failed(QStringLiteral("the edited copy does not read back"));
        for (const QString &k : std::as_const(keys))
            if (!check.contains(k))
                return failed(QStringLiteral("the edited copy lost the setting ") + k);
    }
    QFile edited(scratch.fileName());
    if (!edited.open(QIODevice::ReadOnly))
        return failed(edited.errorString());
    QString error;
    const files::WriteOutcome outcome =
        files::writeFile(file, edited.readAll(), &error, {.mode = 0600, .forceMode = true}, fs);
    if (outcome == files::WriteOutcome::failed)
        return failed(error);
    // Stored: the file holds the value, only its durability is not confirmed.
    if (outcome == files::WriteOutcome::notConfirmed)
        say(QStringLiteral("The setting %1: %2: %3")
                .arg(key, QString::fromLatin1(files::notConfirmedText), printable(error)));
    return true;
}

bool boolValue(const QString &key) {
    return value(key).toBool();
}
double doubleValue(const QString &key) {
    return value(key).toDouble();
}
QString stringValue(const QString &key) {
    return value(key).toString();
}

} // namespace vv::settings
