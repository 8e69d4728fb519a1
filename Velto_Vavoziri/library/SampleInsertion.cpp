#include "library/SampleInsertion.h"

#include "library/Sample.h"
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

void insertSample(Project &project, const Sample &sample, const NodePtr &node) {
    const QString &content = sample.content;
    if (!content.endsWith(QStringLiteral(".json")))
        return;
    if (content.contains(u',')) {
        for (const QString &piece : content.split(u','))
            insertSampleElement(project, piece.trimmed(), node);
    } else if (content.startsWith(QStringLiteral("http"))) {
        insertSampleElement(project, content, node);
    } else {
        insertSampleElement(project, content.trimmed(), node);
    }
}

void insertSampleElement(Project &project, const QString &path, const NodePtr &node) {
    if (!path.endsWith(QStringLiteral(".json")) || path.contains(QStringLiteral("/cur")))
        return;
    // A web sample keeps an event loop running while it arrives; whatever happens meanwhile,
    // the project and the node stay until the insertion is done.
    const std::shared_ptr<Project> self = project.shared_from_this();
    const NodePtr target = node;
    try {
        if (path.contains(QStringLiteral("/act"))) {
            const std::string text = loadSampleText(path).toStdString();
            const ARAction action = ARAction::decode(text);
            project.insertAction(action.items, action.tasks, target);
        } else if (path.contains(QStringLiteral("/item"))) {
            const std::string text = loadSampleText(path).toStdString();
            if (path.contains(QStringLiteral("BabyCarpet")))
                addSamplePicture(project, "samples/3D/BabyCarpet.jpg");
            if (path.contains(QStringLiteral("KidPoster")))
                addSamplePicture(project, "samples/3D/KidPoster.jpg");
            project.insertItem(ItemElement::decode(text), target);
        } else if (path.contains(QStringLiteral("/task"))) {
            const std::string text = loadSampleText(path).toStdString();
            project.insertTask(ARAction::decodeTask(text), target);
        }
    } catch (const std::exception &) {
        say("oops: item not converted");
    }
}

} // namespace vv
