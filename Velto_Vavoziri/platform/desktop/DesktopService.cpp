#include "platform/desktop/DesktopService.h"

#include "platform/desktop/FileManager.h"
#include "platform/desktop/Opener.h"
#include "platform/paths/FileNames.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace vv::desktop {
namespace {

class SystemDesktop final : public DesktopService {
public:
    void openUrl(const QUrl &url, Taken taken) override { openWithDesktop(url, std::move(taken)); }

    void revealFile(const QString &path, Taken taken) override {
        revealInFileManager(path, std::move(taken));
    }

    QString findApplication(const QString &name) override {
        // A name is one file name, never a path the setting could point anywhere with.
        if (!names::isSingleFileName(name))
            return {};
        if (QString executable = QStandardPaths::findExecutable(name); !executable.isEmpty())
            return executable;
        const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                     name + QStringLiteral(".desktop"));
        return entry;
    }

    bool launchApplication(const QString &location) override {
        if (location.isEmpty())
            return false;
        if (location.endsWith(QStringLiteral(".desktop"))) {
            // gio reads the entry's Exec line the way the desktop does; we never build a command
            // line from it ourselves.
            const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
            if (gio.isEmpty())
                return false;
            return QProcess::startDetached(gio, {QStringLiteral("launch"), location},
                                           QDir::homePath());
        }
        return QProcess::startDetached(location, {}, QDir::homePath());
    }

    void copyText(const QString &text) override { QGuiApplication::clipboard()->setText(text); }
};

} // namespace

std::unique_ptr<DesktopService> systemDesktop() {
    return std::make_unique<SystemDesktop>();
}

} // namespace vv::desktop
