/*
 * Implements the project model. Each setter of a stored field, each change to the root list and
 * announceChange makes a new revision and emits a signal. The run-time fields are guarded by
 * runTimeMutex_ and make no revision. fromDocument fills the fields straight from the reader, so a
 * project read from bytes starts at revision 0 with no signals sent. Until setProjectURL gives the
 * project a folder, filePath and url return empty values. The README node always goes right after
 * the first root, and its file is written only where none exists; readmeWanted_ holds that write
 * back while there is no folder.
 */
#include "workspace/Project.h"
#include "workspace/ProjectDocumentReader.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "workspace/CodeDocuments.h"
#include "workspace/MainThreadShared.h"
#include "workspace/ProjectFiles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace vv {
namespace {

// Starting text of a new README.md. It is saved only where no README file exists yet, so a user's
// own text is not replaced.
const char *readmeText = "# Project Name\n\n## Description\n\nBla bla\n\n## Links\n\n";

} // namespace

std::shared_ptr<Project> Project::create() {
    return makeMainThreadShared(new Project);
}

Project::Project()
    : monitorDispatchQueue_(std::make_unique<SerialQueue>("monitorDispatchQueue")),
      codeDocuments_(std::make_unique<CodeDocuments>(*this)) {}

Project::~Project() {
    // The monitor's table of watches is shared by every project; its watches end first, then the
    // server stops. Nothing is written.
    if (fsMonitor_ && releaseFsMonitor_)
        releaseFsMonitor_(*fsMonitor_);
    // Each release step runs only when both the object and its callback were set. A project that
    // never served or watched anything skips both steps.
    if (fileServer_ && stopFileServer_)
        stopFileServer_(*fileServer_);
}

void Project::setName(const QString &value) {
    // An equal value returns early, so setting the same name makes no revision and sends no
    // signal. The four setters below work the same way.
    if (value == name_)
        return;
    name_ = value;
    newRevision();
    emit changed();
}

void Project::setDesc(const QString &value) {
    if (value == desc_)
        return;
    desc_ = value;
    newRevision();
    emit changed();
}

void Project::setRemoteServer(const QString &value) {
    if (value == remoteServer_)
        return;
    remoteServer_ = value;
    newRevision();
    emit changed();
}

void Project::setSourceControl(const QString &value) {
    if (value == sourceControl_)
        return;
    sourceControl_ = value;
    newRevision();
    emit changed();
}

void Project::setIdPrefix(const QString &value) {
    if (value == idPrefix_)
        return;
    idPrefix_ = value;
    newRevision();
    emit changed();
}

QString Project::localPath() const {
    std::lock_guard lock(runTimeMutex_);
    return localPath_;
}

QString Project::localServer() const {
    std::lock_guard lock(runTimeMutex_);
    return localServer_;
}

void Project::setLocalServer(const QString &value) {
    {
        // The lock covers only the comparison and the assignment. It is let go before changed() is
        // emitted, so a slot that reads localServer() does not block on the non-recursive mutex.
        // As a run-time field, this makes no revision.
        std::lock_guard lock(runTimeMutex_);
        if (value == localServer_)
            return;
        localServer_ = value;
    }
    emit changed();
}

void Project::setNodes(NodeList nodes) {
    nodes_ = std::move(nodes);
    newRevision();
    emit nodesChanged();
}

void Project::appendNode(NodePtr node) {
    nodes_.push_back(std::move(node));
    newRevision();
    emit nodesChanged();
}

void Project::insertNode(qsizetype index, NodePtr node) {
    // An index out of range is clamped, not rejected: index 5 on a list of 2 roots inserts at 2
    // (an append), and -1 inserts at 0.
    index = std::clamp<qsizetype>(index, 0, qsizetype(nodes_.size()));
    nodes_.insert(nodes_.begin() + index, std::move(node));
    newRevision();
    emit nodesChanged();
}

