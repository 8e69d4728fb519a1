/*
 * Turns a sample's content into file paths, keeps only the paths that name actions, items or
 * tasks, and inserts the text each one names into a node through the project's insert functions.
 * samplePaths produces the paths and isInsertedPath filters them. The text is then either read at
 * once (insertSampleElement, through loadSampleText) or read ahead with loadSampleTexts and handed
 * to insertSampleTexts later; both routes end in insertText. cannotInsertInto lets a caller check
 * the node's saved text before it inserts anything.
 */
#include "library/SampleInsertion.h"

#include "library/Sample.h"
#include "platform/log/Say.h"
#include "workspace/ARAction.h"
#include "workspace/Project.h"
#include "workspace/ProjectContent.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/ProjectSteps.h"
#include "workspace/SampleText.h"

#include <exception>

namespace vv {
namespace {

// Copies a sample picture among the resources into the project (images/ or the focused folder);
// a picture already there is left alone.
void addSamplePicture(Project &project, const char *picture) {
    // When the resource yields an empty URL, nothing is copied and the item is still inserted.
    if (const QUrl url = steps::resource(picture); !url.isEmpty())
        addImage(project, url);
}

// Picks the decoder by the first of "/act", "/item" and "/task" that the path contains, tested in
// that order. A path with none of them inserts nothing. An exception from decoding or from
// inserting is caught and only printed, so one bad document does not stop the documents after it.
void insertText(Project &project, const QString &path, const QString &text, const NodePtr &node) {
    try {
        if (path.contains(QStringLiteral("/act"))) {
            const ARAction action = ARAction::decode(text.toStdString());
            insertAction(project, action.items, action.tasks, node);
        } else if (path.contains(QStringLiteral("/item"))) {
            // Both pictures are copied before the item is decoded, so they land in the project
            // even when the item then fails to decode.
            if (path.contains(QStringLiteral("BabyCarpet")))
                addSamplePicture(project, "samples/3D/BabyCarpet.jpg");
            if (path.contains(QStringLiteral("KidPoster")))
                addSamplePicture(project, "samples/3D/KidPoster.jpg");
            insertItem(project, ItemElement::decode(text.toStdString()), node);
        } else if (path.contains(QStringLiteral("/task"))) {
            insertTask(project, ARAction::decodeTask(text.toStdString()), node);
        }
    } catch (const std::exception &) {
        say("oops: item not converted");
    }
}

} // namespace

// Only content ending in ".json" names files. For example, "a/act1.json, b/item2.json" splits at
// the comma into "a/act1.json" and "b/item2.json". A single web address is returned as it stands,
// and any other single path is trimmed.
QStringList samplePaths(const Sample &sample) {
    const QString &content = sample.content;
    if (!content.endsWith(QStringLiteral(".json")))
        return {};
    if (content.contains(u',')) {
        QStringList paths;
        for (const QString &piece : content.split(u','))
            paths << piece.trimmed();
        return paths;
    }
    if (content.startsWith(QStringLiteral("http")))
        return {content};
    return {content.trimmed()};
}

// Curation paths are excluded even when they also contain "/act", "/item" or "/task".
bool isInsertedPath(const QString &path) {
    return path.endsWith(QStringLiteral(".json")) && !path.contains(QStringLiteral("/cur")) &&
           (path.contains(QStringLiteral("/act")) || path.contains(QStringLiteral("/item")) ||
            path.contains(QStringLiteral("/task")));
}

// True as soon as one inserted path starts with "http". Web paths that insert nothing, such as
// curations, do not count.
bool readsFromWeb(const Sample &sample) {
    for (const QString &path : samplePaths(sample)) {
        if (isInsertedPath(path) && path.startsWith(QStringLiteral("http")))
            return true;
    }
    return false;
}

void insertSample(Project &project, const Sample &sample, const NodePtr &node) {
    for (const QString &path : samplePaths(sample))
        insertSampleElement(project, path, node);
}

// A path that would insert nothing is never read at all.
void insertSampleElement(Project &project, const QString &path, const NodePtr &node) {
    if (!isInsertedPath(path))
        return;
    insertText(project, path, loadSampleText(path), node);
}

// Keeps the order of the paths and skips those that insert nothing, so the result can go as it is
// to insertSampleTexts.
std::vector<SampleText> loadSampleTexts(const Sample &sample) {
    std::vector<SampleText> texts;
    for (const QString &path : samplePaths(sample)) {
        if (isInsertedPath(path))
            texts.push_back({path, loadSampleText(path)});
    }
    return texts;
}

// With no node or no saved text there is nothing to check. Otherwise the text is decoded as an
// action only to see whether that throws, and the exception's message becomes part of the returned
// reason.
QString cannotInsertInto(const NodePtr &node) {
    if (!node || !node->json())
        return {};
    try {
        ARAction::decode(node->json()->toStdString());
        return {};
    } catch (const std::exception &e) {
        return QStringLiteral("The sample cannot be added: “%1” is not a valid action document "
                              "(%2). Correct it in the code view and save it, then add the "
                              "sample again.")
            .arg(node->name(), QString::fromUtf8(e.what()));
    }
}

void insertSampleTexts(Project &project, const std::vector<SampleText> &texts,
                       const NodePtr &node) {
    for (const SampleText &sample : texts)
        insertText(project, sample.path, sample.text, node);
}

} // namespace vv
