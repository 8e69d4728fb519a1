#include "platform/desktop/Opener.h"

#include "platform/log/Say.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace vv::desktop {

void openWithDesktop(const QUrl &url, Taken taken) {
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    const auto answer = [target, taken](bool opened) {
        if (!opened)
            say(QStringLiteral("no program opened ") + printable(target));
        taken(opened);
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        answer(QDesktopServices::openUrl(url));
        return;
    }
    auto *process = new QProcess;
    process->setProgram(opener);
    // One argument, an absolute path or an address with its scheme: never read as an option, and
    // no shell reads it.
    process->setArguments({target});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Either signal ends the wait, never both: a program that did not start never finishes.
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         answer(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         answer(false);
                     });
    process->start();
}

} // namespace vv::desktop
