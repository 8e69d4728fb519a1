#include "workspace/HandOffs.h"

#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "workspace/Project.h"
#include "workspace/ProjectWatching.h"

#include <QUrl>

namespace vv {

QString openInBrowser(desktop::DesktopService &desktop, const QString &address) {
    if (address.size() < 6)
        return {};
    const QUrl url(address, QUrl::StrictMode);
    // Only web pages: a "file:" or custom-scheme address from a document would start whatever
    // program the desktop associates with it.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    return desktop.openUrl(url) ? QString() : url.toString();
}

void launchOrbiscope(desktop::DesktopService &desktop) {
    const QString name = settings::stringValue(settings::orbiscopeApplication);
    const QString location = desktop.findApplication(name);
    if (!location.isEmpty()) {
        if (desktop.launchApplication(location))
            return;
        say(QStringLiteral("could not start ") + location);
    }
    openInBrowser(desktop, settings::stringValue(settings::orbiscopeDownloadURL));
}

QString openInExternalEditor(desktop::DesktopService &desktop, Project &project,
                             const NodePtr &node) {
    const QUrl fileURL = project.url(node);
    const QString address = fileURL.isEmpty() ? QString() : fileURL.toString(QUrl::FullyEncoded);
    say(QStringLiteral("openCode: ") + address);
    if (address.size() <= 8)
        return {};
    const QString escapedPath = address.mid(7);
    const QString editorAddress = QStringLiteral("vscode://file") + escapedPath;
    const QString path = project.filePath(node);
    say(editorAddress);
    say(path);
    const QUrl editorURL(editorAddress, QUrl::StrictMode);
    if (!editorURL.isValid())
        return {};
    // Without an editor for the "vscode" scheme the file opens in its default application.
    const bool opened = desktop.openUrl(editorURL) || desktop.openUrl(QUrl::fromLocalFile(path));
    monitorFile(project, path);
    return opened ? QString() : path;
}

QString pathToReveal(const Project &project, const NodePtr &node) {
    if (!node || node->relPath().isEmpty())
        return {};
    return project.filePath(node);
}

} // namespace vv
