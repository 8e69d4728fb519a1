#include "platform/desktop/FileManager.h"

#include "platform/log/Say.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vv::desktop {
namespace {

void openFolder(const QString &folder) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        say(QStringLiteral("could not open ") + folder);
}

} // namespace

RevealRequest revealRequest(const QString &path) {
    const QFileInfo info(path);
    RevealRequest request;
    request.folder = info.absolutePath();
    if (info.exists()) {
        request.method = QStringLiteral("ShowItems");
        request.uris = {QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)};
    } else {
        request.method = QStringLiteral("ShowFolders");
        request.uris = {QUrl::fromLocalFile(request.folder).toString(QUrl::FullyEncoded)};
    }
    return request;
}

void revealInFileManager(const QString &path) {
    const RevealRequest request = revealRequest(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(request.folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), request.method);
    call << request.uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    const QString folder = request.folder;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             openFolder(folder);
                         w->deleteLater();
                     });
}

} // namespace vv::desktop
