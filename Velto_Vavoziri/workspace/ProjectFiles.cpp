// Node file operations: saving, loading, moving and removing node files, renaming and deleting
// nodes, and their undo steps.

#include "workspace/Project.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"
#include "workspace/CodeDocuments.h"
#include "workspace/FileOps.h"
#include "workspace/FileText.h"
#include "workspace/NodeStash.h"

#include <QFile>
#include <QFileInfo>
#include <QUndoCommand>
#include <QUndoStack>

namespace vv {
namespace {

void sayOops(const QString &error) {
    say(QStringLiteral("Ooops! Something went wrong: ") + error);
}

// The path without one trailing "/".
QString withoutTrailingSlash(const QString &path) {
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

// relPath with its last component replaced, when that component is `from`.
QString replaceLastComponent(const QString &relPath, const QString &from, const QString &to) {
    const bool slash = relPath.endsWith(u'/');
    const QString bare = withoutTrailingSlash(relPath);
    const qsizetype cut = bare.lastIndexOf(u'/') + 1;
    if (bare.mid(cut) != from)
        return relPath;
    return bare.left(cut) + to + (slash ? QStringLiteral("/") : QString());
}

// Inserts the "$schema" member right after the "{" that opens the object.
QString withSchemaHeader(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i].isSpace() || text[i] == QChar(0xFEFF)))
        ++i;
    if (i == text.size() || text[i] != u'{')
        return text; // no object: nothing to put a member into
    const QString member =
        QStringLiteral("\n  \"$schema\": \"") + QString::fromLatin1(actionSchemaURL) + u'"';
    qsizetype j = i + 1;
    while (j < text.size() && text[j].isSpace())
        ++j;
    const bool empty = j < text.size() && text[j] == u'}';
    return text.left(i + 1) + member + (empty ? QStringLiteral("\n") : QStringLiteral(",")) +
           text.mid(i + 1);
}

// One undo step that takes a node out of the tree (and its file aside) or puts both back. A delete
// starts with the node out, an add with the node in. The text follows what the last move did, so
// the Edit menu says "delete" for a node that went and "add" for one that came back.
class PresenceStep : public QUndoCommand {
public:
    PresenceStep(std::weak_ptr<Project> project, NodePtr node, NodePtr parent,
                 std::unique_ptr<NodeStash> stash, bool isAdd)
        : project_(std::move(project)), node_(std::move(node)), parent_(std::move(parent)),
          stash_(stash ? std::move(stash) : std::make_unique<NodeStash>()), isAdd_(isAdd) {
        setText(QString::fromLatin1(isAdd ? undoNameAdd : undoNameDelete));
    }

    void undo() override { isAdd_ ? takeOut() : putBack(); }
    void redo() override {
        if (skipRedo_) { // pushed after the change was made
            skipRedo_ = false;
            return;
        }
        isAdd_ ? putBack() : takeOut();
    }

private:
    void takeOut() {
        if (auto project = project_.lock())
            project->redoDelete(node_, parent_, stash_.get());
        setText(QString::fromLatin1(undoNameDelete));
    }
    void putBack() {
        if (auto project = project_.lock())
            project->undoDelete(node_, parent_, stash_.get());
        setText(QString::fromLatin1(undoNameAdd));
    }

    std::weak_ptr<Project> project_;
    NodePtr node_;
    NodePtr parent_;
    std::unique_ptr<NodeStash> stash_;
    bool isAdd_;
    bool skipRedo_ = true;
};

// Undo and redo both move the file to the other name and remember the one it had.
class RenameStep : public QUndoCommand {
public:
    RenameStep(std::weak_ptr<Project> project, NodePtr node, QString otherName)
        : project_(std::move(project)), node_(std::move(node)), other_(std::move(otherName)) {
        setText(QString::fromLatin1(undoNameRename));
    }
    void undo() override { swap(); }
    void redo() override {
        if (skipRedo_) {
            skipRedo_ = false;
            return;
        }
        swap();
    }

private:
    void swap() {
        if (auto project = project_.lock())
            other_ = project->undoRename(node_, other_);
    }

    std::weak_ptr<Project> project_;
    NodePtr node_;
    QString other_;
    bool skipRedo_ = true;
};

} // namespace

bool Project::saveText(const QString &text, const NodePtr &node, QString *error) {
    return saveTextImpl(text, node, false, error);
}

