// Project elements made from the built-in templates: actions, services, detectors, workflows,
// catalogs, curations, copied models and images. Run processes are in RunFolders.cpp.

#include "workspace/ProjectScaffolds.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"
#include "workspace/ElementTemplates.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectSteps.h"

#include <QFile>
#include <QFileInfo>

namespace vv {
namespace {

using steps::DirReport;
using steps::hasProjectFolder;
using steps::makeDirectory;
using steps::relPathIn;
using steps::resource;

// QFileInfo::exists follows symlinks, so a link whose target is gone reads as missing; isSymLink
// counts it as present, so nothing is written over it.
bool exists(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString withoutTrailingSlash(QString path) {
    // Strips every trailing slash: "actions//" becomes "actions" and "/" becomes empty.
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

NodePtr childAt(const NodePtr &folder, const QString &relPath) {
    if (folder->children())
        for (const NodePtr &child : *folder->children())
            if (child->relPath() == relPath)
                return child;
    return nullptr;
}

// The root folder `name` with its directory, made when missing. None when the directory cannot
// be made; the tree is then unchanged.
NodePtr rootFolder(Project &project, const QString &name, NodeType type, DirReport report) {
    // The directory is made or found before the tree is touched, and an existing root node of that
    // name is reused, so repeated scaffolds share one folder node.
    if (!makeDirectory(project.localPath() + name, report))
        return nullptr;
    if (NodePtr root = project.rootNode(name))
        return root;
    NodePtr root = ProjectNode::create(name, type);
    project.appendNode(root);
    return root;
}

// A file of a scaffold in `folder`: written from `text` when missing, otherwise left as it is.
// Either way the tree gets one node for it (an existing node at that path is reused).
struct Placed {
    NodePtr node;
    bool wrote = false; // this call made the file
};

Placed placeFile(Project &project, const NodePtr &folder, const QString &nodeName,
                 const QString &fileName, NodeType type, const QString &text) {
    const QString relPath = relPathIn(folder, fileName);
    NodePtr node = ProjectNode::create(nodeName, type);
    node->setRelPath(relPath);
    const QString path = project.filePath(node);
    // A missing file is written from the template; wrote is true only when json() holds a text
    // afterwards, which a failed write leaves absent.
    if (!path.isEmpty() && !exists(path)) {
        saveText(project, text, node);
        folder->addChild(node);
        return {node, node->json().has_value()};
    }
    // The file exists already: a node listed at that exact path is returned as it is, so running a
    // scaffold twice adds no duplicate; otherwise the existing file is read into a new node.
    if (NodePtr known = childAt(folder, relPath))
        return {known, false};
    loadText(project, node);
    folder->addChild(node);
    return {node, false};
}

// What a service, detector or workflow scaffold makes.
struct ExtensionScaffold {
    const char *folder;
    const char *actionNodeName;
    const char *actionFileName;
    QString (*actionText)();
    QString (*record)();
    // Decides whether the record node is listed before or after the action file in the folder.
    bool extensionFirst;
    DirReport report;
};

// A file-system path for a local file or an application resource; empty for anything else.
QString sourcePath(const QUrl &url) {
    // A "qrc" URL becomes the ":"-prefixed path Qt's resource system reads, e.g. qrc:/x/y.png
    // gives ":/x/y.png"; any other non-local scheme gives empty, which addCopy refuses as not a
    // local file.
    if (url.scheme() == u"qrc")
        return u':' + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return {};
}

void copyLogo(Project &project) {
    // An empty URL from resource means nothing is copied; a logo already in the target folder
    // stays, because addCopy never replaces a file.
    if (QUrl logo = resource("samples/img/logo.png"); !logo.isEmpty())
        addImage(project, logo);
}

void copySamples(Project &project) {
    // For each name the picture and both model forms are tried, e.g. "BabyBed" tries
    // samples/3D/BabyBed.png, .usdz and .glb, each copied only when the resource is found.
    static const char *const names[] = {"BabyBed", "DiaperChangingTable", "BabyStroller"};
    for (const char *name : names) {
        const QString base = QStringLiteral("samples/3D/") + QString::fromLatin1(name);
        if (QUrl png = resource((base + ".png").toUtf8().constData()); !png.isEmpty())
            addImage(project, png);
        for (const char *ext : {".usdz", ".glb"})
            if (QUrl model = resource((base + ext).toUtf8().constData()); !model.isEmpty())
                add3DModel(project, model);
    }
    for (const char *picture : {"samples/3D/BabyCarpet.jpg", "samples/3D/KidPoster.jpg"})
        if (QUrl url = resource(picture); !url.isEmpty())
            addImage(project, url);
}

NodePtr addExtension(Project &project, const ExtensionScaffold &scaffold, QUndoStack *undo) {
    if (!hasProjectFolder(project))
        return nullptr;
    const QString name = QString::fromLatin1(scaffold.folder);
    NodePtr folder = rootFolder(project, name, NodeType::extensions, scaffold.report);
    if (!folder)
        return nullptr;
    NodePtr extension = ProjectNode::create(QString(), NodeType::ext);
    // Type ext plus a relPath ending in "/" makes holdsRecord true: folder relPath "services"
    // gives "services/", so the record set next lives in the project document, not in a file.
    extension->setRelPath(withoutTrailingSlash(folder->relPath()) + u'/');
    extension->setJson(scaffold.record());
    if (scaffold.extensionFirst)
        folder->addChild(extension);
    // Going through placeFile means an existing action file such as service.json is kept and only
    // read.
    placeFile(project, folder, QString::fromLatin1(scaffold.actionNodeName),
              QString::fromLatin1(scaffold.actionFileName), NodeType::action,
              scaffold.actionText());
    if (!scaffold.extensionFirst)
        folder->addChild(extension);
    copyLogo(project);
    project.announceChange();
    // The extension node has no file of its own: undo takes only the node away.
    registerAdd(project, extension, folder, undo);
    return extension;
}

struct ScaffoldFile {
    const char *name;
    NodeType type;
    QString (*text)();
};

NodePtr addListedExtension(Project &project, const char *folderName,
                           std::initializer_list<ScaffoldFile> files, bool withLogo,
                           QUndoStack *undo) {
    if (!hasProjectFolder(project))
        return nullptr;
    NodePtr folder = rootFolder(project, QString::fromLatin1(folderName), NodeType::extensions,
                                DirReport::threeLines);
    if (!folder)
        return nullptr;
    // Only the result for the last file is kept; both callers list "ext.json" last, so it decides
    // the returned node and whether an undo step is registered.
    Placed last;
    for (const ScaffoldFile &file : files) {
        const QString name = QString::fromLatin1(file.name);
        last = placeFile(project, folder, name, name, file.type, file.text());
    }
    if (withLogo)
        copyLogo(project);
    // Sample pictures and models are copied for catalogs and curations alike; only the logo
    // depends on withLogo.
    copySamples(project);
    project.announceChange();
    // An "ext.json" that was there before is the user's: undo must not take it.
    if (last.wrote)
        registerAdd(project, last.node, folder, undo);
    return last.node;
}

NodePtr addCopy(Project &project, FileKind kind, const QUrl &file, const NodePtr &parent,
                QUndoStack *undo, const FileChooser &chooser) {
    // An explicit file wins; otherwise the chooser is asked, and without a chooser or with an
    // empty answer nothing happens.
    const QUrl source = !file.isEmpty() ? file : chooser ? chooser(kind) : QUrl();
    if (source.isEmpty())
        return nullptr;
    if (!hasProjectFolder(project))
        return nullptr;
    const QString sourceFile = sourcePath(source);
    const QString fileName = QFileInfo(sourceFile).fileName();
    // Refuses non-local URLs and any source whose file name is not a single file name.
    if (sourceFile.isEmpty() || !names::isSingleFileName(fileName)) {
        say(QStringLiteral("not a local file: ") + source.toDisplayString());
        return nullptr;
    }
    const bool model = kind == FileKind::model;
    NodePtr folder;
    // Folder choice in order: a folder parent, a focused folder, then by kind: a model whose
    // suffix contains "usd" goes to "3D" (e.g. "chair.usdz"), any other model to "gltf" (e.g.
    // "chair.glb"), images to "images". QFileInfo::suffix is only the part after the last dot.
    if (parent && parent->isFolder())
        folder = parent;
    else if (const NodePtr &focused = project.focusedNode(); focused && focused->isFolder())
        folder = focused;
    else if (model && QFileInfo(fileName).suffix().contains(u"usd"))
        folder = rootFolder(project, QStringLiteral("3D"), NodeType::models, DirReport::errorOnly);
    else if (model)
        folder =
            rootFolder(project, QStringLiteral("gltf"), NodeType::models, DirReport::errorOnly);
    else
        folder =
            rootFolder(project, QStringLiteral("images"), NodeType::images, DirReport::errorOnly);
    if (!folder)
        return nullptr;
    const QString folderPath = project.filePath(folder);
    if (folderPath.isEmpty())
        return nullptr;
    // Folder path "/p/images/" and file "logo.png" give "/p/images/logo.png"; trimming first keeps
    // the slash from doubling.
    const QString target = withoutTrailingSlash(folderPath) + u'/' + fileName;
    if (exists(target))
        return nullptr; // never replaced: it may be the user's own edited copy
    // Resources are read-only; the copy belongs to the user (copyFile gives it 0644).
    files::WriteOptions options;
    options.replace = false;
    QString error;
    const files::WriteOutcome copied = files::copyFile(sourceFile, target, &error, options);
    // The error copyFile filled in is printed and no node is added, so the tree never lists a file
    // the copy did not make.
    if (copied == files::WriteOutcome::failed) {
        say(error);
        return nullptr;
    }
    // The copy is there: it gets its node, and the line says what the disk did not confirm.
    sayWriteOutcome(copied, error);
    NodePtr node = ProjectNode::create(fileName, model ? NodeType::model : NodeType::image);
    node->setRelPath(relPathIn(folder, fileName));
    // Taken before the child is added and announced, so undoing this add can give the project this
    // exact revision back.
    const Project::Revision before = project.revision();
    folder->addChild(node);
    project.announceChange();
    registerAdd(project, node, folder, undo, before);
    return node;
}

} // namespace

NodePtr addAction(Project &project, QUndoStack *undo) {
    if (!hasProjectFolder(project))
        return nullptr;
    const NodePtr &focused = project.focusedNode();
    // A focused folder receives the new action; otherwise the "actions" root is made or reused.
    NodePtr folder = focused && focused->isFolder()
                         ? focused
                         : rootFolder(project, QStringLiteral("actions"), NodeType::actions,
                                      DirReport::errorOnly);
    if (!folder)
        return nullptr;
    NodePtr node = ProjectNode::create(QString(), NodeType::action);
    // Named later, when the user saves it; its path names the folder until then, and undo of
    // the step below takes only the node (never that folder).
    node->setRelPath(withoutTrailingSlash(folder->relPath()) + u'/');
    // The template is only set as json(); nothing is written here, so the folder gains no file.
    node->setJson(templates::sayHelloAction());
    const Project::Revision before = project.revision();
    folder->addChild(node);
    project.announceChange();
    registerAdd(project, node, folder, undo, before);
    return node;
}

NodePtr addService(Project &project, QUndoStack *undo) {
    // Services live in "services" with the action node and file both "service.json", listed before
    // the record node.
    return addExtension(project,
                        {"services", "service.json", "service.json", templates::sayHelloAction,
                         templates::serviceRecord, false, DirReport::threeLines},
                        undo);
}

NodePtr addDetector(Project &project, QUndoStack *undo) {
    return addExtension(project,
                        {"detectors", "detect.json", "detect.json", templates::detectAction,
                         templates::detectorRecord, false, DirReport::threeLines},
                        undo);
}

NodePtr addWorkflow(Project &project, QUndoStack *undo) {
    // A workflow differs: its record node comes before its action file, the action node is named
    // "workflow" while its file is "workflow.json", and the folder is "extensions".
    return addExtension(project,
                        {"extensions", "workflow", "workflow.json", templates::sayHelloAction,
                         templates::workflowRecord, true, DirReport::errorOnly},
                        undo);
}

NodePtr addCatalog(Project &project, QUndoStack *undo) {
    // The items file comes first and "ext.json" last, so the returned node and any undo step are
    // ext.json's.
    return addListedExtension(project, "catalogs",
                              {{"catalog.json", NodeType::catalog, templates::catalogItems},
                               {"ext.json", NodeType::ext, templates::catalogRecord}},
                              false, undo);
}

NodePtr addCuration(Project &project, QUndoStack *undo) {
    return addListedExtension(project, "curations",
                              {{"start.json", NodeType::action, templates::distanceMeterAction},
                               {"index.html", NodeType::curation, templates::curationPage},
                               {"ext.json", NodeType::ext, templates::curationRecord}},
                              true, undo);
}

NodePtr add3DModel(Project &project, const QUrl &file, const NodePtr &parent, QUndoStack *undo,
                   const FileChooser &chooser) {
    return addCopy(project, FileKind::model, file, parent, undo, chooser);
}

NodePtr addImage(Project &project, const QUrl &file, const NodePtr &parent, QUndoStack *undo,
                 const FileChooser &chooser) {
    return addCopy(project, FileKind::image, file, parent, undo, chooser);
}

} // namespace vv
