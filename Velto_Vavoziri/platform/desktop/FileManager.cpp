/*
 * Turns a path into a FileManager1 request and sends it over the session bus without blocking.
 * revealRequest chooses the method and URIs, and revealInFileManager makes the asynchronous call.
 * When the call finishes, its watcher either reports success to `taken` or falls back to
 * openWithDesktop on the folder, then deletes itself.
 */
#include "platform/desktop/FileManager.h"

#include "platform/desktop/Opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

namespace vv::desktop {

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

void revealInFileManager(const QString &path, Taken taken) {
    const RevealRequest request = revealRequest(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nobody to ask, so the folder goes straight to the desktop
    // opener.
    if (!bus.isConnected()) {
        openWithDesktop(QUrl::fromLocalFile(request.folder), std::move(taken));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), request.method);
    // The empty string is the startup id that FileManager1's methods take after the URI list.
    call << request.uris << QString();
    // After 5000 ms with no reply the pending call ends as an error, which takes the fallback
    // below.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    const QString folder = request.folder;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, taken = std::move(taken)](QDBusPendingCallWatcher *w) {
                         // deleteLater, since the watcher is still emitting the signal that runs
                         // this lambda.
                         w->deleteLater();
                         if (w->isError())
                             openWithDesktop(QUrl::fromLocalFile(folder), taken);
                         else
                             taken(true);
                     });
}

} // namespace vv::desktop