bool Project::saveTextImpl(const QString &text, const NodePtr &node, bool evenIfUnchanged,
                           QString *error) {
    QString content = stripKeyOrderPrefixes(text);
    if (content.isEmpty())
        return true;
    const QString path = filePath(node);
    if (path.isEmpty())
        return true;
    if (!evenIfUnchanged && node->json() && *node->json() == content)
        return true;
    const auto refuse = [&](const QString &why) {
        say(why);
        if (error)
            *error = why;
        return false;
    };
    if (node->holdsRecord()) {
        // The record has no file of its own: it is kept with its node in the project document.
        const std::optional<QString> previous = node->json();
        node->setJson(content);
        say(QStringLiteral("the record of %1 is kept in the project document")
                .arg(node->relPath()));
        codeDocuments_->savedTextChanged(node, previous, false);
        announceChange();
        return true;
    }
    if (node->relPath().endsWith(u'/'))
        return refuse(QStringLiteral("not saved: the file has no name yet"));
    // The text was read with replacement characters: writing it would lose the file's bytes.
    if (!node->textForm().isUtf8())
        return refuse(QStringLiteral("not saved: %1 is not UTF-8 text, and its bytes are kept")
                          .arg(node->relPath()));
    if (node->isType(NodeType::action) && !content.contains(u"$schema"))
        content = withSchemaHeader(content);
    // The text becomes the node's only once it is on disk; until then the code document holds
    // it, so the next save tries again.
    QString why;
    if (!files::writeFile(path, FileText::encode(content, node->textForm().byteOrderMark), &why)) {
        say("failed to write file");
        say(why);
        if (error)
            *error = why;
        return false;
    }
    const std::optional<QString> previous = node->json();
    node->setJson(content);
    codeDocuments_->savedTextChanged(node, previous, false);
    return true;
}

void Project::loadText(const NodePtr &node) {
    if (!node || !node->hasText())
        return;
    const QString path = filePath(node);
    if (path.isEmpty())
        return;
    // A record read with the project document has no file to come from.
    if (node->holdsRecord() && node->json())
        return;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        say("JSON could not be loaded");
        return;
    }
    FileText read = FileText::decode(file.readAll());
    if (!read.isValidUtf8())
        say(QStringLiteral("%1 is not UTF-8 text (line %2): it is shown read-only")
                .arg(node->relPath())
                .arg(read.firstBadLine));
    node->setTextForm({read.byteOrderMark, read.isValidUtf8() ? 0 : read.firstBadLine});
    const std::optional<QString> previous = node->json();
    node->setJson(std::move(read.text));
    codeDocuments_->savedTextChanged(node, previous, true);
}

bool Project::removesAsFolder(const ProjectNode &node) const {
    return node.isFolder() || node.isType(NodeType::runs) || node.isType(NodeType::run) ||
           node.isType(NodeType::detectors) || node.isType(NodeType::docs);
}

void Project::takeFileAway(const NodePtr &node, NodeStash *stash) {
    const QString path = filePath(node);
    if (path.isEmpty())
        return;
    // A file node whose location is a folder (an action not named yet, the extension node of a
    // service): that folder holds other files, which stay.
    if (node->relPath().endsWith(u'/') && !removesAsFolder(*node))
        return;
    QString error;
    const bool ok = stash ? stash->take(path, &error) : fileops::removeTree(path, &error);
    if (!ok)
        sayOops(error);
}

void Project::removeFile(const NodePtr &node) {
    takeFileAway(node, nullptr);
}

bool Project::moveFile(const NodePtr &node, const QString &from, const QString &to) {
    return moveNodeFile(node, from, to) == Move::moved;
}

Project::Move Project::moveNodeFile(const NodePtr &node, const QString &from, const QString &to,
                                    QString *error) {
    const auto fail = [error](const QString &why) {
        sayOops(why);
        if (error)
            *error = why;
        return Move::failed;
    };
    const QString location = filePath(node);
    if (location.isEmpty())
        return Move::nothingToMove;
    const QString bare = withoutTrailingSlash(location);
    const QString folder = bare.left(bare.lastIndexOf(u'/') + 1);
    QString source, destination;
    if (to.isEmpty()) {
        if (!focusedFileName_)
            return Move::nothingToMove;
        if (!names::isSingleFileName(*focusedFileName_))
            return fail(QStringLiteral("not a valid file name: ") + printable(*focusedFileName_));
        source = folder + *focusedFileName_;
        destination = bare;
    } else {
        // Names come from the tree, which a document or the user filled: a name with a "/" or a
        // ".." must not move a file out of its folder.
        for (const QString &name : {from, to})
            if (!names::isSingleFileName(name))
                return fail(QStringLiteral("not a valid file name: ") + printable(name));
        source = folder + from;
        destination = folder + to;
        node->setName(to);
    }
    QString why;
    if (!fileops::moveWithoutReplacing(source, destination, &why))
        return fail(why);
    return Move::moved;
}

