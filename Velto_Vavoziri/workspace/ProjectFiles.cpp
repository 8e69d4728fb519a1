#include "workspace/ProjectFiles.h"

#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/FileNames.h"
#include "workspace/ARAction.h"
#include "workspace/CodeDocuments.h"
#include "workspace/FileOps.h"
#include "workspace/FileText.h"
#include "workspace/NodeStash.h"

#include <QFile>
#include <QFileInfo>
#include <QUndoCommand>
#include <QUndoStack>
#include <utility>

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

// The node's saved text becomes `text`, and its code document hears of it; `outside` when the
// text was read from the file on disk.
void setSavedText(Project &project, const NodePtr &node, QString text, bool outside) {
    const std::optional<QString> previous = node->json();
    node->setJson(std::move(text));
    project.codeDocuments().savedTextChanged(node, previous, outside);
}

// saveText; with `evenIfUnchanged` also a text that json() holds already (an undone delete
// writes its file back).
files::WriteOutcome writeText(Project &project, const QString &text, const NodePtr &node,
                              bool evenIfUnchanged, QString *error = nullptr,
                              files::FileSystem &fs = files::systemFileSystem()) {
    using files::WriteOutcome;
    // The text as the user left it: nothing in it is rewritten but the "$schema" line an action
    // lacks.
    QString content = text;
    if (content.isEmpty())
        return WriteOutcome::durable;
    const QString path = project.filePath(node);
    if (path.isEmpty())
        return WriteOutcome::durable;
    // The comparison below, the byte-order mark and the refusal of a file that is not UTF-8 all
    // need what the file holds.
    readPendingText(project, node);
    if (!evenIfUnchanged && node->json() && *node->json() == content)
        return WriteOutcome::durable;
    const auto refuse = [&](const QString &why) {
        say(why);
        if (error)
            *error = why;
        return WriteOutcome::failed;
    };
    if (node->holdsRecord()) {
        // The record has no file of its own: it is kept with its node in the project document.
        say(QStringLiteral("the record of %1 is kept in the project document")
                .arg(node->relPath()));
        setSavedText(project, node, content, false);
        project.announceChange();
        return WriteOutcome::durable;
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
    const WriteOutcome outcome = files::writeFile(
        path, FileText::encode(content, node->textForm().byteOrderMark), &why, {}, fs);
    if (outcome != WriteOutcome::durable) {
        sayWriteOutcome(outcome, why);
        if (error)
            *error = why;
    }
    if (files::inPlace(outcome))
        setSavedText(project, node, content, false);
    return outcome;
}

// The bytes of a node with text, decoded; none (one printed line for a file that cannot be
// read) for a node without text, without location or holding a record it already has.
std::optional<FileText> readNodeFile(const Project &project, const NodePtr &node) {
    if (!node->hasText())
        return std::nullopt;
    const QString path = project.filePath(node);
    if (path.isEmpty())
        return std::nullopt;
    // A record read with the project document has no file to come from.
    if (node->holdsRecord() && node->json())
        return std::nullopt;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        say("JSON could not be loaded");
        return std::nullopt;
    }
    return FileText::decode(file.readAll());
}

bool removesAsFolder(const ProjectNode &node) {
    return node.isFolder() || node.isType(NodeType::runs) || node.isType(NodeType::run) ||
           node.isType(NodeType::detectors) || node.isType(NodeType::docs);
}

