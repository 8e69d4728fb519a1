#include "platform/desktop/FileManager.h"

#include "platform/log/Say.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vv::desktop {
namespace {

void notOpened(const QString &folder) {
    say(QStringLiteral("could not open ") + printable(folder));
}

// Opens the folder with the desktop's default application. xdg-open tells by its exit status
// whether a program took the folder (it ends non-zero when none handles folders), which Qt's
// opener never reports: it only knows whether xdg-open started. Without xdg-open, Qt's opener
// tries the desktop's own tools.
void openFolder(const QString &folder, Taken taken) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        if (!opened)
            notOpened(folder);
        taken(opened);
        return;
    }
    auto *process = new QProcess;
    process->setProgram(opener);
    // An absolute path, one argument: nothing in it is read as an option or by a shell.
    process->setArguments({folder});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Either signal ends the wait, never both: a program that did not start never finishes.
    QObject::connect(process, &QProcess::finished, process,
                     [process, folder, taken](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         const bool opened = status == QProcess::NormalExit && code == 0;
                         if (!opened)
                             notOpened(folder);
                         taken(opened);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, folder, taken](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         notOpened(folder);
                         taken(false);
                     });
    process->start();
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

void revealInFileManager(const QString &path, Taken taken) {
    const RevealRequest request = revealRequest(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(request.folder, std::move(taken));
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
                     [folder, taken = std::move(taken)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         if (w->isError())
                             openFolder(folder, taken);
                         else
                             taken(true);
                     });
}

} // namespace vv::desktop
