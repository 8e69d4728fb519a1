#pragma once
// The code documents of one project (one per node, made when first asked for), owned by the
// project: what the project window saves with Ctrl+S, names when it closes with unsaved edits,
// and what Run and the external editor read. Documents whose node left the tree (deleted, or an
// add undone) are kept while the node lives, so an undo brings the node back with its edits, but
// they are no longer counted as the project's modified files.
//
// Threads: main thread only.

#include "workspace/CodeDocument.h"

#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vv {

class Project;

class CodeDocuments : public QObject {
    Q_OBJECT

public:
    explicit CodeDocuments(Project &project);
    ~CodeDocuments() override;

    // The node's document, made on first use.
    CodeDocument &of(const NodePtr &node);
    // The node's document when it has one.
    CodeDocument *find(const ProjectNode *node) const;

    // The modified documents whose node is in the project's tree, in the tree's order.
    std::vector<CodeDocument *> modified() const;
    // Their nodes' names (what a question about them shows).
    QStringList modifiedNames() const;
    // Saves every modified document. False when one failed; `failures` gets one line for each
    // ("name: reason"), and `notConfirmed` one for each file written whose durability is not
    // confirmed. The files are written through `fs`.
    bool saveAll(QStringList *failures = nullptr, QStringList *notConfirmed = nullptr,
                 files::FileSystem &fs = files::systemFileSystem());
    // Drops the edits of every modified document; nothing is written.
    void discardAll();

    // The text a hand-off of the node sends or shows: its working text when it has a document,
    // else the node's saved text; none for a node without text.
    std::optional<QString> textOf(const NodePtr &node) const;

    // Called by the project when a node's saved text changed (see CodeDocument).
    void savedTextChanged(const NodePtr &node, const std::optional<QString> &previous,
                          bool outside);

signals:
    // A document became modified or unmodified.
    void modifiedChanged(const vv::ProjectNode *node);
    // A document's file changed on disk while it was modified: the window asks which to keep.
    void outsideChange(vv::CodeDocument *document);

private:
    Project &project_;
    std::map<const ProjectNode *, std::unique_ptr<CodeDocument>> documents_;
};

} // namespace vv
