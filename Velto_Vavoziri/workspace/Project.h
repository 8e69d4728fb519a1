#pragma once
// The model of one open project: its settings, the tree of nodes over the project folder, the
// folder itself, and the services that belong to its window (file server, file monitor, the code
// view to refresh). The settings and the tree, without the file texts, form the arproject document.
//
// Projects are shared (the document, the current selection, server threads) and always made
// through Project::create or Project::fromDocument; whoever lets go last, on whatever thread, the
// object is deleted on the main thread. Releasing a project releases its file monitor's watches and
// stops its file server.
//
// Threads: main thread only, except where a function says otherwise. Holding and dropping a
// strong reference is fine anywhere.
//
// Its concerns live beside it, each working on the record through this interface: the node files
// with their undo steps (ProjectFiles.h), reformatting and insertion into action documents
// (ProjectContent.h), element scaffolds and run folders (ProjectScaffolds.h), documentation files
// (ProjectDocumentation.h) and watching files that other programs change (ProjectWatching.h);
// serving the folder is the server's (server/ProjectServe.h).

#include "workspace/NodeType.h"
#include "workspace/ProjectNode.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace vv {

class CodeDocuments;
class FileServer;
class SFSMonitor;
class SerialQueue;

class Project : public QObject, public std::enable_shared_from_this<Project> {
    Q_OBJECT

public:
    // Every field at its default.
    static std::shared_ptr<Project> create();
    ~Project() override;

    // ======== Stored fields: the arproject document (Project.cpp) ========
    // Setters announce a change (changed()) when the value differs.
    const QString &name() const { return name_; }
    void setName(const QString &value);
    const QString &desc() const { return desc_; }
    void setDesc(const QString &value);
    const QString &remoteServer() const { return remoteServer_; }
    void setRemoteServer(const QString &value);
    const QString &sourceControl() const { return sourceControl_; }
    void setSourceControl(const QString &value);
    const QString &idPrefix() const { return idPrefix_; }
    void setIdPrefix(const QString &value);

    // The root nodes in display order. Every change of the list emits nodesChanged().
    const NodeList &nodes() const { return nodes_; }
    void setNodes(NodeList nodes);
    void appendNode(NodePtr node);
    void insertNode(qsizetype index, NodePtr node); // index clamped to the list
    void removeRootNode(const NodePtr &node);

    // Views of the tree redraw on this. Operations that change the tree below the roots, or the
    // fields of a node, call it.
    void announceChange();

    // Which state of the stored fields and the tree the project holds. Every change of them (the
    // setters above, the root list, announceChange) makes a revision never used before; an undo
    // step that puts back exactly the state an earlier revision named gives that revision back
    // (restoreRevision). Run-time fields make none. A document is modified while the revision
    // differs from the one it last saved.
    using Revision = std::uint64_t;
    Revision revision() const { return revision_; }
    void restoreRevision(Revision revision);

    // ======== Run-time fields, never stored (Project.cpp) ========
    // The project folder's file-system path, ending in "/"; empty while there is none (an untitled
    // document). Set by setProjectURL. Any thread (server threads read it).
    QString localPath() const;
    // "http://" or "https://", the interface address and ":8000/"; set by the project window.
    // Any thread.
    QString localServer() const;
    void setLocalServer(const QString &value);
    // The node selected in the project window, and its name when it was selected (renameNode
    // takes the old file name from it).
    const NodePtr &focusedNode() const { return focusedNode_; }
    void setFocusedNode(NodePtr node) { focusedNode_ = std::move(node); }
    const std::optional<QString> &focusedFileName() const { return focusedFileName_; }
    void setFocusedFileName(std::optional<QString> name) { focusedFileName_ = std::move(name); }
    // Any thread.
    bool useTLS() const { return useTLS_; }
    void setUseTLS(bool value) { useTLS_ = value; }

