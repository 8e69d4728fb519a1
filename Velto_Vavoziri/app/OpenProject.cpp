#include "app/OpenProject.h"

#include "platform/files/ReadFile.h"
#include "platform/log/Say.h"
#include "workspace/VavoziriDocument.h"

#include <QFileInfo>
#include <QUrl>

namespace vv {

bool openProjectFile(Project &project, const QString &path) {
    QString error;
    const std::optional<QByteArray> bytes = files::readFile(path, Project::maxDocumentSize, &error);
    ProjectPtr opened;
    if (bytes) {
        try {
            opened = Project::fromDocument(*bytes);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (!opened) {
        say(QStringLiteral("open failed: ") + error);
        return false;
    }
    const QFileInfo file(path);
    // Every stored field is taken, not only the name and the nodes: the project is saved again
    // later, and a field left behind here would be erased from the file then.
    project.setName(opened->name());
    project.setDesc(opened->desc());
    project.setRemoteServer(opened->remoteServer());
    project.setSourceControl(opened->sourceControl());
    project.setIdPrefix(opened->idPrefix());
    project.setNodes(opened->nodes());
    if (!project.nodes().empty()) {
        project.nodes().front()->setRelPath(file.fileName());
        project.announceChange();
    }
    project.setProjectURL(QUrl::fromLocalFile(file.absolutePath()));
    if (project.name().isEmpty()) {
        const QString name = VavoziriDocument::projectNameFromFileName(file.fileName());
        if (!name.isEmpty())
            project.setName(name);
    }
    return true;
}

} // namespace vv
