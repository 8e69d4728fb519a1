// Inserting code samples into action documents, and handing files to other programs.

#include "library/Sample.h"
#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "workspace/ARAction.h"
#include "workspace/Project.h"
#include "workspace/ProjectSteps.h"
#include "workspace/SampleText.h"

#include <exception>

namespace vv {
namespace {

// Copies a sample picture among the resources into the project (images/ or the focused folder);
// a picture already there is left alone.
void addSamplePicture(Project &project, const char *picture) {
    if (const QUrl url = steps::resource(picture); !url.isEmpty())
        project.addImage(url);
}

} // namespace

void Project::insertSample(const Sample &sample, const NodePtr &node) {
    const QString &content = sample.content;
    if (!content.endsWith(QStringLiteral(".json")))
        return;
    if (content.contains(u',')) {
        for (const QString &piece : content.split(u','))
            insertSampleElement(piece.trimmed(), node);
    } else if (content.startsWith(QStringLiteral("http"))) {
        insertSampleElement(content, node);
    } else {
        insertSampleElement(content.trimmed(), node);
    }
}

void Project::insertSampleElement(const QString &path, const NodePtr &node) {
    if (!path.endsWith(QStringLiteral(".json")) || path.contains(QStringLiteral("/cur")))
        return;
    // A web sample keeps an event loop running while it arrives; whatever happens meanwhile,
    // the project and the node stay until the insertion is done.
    const std::shared_ptr<Project> self = shared_from_this();
    const NodePtr target = node;
    try {
        if (path.contains(QStringLiteral("/act"))) {
            const std::string text = loadSampleText(path).toStdString();
            const ARAction action = ARAction::decode(text);
            insertAction(action.items, action.tasks, target);
        } else if (path.contains(QStringLiteral("/item"))) {
            const std::string text = loadSampleText(path).toStdString();
            if (path.contains(QStringLiteral("BabyCarpet")))
                addSamplePicture(*this, "samples/3D/BabyCarpet.jpg");
            if (path.contains(QStringLiteral("KidPoster")))
                addSamplePicture(*this, "samples/3D/KidPoster.jpg");
            insertItem(ItemElement::decode(text), target);
        } else if (path.contains(QStringLiteral("/task"))) {
            const std::string text = loadSampleText(path).toStdString();
            insertTask(ARAction::decodeTask(text), target);
        }
    } catch (const std::exception &) {
        say("oops: item not converted");
    }
}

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
