#pragma once
// One node of the project tree: the project document, a folder, a content file, the README or a
// run process. Nodes are shared (the tree, undo steps and the current selection hold them) and
// are always made through ProjectNode::create, so that the last owner may let go of one on any
// thread: the object itself is then deleted on the main thread.
//
// Equality is identity: compare the pointers, never names or paths.
//
// Threads: main thread only, except that a strong reference may be held and dropped anywhere, and
// that a node may be made on another thread and moved to the main thread before any tree holds it.

#include "platform/json/Json.h"
#include "workspace/NodeType.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vv {

class Project;
class ProjectNode;
using NodePtr = std::shared_ptr<ProjectNode>;
using NodeList = std::vector<NodePtr>;

// A project document (or a node inside it) that cannot be read.
class ProjectDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProjectNode : public QObject, public std::enable_shared_from_this<ProjectNode> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    // A node named `name` of the given kind; its relPath is the name too, until a caller that
    // places it in a folder sets it.
    static NodePtr create(const QString &name, NodeType type);
    ~ProjectNode() override;

    // --- Fields. Only `name` announces its changes; whoever changes anything else in the tree
    // makes the owning project announce it (Project::announceChange).
    const QString &name() const { return name_; }
    void setName(const QString &name);
    // The string value of a NodeType, kept as text: a document may hold a value that is none.
    const QString &type() const { return type_; }
    void setType(const QString &type) { type_ = type; }
    bool isType(NodeType type) const;
    const QString &comment() const { return comment_; }
    void setComment(const QString &comment) { comment_ = comment; }
    // The file's text as last loaded or saved; absent until then. Never stored in the document.
    const std::optional<QString> &json() const { return json_; }
    void setJson(std::optional<QString> json) {
        json_ = std::move(json);
        textPending_ = false;
    }
    // The project opened without reading this node's file: json() stays absent until something
    // that needs the text reads it (readPendingText, ProjectFiles.h). A large project's window
    // must not wait for every file, nor hold every file's text.
    bool textPending() const { return textPending_; }
    void setTextPending(bool pending) { textPending_ = pending; }
    // How json() came from the file's bytes: whether the file begins with a byte-order mark
    // (written again with the text), and for a file that is not UTF-8 the line of its first bad
    // byte. Such a file is never written from json(), which holds its text only for showing.
    struct TextForm {
        bool byteOrderMark = false;
        int notUtf8Line = 0; // 0: the bytes are UTF-8
        bool isUtf8() const { return notUtf8Line == 0; }
    };
    const TextForm &textForm() const { return textForm_; }
    void setTextForm(TextForm form) { textForm_ = form; }
    // An extension node whose location is its element's folder (the record of a service,
    // detector or workflow): no file holds its text, the project document does ("record").
    bool holdsRecord() const;
    // Absent (not empty) for a node that never had a child.
    const std::optional<NodeList> &children() const { return children_; }
    void setChildren(std::optional<NodeList> children) { children_ = std::move(children); }
    // Path of the node's file or folder relative to the project folder, "/"-separated; empty for a
    // node without a file.
    const QString &relPath() const { return relPath_; }
    void setRelPath(const QString &relPath) { relPath_ = relPath; }

    // --- Tree.
    // Creates the children list when absent, then appends.
    void addChild(NodePtr node);
    // Inserts at `index` (clamped), creating the list when absent.
    void insertChild(qsizetype index, NodePtr node);
    // Drops every entry that is `node` itself; true when one was there.
    bool removeChild(const ProjectNode *node);
    bool hasChildren() const { return children_ && !children_->empty(); }
    // The node at the path `components` (non-empty), the first of which must be this node's name.
    NodePtr find(const QStringList &components);
    // The node among this one and its descendants whose children list holds `node`.
    NodePtr parent(const ProjectNode *node);
    // Loads this node's text and then its descendants' texts, depth first (loadText,
    // ProjectFiles.h).
    void loadTexts(Project &project);
    // Marks this node and its descendants for reading on demand: a node whose text was read
    // before is read again at once (the folder may be another), every other node with a file
    // becomes textPending().
    void deferTexts(Project &project);

    // --- Questions the views ask.
    // Kinds whose file is read into `json`.
    bool hasText() const;
    // Kinds shown and deleted as folders ("Detectors", "Documents", "Runs" and "Run" are not).
    bool isFolder() const;
    bool canInstall() const;
    // Kinds whose file holds JSON (a curation's page is HTML, though it can be installed).
    bool isJsonFile() const;
    // Symbol name that shows the node in the tree and the code view header.
    QString iconName() const;

    // --- Document form. Keys "name", "type", "comment", "relPath", "children" (null for no
    // children list), and for a node that holdsRecord() its text as "record", a key readers that
    // do not know it skip. No other text is written.
    nlohmann::ordered_json encode() const;
    // Reading nodes is the document reader's (ProjectDocumentReader.h). The lines it prints for
    // a node it leaves out, and for a record that is no text:
    static QString leftOutLine(const QString &name, const QString &relPath);
    static QString recordLeftOutLine(const QString &name);
    // A node at depth d stands 3 + 2d levels deep in the document, its children list one more:
    // every tree that is read can be written again.
    static constexpr int maxDocumentDepth = (static_cast<int>(json::maxDepth) - 4) / 2;

signals:
    void nameChanged();

private:
    ProjectNode(const QString &name, NodeType type);

    QString name_;
    QString type_;
    QString comment_;
    std::optional<QString> json_;
    TextForm textForm_;
    bool textPending_ = false;
    std::optional<NodeList> children_;
    QString relPath_;
};

// True when `relPath` stays inside the project folder: relative, without ".." components.
// Empty is fine (it names nothing).
bool isContainedRelPath(const QString &relPath);

} // namespace vv