    // The local file server, made on first use by serve(). `stopOnRelease` runs (on the main
    // thread) when the project is released while it holds this server; whoever makes the server
    // passes the stop, so this file needs nothing of the server's type.
    const std::shared_ptr<FileServer> &fileServer() const { return fileServer_; }
    void setFileServer(std::shared_ptr<FileServer> server,
                       std::function<void(FileServer &)> stopOnRelease);
    // The file monitor, made on first use. `releaseOnRelease` runs when the project is released
    // (before the server stops): it ends every watch, as the monitor's table is process-wide.
    const std::shared_ptr<SFSMonitor> &fsMonitor() const { return fsMonitor_; }
    void setFsMonitor(std::shared_ptr<SFSMonitor> monitor,
                      std::function<void(SFSMonitor &)> releaseOnRelease);
    // Serial queue "monitorDispatchQueue", fixed for the project's life. Any thread.
    SerialQueue &monitorDispatchQueue() const { return *monitorDispatchQueue_; }
    // The node whose text the project window's code view shows; null while it shows none.
    const NodePtr &shownNode() const { return shownNode_; }
    void setShownNode(NodePtr node) { shownNode_ = std::move(node); }
    // The working texts of the nodes, one code document per node (CodeDocuments.h).
    CodeDocuments &codeDocuments() const { return *codeDocuments_; }

    // ======== Document form (Project.cpp) ========
    // Keys "name", "desc", "remoteServer", "sourceControl", "idPrefix", "nodes", in this order.
    nlohmann::ordered_json encode() const;
    // A new project from document bytes (ProjectDocumentReader.h). Throws ProjectDocumentError
    // (malformed JSON included). When the document has roots but no "Documents" root, the README
    // is created half a second later on the main queue.
    static std::shared_ptr<Project> fromDocument(const QByteArray &bytes);
    // The document bytes: pretty-printed, slashes unescaped, keys in writing order.
    QByteArray toDocument() const;
    static constexpr qsizetype maxDocumentSize = 64 * 1024 * 1024;

    // ======== Folder and lookups (Project.cpp) ========
    // Attaches the project to the folder that holds its document: sets localPath, moves the
    // process's current directory there. Node texts are read on demand (ProjectNode::deferTexts):
    // a text read before is read again from the folder now, the others stay unread. Non-file URLs
    // are ignored.
    void setProjectURL(const QUrl &folder);
    // Location of a node's file or folder: localPath + relPath. Empty (no location) for no node,
    // an empty relPath, a relPath that would leave the folder, or a project without folder. Only
    // a relPath ending in "/" gives a directory URL.
    QUrl url(const NodePtr &node) const;
    // The same location as a file-system path; empty for none.
    QString filePath(const NodePtr &node) const;
    // The node whose children list holds `node`; none for a root.
    NodePtr parent(const NodePtr &node) const;
    // The node at a "/"-separated path of names, a leading "$SERVER" component dropped.
    NodePtr node(const QString &path) const;
    NodePtr rootNode(const QString &name) const;
    NodePtr rootNodeOfType(NodeType type) const;
    // A project without roots gets "Settings" (kind Project) and the README.
    void ensureDefaultNodes();
    // Writes README.md (when there is a folder) and inserts its node "docu" after the first root.
    // Without a folder yet, the file is written once setProjectURL gives the project one.
    NodePtr createREADME();

signals:
    // The root list changed.
    void nodesChanged();
    // Something else changed: a field, or the tree below the roots.
    void changed();
    // revision() changed: it comes before nodesChanged() and changed().
    void revisionChanged();

private:
    Project();
    // A stored field or the tree changed.
    void newRevision();
    // A project read with roots but no README gets one half a second later on the main queue.
    void addMissingREADME();

    QString name_;
    QString desc_;
    mutable std::mutex runTimeMutex_; // guards localPath_ and localServer_
    QString localPath_;
    QString localServer_;
    QString remoteServer_;
    QString sourceControl_;
    QString idPrefix_;
    NodePtr focusedNode_;
    std::optional<QString> focusedFileName_;
    NodeList nodes_;
    std::shared_ptr<FileServer> fileServer_;
    std::function<void(FileServer &)> stopFileServer_;
    std::atomic<bool> useTLS_{false};
    std::shared_ptr<SFSMonitor> fsMonitor_;
    std::function<void(SFSMonitor &)> releaseFsMonitor_;
    std::unique_ptr<SerialQueue> monitorDispatchQueue_;
    NodePtr shownNode_;
    std::unique_ptr<CodeDocuments> codeDocuments_;
    // createREADME ran without a folder: the file is written when one comes.
    bool readmeWanted_ = false;
    Revision revision_ = 0;
    Revision lastRevision_ = 0;
};

using ProjectPtr = std::shared_ptr<Project>;

} // namespace vv