// Moves the node's file or folder into `stash` (or removes it without one).
void takeFileAway(Project &project, const NodePtr &node, NodeStash *stash) {
    const QString path = project.filePath(node);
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

enum class Move { moved, nothingToMove, failed };

Move moveNodeFile(Project &project, const NodePtr &node, const QString &from, const QString &to,
                  QString *error = nullptr) {
    const auto fail = [error](const QString &why) {
        sayOops(why);
        if (error)
            *error = why;
        return Move::failed;
    };
    const QString location = project.filePath(node);
    if (location.isEmpty())
        return Move::nothingToMove;
    const QString bare = withoutTrailingSlash(location);
    const QString folder = bare.left(bare.lastIndexOf(u'/') + 1);
    QString source, destination;
    if (to.isEmpty()) {
        const std::optional<QString> &focused = project.focusedFileName();
        if (!focused)
            return Move::nothingToMove;
        if (!names::isSingleFileName(*focused))
            return fail(QStringLiteral("not a valid file name: ") + printable(*focused));
        source = folder + *focused;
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

// After a node's relPath changed from `oldRel`, its descendants follow.
void moveDescendants(const NodePtr &node, const QString &oldRel) {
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

bool removeFromTree(Project &project, const NodePtr &node, const NodePtr &parent) {
    if (parent && parent->children())
        return parent->removeChild(node.get());
    project.removeRootNode(node);
    return true;
}

// The node is out of the tree: the window's selection must not hold it.
void forgetFocus(Project &project, const NodePtr &node) {
    if (project.focusedNode() == node) {
        project.setFocusedNode(nullptr);
        project.setFocusedFileName(std::nullopt);
    }
}

// Moves the node's file back to `previousName` and returns the name it had.
QString undoRename(Project &project, const NodePtr &node, const QString &previousName) {
    const QString current = node->name();
    if (current == previousName)
        return current;
    const QString oldRel = node->relPath();
    if (moveNodeFile(project, node, current, previousName) == Move::failed) {
        node->setName(current);
        return current;
    }
    node->setName(previousName);
    node->setRelPath(replaceLastComponent(oldRel, current, previousName));
    moveDescendants(node, oldRel);
    if (project.focusedNode() == node)
        project.setFocusedFileName(previousName);
    project.announceChange();
    return current;
}

// The steps the undo stack runs; `stash` holds the file while it is away.
void undoDelete(Project &project, const NodePtr &node, const NodePtr &parent, NodeStash *stash) {
    QString error;
    if (stash && stash->holds()) {
        // The file itself comes back: also images, models and whole run folders.
        if (!stash->giveBack(&error))
            sayOops(error);
    } else if (node->json() && !node->json()->isEmpty() && !node->relPath().endsWith(u'/')) {
        writeText(project, *node->json(), node, true);
    }
    if (parent) {
        parent->addChild(node);
        project.announceChange();
    } else {
        project.appendNode(node);
    }
}

void redoDelete(Project &project, const NodePtr &node, const NodePtr &parent, NodeStash *stash) {
    takeFileAway(project, node, stash);
    removeFromTree(project, node, parent);
    forgetFocus(project, node);
    project.announceChange();
}

// The revisions of the project on either side of an undo step. Crossing the step gives the
// project the revision of the side it reaches again, when nothing changed since the step last
// crossed the other way and the move put back exactly what that side held; otherwise the
// revision the crossing made names that side from now on. A side that is not known (an add that
// made more than its undo takes away) is never given back.
class StepSides {
public:
    StepSides(std::optional<Project::Revision> before, Project::Revision after)
        : before_(before), after_(after) {}

    // `move` makes the change and answers whether it restored the other side exactly.
    template <class Move> void cross(Project &project, bool forward, Move move) {
        std::optional<Project::Revision> &from = forward ? before_ : after_;
        std::optional<Project::Revision> &to = forward ? after_ : before_;
        const Project::Revision start = project.revision();
        const bool untouched = from == start;
        from = start;
        const bool exact = move();
        if (project.revision() == start)
            return; // the move changed nothing (a file that could not be moved back)
        if (untouched && exact && to)
            project.restoreRevision(*to);
        else
            to = project.revision();
    }

private:
    std::optional<Project::Revision> before_;
    std::optional<Project::Revision> after_;
};

// One undo step that takes a node out of the tree (and its file aside) or puts both back. A delete
// starts with the node out, an add with the node in. The text follows what the last move did, so
// the Edit menu says "delete" for a node that went and "add" for one that came back. A node comes
// back at the end of its list: only one that was last there is back where it was.
class PresenceStep : public QUndoCommand {
public:
    PresenceStep(std::weak_ptr<Project> project, NodePtr node, NodePtr parent,
                 std::unique_ptr<NodeStash> stash, bool isAdd, bool wasLast, StepSides sides)
        : project_(std::move(project)), node_(std::move(node)), parent_(std::move(parent)),
          stash_(stash ? std::move(stash) : std::make_unique<NodeStash>()), isAdd_(isAdd),
          wasLast_(wasLast), sides_(sides) {
        setText(QString::fromLatin1(isAdd ? undoNameAdd : undoNameDelete));
    }

    void undo() override { move(false); }
    void redo() override {
        if (skipRedo_) { // pushed after the change was made
            skipRedo_ = false;
            return;
        }
        move(true);
    }

private:
    void move(bool forward) {
        const bool in = forward == isAdd_;
        if (auto project = project_.lock()) {
            sides_.cross(*project, forward, [&] {
                if (!in) {
                    redoDelete(*project, node_, parent_, stash_.get());
                    return true;
                }
                undoDelete(*project, node_, parent_, stash_.get());
                return std::exchange(wasLast_, true);
            });
        }
        setText(QString::fromLatin1(in ? undoNameAdd : undoNameDelete));
    }

    std::weak_ptr<Project> project_;
    NodePtr node_;
    NodePtr parent_;
    std::unique_ptr<NodeStash> stash_;
    bool isAdd_;
    bool wasLast_;
    StepSides sides_;
    bool skipRedo_ = true;
};

// Undo and redo both move the file to the other name and remember the one it had.
class RenameStep : public QUndoCommand {
public:
    RenameStep(std::weak_ptr<Project> project, NodePtr node, QString otherName, StepSides sides)
        : project_(std::move(project)), node_(std::move(node)), other_(std::move(otherName)),
          sides_(sides) {
        setText(QString::fromLatin1(undoNameRename));
    }
    void undo() override { swap(false); }
    void redo() override {
        if (skipRedo_) {
            skipRedo_ = false;
            return;
        }
        swap(true);
    }

private:
    void swap(bool forward) {
        if (auto project = project_.lock())
            sides_.cross(*project, forward, [&] {
                other_ = undoRename(*project, node_, other_);
                return true;
            });
    }

    std::weak_ptr<Project> project_;
    NodePtr node_;
    QString other_;
    StepSides sides_;
    bool skipRedo_ = true;
};

} // namespace

files::WriteOutcome saveText(Project &project, const QString &text, const NodePtr &node,
                             QString *error, files::FileSystem &fs) {
    return writeText(project, text, node, false, error, fs);
}

void sayWriteOutcome(files::WriteOutcome outcome, const QString &reason) {
    if (outcome == files::WriteOutcome::durable)
        return;
    say(outcome == files::WriteOutcome::failed ? QStringLiteral("failed to write file")
                                               : QString::fromLatin1(files::notConfirmedText));
    say(reason);
}

void loadText(Project &project, const NodePtr &node) {
    if (!node)
        return;
    // Whatever happens below, the file has been tried: a missing one is not tried at every use.
    node->setTextPending(false);
    if (std::optional<FileText> read = readNodeFile(project, node))
        takeFileText(project, node, std::move(*read), true);
}

void readPendingText(Project &project, const NodePtr &node) {
    if (node && node->textPending())
        loadText(project, node);
}

std::optional<QString> peekText(Project &project, const NodePtr &node) {
    if (!node || !node->textPending())
        return node ? node->json() : std::nullopt;
    std::optional<FileText> read = readNodeFile(project, node);
    if (!read)
        return std::nullopt;
    return std::move(read->text);
}

void takeFileText(Project &project, const NodePtr &node, FileText read, bool outside) {
    if (!read.isValidUtf8())
        say(QStringLiteral("%1 is not UTF-8 text (line %2): it is shown read-only")
                .arg(node->relPath())
                .arg(read.firstBadLine));
    node->setTextForm({read.byteOrderMark, read.isValidUtf8() ? 0 : read.firstBadLine});
    setSavedText(project, node, std::move(read.text), outside);
}

void removeFile(Project &project, const NodePtr &node) {
    takeFileAway(project, node, nullptr);
}

bool moveFile(Project &project, const NodePtr &node, const QString &from, const QString &to) {
    return moveNodeFile(project, node, from, to) == Move::moved;
}

bool renameNode(Project &project, const NodePtr &node, QUndoStack *undo, QString *error) {
    if (!node || !project.focusedFileName())
        return true;
    const Project::Revision before = project.revision();
    const QString oldName = *project.focusedFileName();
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
    if (moveNodeFile(project, node, QString(), QString(), error) == Move::failed) {
        node->setName(oldName);
        node->setRelPath(oldRel);
        return false;
    }
    moveDescendants(node, oldRel);
    // The file now has the new name: a second rename of the same selection starts from it.
    project.setFocusedFileName(newName);
    project.announceChange();
    if (undo)
        undo->push(new RenameStep(project.weak_from_this(), node, oldName,
                                  StepSides(before, project.revision())));
    return true;
}

void deleteNode(Project &project, const NodePtr &node, QUndoStack *undo) {
    if (!node)
        return;
    say(QStringLiteral("delete ") + node->name());
    if (node->isFolder() && node->hasChildren())
        return;
    const Project::Revision before = project.revision();
    const NodePtr parent = project.parent(node);
    const NodeList &siblings = parent && parent->children() ? *parent->children() : project.nodes();
    const bool wasLast = !siblings.empty() && siblings.back() == node;
    auto stash = undo ? std::make_unique<NodeStash>() : nullptr;
    takeFileAway(project, node, stash.get());
    removeFromTree(project, node, parent);
    forgetFocus(project, node);
    project.announceChange();
    if (undo)
        undo->push(new PresenceStep(project.weak_from_this(), node, parent, std::move(stash), false,
                                    wasLast, StepSides(before, project.revision())));
}

void registerAdd(Project &project, const NodePtr &node, const NodePtr &parent, QUndoStack *undo,
                 std::optional<Project::Revision> before) {
    if (undo && node)
        undo->push(new PresenceStep(project.weak_from_this(), node, parent, nullptr, true, true,
                                    StepSides(before, project.revision())));
}

} // namespace vv
