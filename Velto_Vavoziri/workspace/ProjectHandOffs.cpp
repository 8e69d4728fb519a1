// Handing a node's file to other programs: the external code editor and the file manager.

#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "workspace/Project.h"

namespace vv {

void Project::openInExternalEditor(const NodePtr &node) {
    const QUrl fileURL = url(node);
    const QString address = fileURL.isEmpty() ? QString() : fileURL.toString(QUrl::FullyEncoded);
    say(QStringLiteral("openCode: ") + address);
    if (address.size() <= 8)
        return;
    const QString escapedPath = address.mid(7);
    const QString editorAddress = QStringLiteral("vscode://file") + escapedPath;
    const QString path = filePath(node);
    say(editorAddress);
    say(path);
    const QUrl editorURL(editorAddress, QUrl::StrictMode);
    if (!editorURL.isValid())
        return;
    desktop::DesktopService &desktop = desktop::desktopService();
    // Without an editor for the "vscode" scheme the file opens in its default application.
    if (!desktop.openUrl(editorURL))
        desktop.openUrl(QUrl::fromLocalFile(path));
    monitorFile(path);
}

void Project::revealInFinder(const NodePtr &node) {
    if (!node || node->relPath().isEmpty())
        return;
    const QString path = filePath(node);
    if (path.isEmpty())
        return;
    desktop::desktopService().revealFile(path);
}

} // namespace vv
