// Generated documentation stored in the project: Markdown files and item pictures under docs/.

#include "workspace/ProjectDocumentation.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectSteps.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPixmapCache>
#include <QUrl>

namespace vv {
namespace {

using steps::childNamed;

// Names come from node names and item ids, both from documents: one safe file-name component.
QString safeName(const QString &name) {
    QString out = name.left(200);
    for (QChar &c : out)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.isNull())
            c = u'_';
    for (qsizetype i = 0; i < out.size() && out[i] == u'.'; ++i)
        out[i] = u'_';
    return out;
}

// The common start: the documents node, with the "docs" directory made. None to stop.
NodePtr documentsNode(const Project &project) {
    if (!steps::hasProjectFolder(project))
        return nullptr;
    NodePtr documents = project.rootNodeOfType(NodeType::docs);
    if (!steps::makeDirectory(project.localPath() + QStringLiteral("docs"),
                              steps::DirReport::threeLines))
        return nullptr;
    return documents;
}

// The documents node for a save, with the "docs" directory made; none, with the reason in
// `why`, when there is none.
NodePtr documentsForSave(const Project &project, QString &why) {
    if (project.localPath().isEmpty()) {
        steps::hasProjectFolder(project); // says so
        why = QStringLiteral("The project has no folder yet: save the project first.");
        return nullptr;
    }
    NodePtr documents = documentsNode(project);
    if (!documents)
        why = project.rootNodeOfType(NodeType::docs)
                  ? QStringLiteral("The folder “docs” could not be made in the project.")
                  : QStringLiteral("The project has no documentation folder.");
    return documents;
}

} // namespace

QString docImageFileName(const QString &name) {
    const QString safe = safeName(name);
    return safe.isEmpty() ? QString() : safe + QStringLiteral(".png");
}

files::WriteOutcome saveDocumentation(Project &project, const QString &text, const NodePtr &source,
                                      QString *error, files::FileSystem &fs) {
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return files::WriteOutcome::failed;
    };
    if (!source)
        return fail(QStringLiteral("Nothing is selected."));
    QString why;
    const NodePtr documents = documentsForSave(project, why);
    if (!documents)
        return fail(why);
    // The last extension goes: hello.json gives hello.md, notes gives notes.md.
    QString stem = source->name();
    if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0)
        stem.truncate(dot);
    const QString base = safeName(stem);
    if (base.isEmpty()) {
        say(QStringLiteral("not a valid file name: ") + source->name());
        return fail(QStringLiteral("“%1” gives no file name.").arg(source->name()));
    }
    const QString fileName = base + QStringLiteral(".md");
    NodePtr document = childNamed(documents, fileName);
    const bool added = !document;
    if (added) {
        document = ProjectNode::create(fileName, NodeType::doc);
        documents->addChild(document);
    }
    document->setRelPath(QStringLiteral("docs/") + fileName);
    const files::WriteOutcome saved = saveText(project, text, document, error, fs);
    // A file that never came to be gets no node; one that exists keeps its node and, on a failed
    // write, the text as its unsaved text.
    if (!files::inPlace(saved) && added && !QFileInfo::exists(project.filePath(document)))
        documents->removeChild(document.get());
    project.announceChange();
    return saved;
}

files::WriteOutcome saveDocImage(Project &project, const QImage &image, const QString &name,
                                 QString *error, files::FileSystem &fs) {
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return files::WriteOutcome::failed;
    };
    say("addDocuImage");
    // Nothing is made for a picture that is not there: no folder, no node, no empty file.
    if (image.isNull()) {
        say("no picture to save");
        return fail(QStringLiteral("There is no picture to save."));
    }
    QString why;
    const NodePtr documents = documentsForSave(project, why);
    if (!documents)
        return fail(why);
    const QString fileName = docImageFileName(name);
    if (fileName.isEmpty()) {
        say(QStringLiteral("not a valid file name: ") + printable(name));
        return fail(QStringLiteral("“%1” gives no file name.").arg(name));
    }
    NodePtr pictures = childNamed(documents, QStringLiteral("images"));
    const QString folder = project.localPath() + QStringLiteral("docs/images");
    if (!steps::makeDirectory(folder, steps::DirReport::threeLines))
        return fail(QStringLiteral("The folder “docs/images” could not be made in the project."));
    if (!pictures) {
        pictures = ProjectNode::create(QStringLiteral("images"), NodeType::images);
        pictures->setRelPath(QStringLiteral("docs/images/"));
        documents->addChild(pictures);
    }
    const QString path = folder + u'/' + fileName;
    say(QUrl::fromLocalFile(path).toString());
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        say("the picture could not be encoded as PNG");
        return fail(QStringLiteral("The picture could not be encoded as PNG."));
    }
    const files::WriteOutcome written = files::writeFile(path, png, &why, {}, fs);
    if (written == files::WriteOutcome::failed) {
        say(why);
        return fail(why);
    }
    if (written == files::WriteOutcome::notConfirmed) {
        sayWriteOutcome(written, why);
        if (error)
            *error = why;
    }
    if (!childNamed(pictures, fileName)) {
        NodePtr picture = ProjectNode::create(fileName, NodeType::image);
        picture->setRelPath(QStringLiteral("docs/images/") + fileName);
        pictures->addChild(picture);
        project.announceChange();
    }
    // Views that show pictures by file keep them in the pixmap cache: show the new picture.
    QPixmapCache::clear();
    return written;
}

} // namespace vv
