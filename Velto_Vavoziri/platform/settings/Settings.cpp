#include "platform/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <fcntl.h>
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

void setValue(const QString &key, const QVariant &v) {
    VV_STORE(s);
    keepPrivate(s.fileName());
    s.setValue(key, v);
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
