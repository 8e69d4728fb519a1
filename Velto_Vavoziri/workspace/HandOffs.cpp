/*
 * Hands addresses and files to other programs through the DesktopService the caller passes in.
 * Every hand-off filters or builds a URL first, then calls openUrl with a callback. That callback
 * reports to `unhandled` whatever no program took, and it may run later or at once.
 * launchOrbiscope and openInExternalEditor each have a fallback: the download page, or the file's
 * default application.
 */
#include "workspace/HandOffs.h"

#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "workspace/Project.h"
#include "workspace/ProjectWatching.h"

#include <QUrl>

namespace vv {

void openInBrowser(desktop::DesktopService &desktop, const QString &address, Unhandled unhandled) {
    // Any text this short cannot be an http address with a host, so it is dropped early.
    if (address.size() < 6)
        return;
    const QUrl url(address, QUrl::StrictMode);
    // Only web pages: a "file:" or custom-scheme address from a document would start whatever
    // program the desktop associates with it.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return;
    // The callback owns copies of `unhandled` and the address, because the desktop may answer
    // after this function has returned.
    desktop.openUrl(url, [unhandled = std::move(unhandled), shown = url.toString()](bool taken) {
        if (!taken && unhandled)
            unhandled(shown);
    });
}

void launchOrbiscope(desktop::DesktopService &desktop, Unhandled unhandled) {
    // If the application is found but fails to start, the failure is logged and the download page
    // is opened instead.
    const QString name = settings::stringValue(settings::orbiscopeApplication);
    const QString location = desktop.findApplication(name);
    if (!location.isEmpty()) {
        if (desktop.launchApplication(location))
            return;
        say(QStringLiteral("could not start ") + location);
    }
    openInBrowser(desktop, settings::stringValue(settings::orbiscopeDownloadURL),
                  std::move(unhandled));
}

void openInExternalEditor(desktop::DesktopService &desktop, Project &project, const NodePtr &node,
                          Unhandled unhandled) {
    const QUrl fileURL = project.url(node);
    const QString address = fileURL.isEmpty() ? QString() : fileURL.toString(QUrl::FullyEncoded);
    say(QStringLiteral("openCode: ") + address);
    if (address.size() <= 8)
        return;
    const QString escapedPath = address.mid(7);
    const QString editorAddress = QStringLiteral("vscode://file") + escapedPath;
    const QString path = project.filePath(node);
    say(editorAddress);
    say(path);
    const QUrl editorURL(editorAddress, QUrl::StrictMode);
    if (!editorURL.isValid())
        return;
    // Without an editor for the "vscode" scheme the file opens in its default application. The
    // desktop outlives every hand-off (the application context owns it).
    desktop.openUrl(editorURL, [&desktop, path, unhandled = std::move(unhandled)](bool taken) {
        if (taken)
            return;
        // The second attempt opens the plain local path. `unhandled` is copied into this inner
        // callback, since the outer one may be destroyed first.
        desktop.openUrl(QUrl::fromLocalFile(path), [path, unhandled](bool opened) {
            if (!opened && unhandled)
                unhandled(path);
        });
    });
    // Watching starts at once, before the desktop has answered either request.
    monitorFile(project, path);
}

// A node with an empty relPath gives an empty path, so nothing is revealed for it.
QString pathToReveal(const Project &project, const NodePtr &node) {
    if (!node || node->relPath().isEmpty())
        return {};
    return project.filePath(node);
}

} // namespace vv