void Project::moveDescendants(const NodePtr &node, const QString &oldRel) {
    if (!node->children() || oldRel == node->relPath())
        return;
    const QString from = withoutTrailingSlash(oldRel) + u'/';
    const QString to = withoutTrailingSlash(node->relPath()) + u'/';
    std::function<void(const NodePtr &)> walk = [&](const NodePtr &n) {
        if (!n->children())
            return;
        for (const NodePtr &child : *n->children()) {
            if (child->relPath().startsWith(from))
                child->setRelPath(to + child->relPath().mid(from.size()));
            walk(child);
        }
    };
    walk(node);
}

bool Project::renameNode(const NodePtr &node, QUndoStack *undo, QString *error) {
    if (!node || !focusedFileName_)
        return true;
    const QString oldName = *focusedFileName_;
    const QString newName = node->name();
    if (newName == oldName)
        return true;
    const QString oldRel = node->relPath();
    if (!names::isSingleFileName(newName)) {
        const QString why = QStringLiteral("not a valid file name: ") + printable(newName);
        sayOops(why);
        if (error)
            *error = why;
        node->setName(oldName);
        return false;
    }
    node->setRelPath(replaceLastComponent(oldRel, oldName, newName));
    if (moveNodeFile(node, QString(), QString(), error) == Move::failed) {
        node->setName(oldName);
        node->setRelPath(oldRel);
        return false;
    }
    moveDescendants(node, oldRel);
    // The file now has the new name: a second rename of the same selection starts from it.
    focusedFileName_ = newName;
    if (undo)
        undo->push(new RenameStep(weak_from_this(), node, oldName));
    announceChange();
    return true;
}

QString Project::undoRename(const NodePtr &node, const QString &previousName) {
    const QString current = node->name();
    if (current == previousName)
        return current;
    const QString oldRel = node->relPath();
    if (moveNodeFile(node, current, previousName) == Move::failed) {
        node->setName(current);
        return current;
    }
    node->setName(previousName);
    node->setRelPath(replaceLastComponent(oldRel, current, previousName));
    moveDescendants(node, oldRel);
    if (focusedNode_ == node)
        focusedFileName_ = previousName;
    announceChange();
    return current;
}

void Project::removeRootNode(const NodePtr &node) {
    if (nodes_.empty())
        return;
    std::erase_if(nodes_, [&](const NodePtr &n) { return n == node; });
    emit nodesChanged();
}

bool Project::removeFromTree(const NodePtr &node, const NodePtr &parent) {
    if (parent && parent->children())
        return parent->removeChild(node.get());
    removeRootNode(node);
    return true;
}

void Project::deleteNode(const NodePtr &node, QUndoStack *undo) {
    if (!node)
        return;
    say(QStringLiteral("delete ") + node->name());
    if (node->isFolder() && node->hasChildren())
        return;
    const NodePtr parent = this->parent(node);
    auto stash = undo ? std::make_unique<NodeStash>() : nullptr;
    takeFileAway(node, stash.get());
    removeFromTree(node, parent);
    if (focusedNode_ == node) {
        focusedNode_.reset();
        focusedFileName_.reset();
    }
    if (undo) {
        auto *step = new PresenceStep(weak_from_this(), node, parent, std::move(stash), false);
        undo->push(step);
    }
    announceChange();
}

void Project::registerAdd(const NodePtr &node, const NodePtr &parent, QUndoStack *undo) {
    if (undo && node)
        undo->push(new PresenceStep(weak_from_this(), node, parent, nullptr, true));
}

void Project::undoDelete(const NodePtr &node, const NodePtr &parent, NodeStash *stash) {
    QString error;
    if (stash && stash->holds()) {
        // The file itself comes back: also images, models and whole run folders.
        if (!stash->giveBack(&error))
            sayOops(error);
    } else if (node->json() && !node->json()->isEmpty() && !node->relPath().endsWith(u'/')) {
        saveTextImpl(*node->json(), node, true);
    }
    if (parent) {
        parent->addChild(node);
        announceChange();
    } else {
        appendNode(node);
    }
}

void Project::redoDelete(const NodePtr &node, const NodePtr &parent, NodeStash *stash) {
    takeFileAway(node, stash);
    removeFromTree(node, parent);
    if (focusedNode_ == node) {
        focusedNode_.reset();
        focusedFileName_.reset();
    }
    announceChange();
}

} // namespace vv