void Project::removeRootNode(const NodePtr &node) {
    if (nodes_.empty())
        return;
    // Matches by pointer identity and removes every occurrence. A revision is made only when
    // something was actually removed.
    if (std::erase_if(nodes_, [&](const NodePtr &n) { return n == node; }) > 0)
        newRevision();
    emit nodesChanged();
}

void Project::announceChange() {
    newRevision();
    emit changed();
}

void Project::newRevision() {
    // lastRevision_ only ever grows, while revision_ can be set back. After revisions 1, 2 and 3
    // and a restore to 1, the next change gets 4, not a second 2.
    revision_ = ++lastRevision_;
    emit revisionChanged();
}

void Project::restoreRevision(Revision revision) {
    // Leaves lastRevision_ alone, so later changes still get numbers that were never used.
    if (revision == revision_)
        return;
    revision_ = revision;
    emit revisionChanged();
}

void Project::setFileServer(std::shared_ptr<FileServer> server,
                            std::function<void(FileServer &)> stopOnRelease) {
    fileServer_ = std::move(server);
    stopFileServer_ = std::move(stopOnRelease);
}

void Project::setFsMonitor(std::shared_ptr<SFSMonitor> monitor,
                           std::function<void(SFSMonitor &)> releaseOnRelease) {
    fsMonitor_ = std::move(monitor);
    releaseFsMonitor_ = std::move(releaseOnRelease);
}

nlohmann::ordered_json Project::encode() const {
    // ordered_json keeps insertion order, which is how the keys come out in the order they are set
    // here.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = name_.toStdString();
    out["desc"] = desc_.toStdString();
    out["remoteServer"] = remoteServer_.toStdString();
    out["sourceControl"] = sourceControl_.toStdString();
    out["idPrefix"] = idPrefix_.toStdString();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const NodePtr &node : nodes_)
        list.push_back(node->encode());
    out["nodes"] = std::move(list);
    return out;
}

std::shared_ptr<Project> Project::fromDocument(const QByteArray &bytes) {
    // The size is checked before any parsing, so a document over 64 MiB is refused without being
    // read.
    if (bytes.size() > maxDocumentSize)
        throw ProjectDocumentError("the project document is too large");
    ProjectDocumentFields fields =
        readProjectDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    auto project = create();
    // The fields are assigned directly rather than through the setters, so the new project keeps
    // revision 0 and emits nothing while it is filled.
    project->name_ = std::move(fields.name);
    project->desc_ = std::move(fields.desc);
    project->remoteServer_ = std::move(fields.remoteServer);
    project->sourceControl_ = std::move(fields.sourceControl);
    project->idPrefix_ = std::move(fields.idPrefix);
    project->nodes_ = std::move(fields.nodes);
    project->addMissingREADME();
    return project;
}

void Project::addMissingREADME() {
    // Projects made before the README existed get one when opened.
    if (nodes_.empty() || rootNodeOfType(NodeType::docs))
        return;
    // The check is repeated inside the callback because a Documents root may have been added
    // during the half second before it runs. Without it, a second README node would be inserted.
    onMainAfter(0.5, this, [this] {
        if (!rootNodeOfType(NodeType::docs))
            createREADME();
    });
}

QByteArray Project::toDocument() const {
    return QByteArray::fromStdString(json::write(encode(), json::Style::Pretty));
}

void Project::setProjectURL(const QUrl &folder) {
    if (!folder.isLocalFile())
        return;
    say("set project URL to: " + folder.toString());
    // A trailing slash is added so filePath can join folder and relPath directly. For example, a
    // folder path /p/proj becomes /p/proj/, and relPath docs/a.md then gives /p/proj/docs/a.md.
    QString path = folder.toLocalFile();
    if (!path.endsWith(u'/'))
        path += u'/';
    {
        std::lock_guard lock(runTimeMutex_);
        localPath_ = path;
    }
    say(path);
    say(QDir::setCurrent(path) ? "current directory set" : "current directory failed");
    // The texts are read when something needs them: opening a large project reads no file.
    const NodeList roots = nodes_;
    // The loop walks a copy of the root list, which stays valid whatever deferTexts does to
    // nodes_.
    for (const NodePtr &root : roots)
        root->deferTexts(*this);
    // A project made in a window that had no file gets its README now that it has a folder.
    if (std::exchange(readmeWanted_, false)) {
        // std::exchange clears readmeWanted_ as it tests it, so this held-back write happens at
        // most once. The file is written only when the node has no loaded text, has a path, and no
        // file is there yet.
        const NodePtr readme = rootNodeOfType(NodeType::docs);
        const QString file = filePath(readme);
        if (readme && !readme->json() && !file.isEmpty() && !QFileInfo::exists(file))
            saveText(*this, QString::fromUtf8(readmeText), readme);
    }
}

QString Project::filePath(const NodePtr &node) const {
    const QString folder = localPath();
    if (!node || node->relPath().isEmpty() || folder.isEmpty())
        return {};
    // A relPath that would leave the folder yields no location at all, rather than a path outside
    // the project.
    if (!isContainedRelPath(node->relPath()))
        return {};
    return folder + node->relPath();
}

QUrl Project::url(const NodePtr &node) const {
    const QString path = filePath(node);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

NodePtr Project::parent(const NodePtr &node) const {
    if (!node)
        return nullptr;
    // Roots are checked first, so a root returns null without a search. Otherwise each root's
    // subtree is searched, and the first match wins.
    for (const NodePtr &root : nodes_)
        if (root == node)
            return nullptr;
    for (const NodePtr &root : nodes_)
        if (NodePtr found = root->parent(node.get()))
            return found;
    return nullptr;
}

NodePtr Project::node(const QString &path) const {
    // For example, "$SERVER/Docs/readme" becomes ["Docs", "readme"]. A path of only "$SERVER"
    // leaves no components and finds nothing.
    QStringList components = path.split(u'/');
    if (!components.isEmpty() && components.first() == u"$SERVER")
        components.removeFirst();
    if (components.isEmpty())
        return nullptr;
    for (const NodePtr &root : nodes_)
        if (NodePtr found = root->find(components))
            return found;
    return nullptr;
}

NodePtr Project::rootNode(const QString &name) const {
    for (const NodePtr &root : nodes_)
        if (root->name() == name)
            return root;
    return nullptr;
}

NodePtr Project::rootNodeOfType(NodeType type) const {
    // Nodes store their kind as a string, so the enum is turned into its stored name once and
    // compared with each root's type.
    const QString value = nodeTypeName(type);
    for (const NodePtr &root : nodes_)
        if (root->type() == value)
            return root;
    return nullptr;
}

void Project::ensureDefaultNodes() {
    // Only an empty project gets the defaults. Settings is appended first, so createREADME's
    // insert at index 1 puts the README second.
    if (!nodes_.empty())
        return;
    appendNode(ProjectNode::create(QStringLiteral("Settings"), NodeType::project));
    createREADME();
}

NodePtr Project::createREADME() {
    say("=== createREADME ===");
    NodePtr readme = ProjectNode::create(QStringLiteral("docu"), NodeType::docs);
    readme->setRelPath(QStringLiteral("README.md"));
    // An older project may already have its README: the user's text stays.
    const QString path = filePath(readme);
    // There are three cases. With no folder yet, setProjectURL writes the file later. If the file
    // exists, its text is loaded. Otherwise the starting text is saved.
    if (path.isEmpty())
        readmeWanted_ = true;
    else if (QFileInfo::exists(path))
        loadText(*this, readme);
    else
        saveText(*this, QString::fromUtf8(readmeText), readme);
    // Index 1 puts the README after the first root. On an empty list, insertNode's clamp turns it
    // into index 0.
    insertNode(1, readme);
    return readme;
}

} // namespace vv
