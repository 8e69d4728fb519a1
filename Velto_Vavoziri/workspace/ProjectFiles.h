#pragma once
// The files of a project's nodes: the only way the workspace writes, reads, moves or removes the
// file of an existing node, and renaming and deleting nodes with their undo steps. Each works on
// the project it is given through its public record. None throws; failures print one line.
//
// Threads: main thread only.

#include "platform/files/FileWriter.h"
#include "workspace/FileText.h"
#include "workspace/Project.h"

#include <QString>

class QUndoStack;

namespace vv {

// The undo action names the Edit menu shows.
inline constexpr const char *undoNameAdd = "add";
inline constexpr const char *undoNameDelete = "delete";
inline constexpr const char *undoNameRename = "rename";

// Writes the text as it stands, but for "$schema", which it puts first into action texts that lack
// it: the file is written atomically when the text is new (with the byte-order mark the file had);
// json() follows once the new text is in the file. A failed write prints "failed to write file"
// and the reason (also in `error`) and answers failed; the node and its file stay as they were.
// A write whose durability is not confirmed prints "written, durability not confirmed" and the
// reason (also in `error`) and answers notConfirmed; json() holds the new text, as the file does.
// Refused like a failed write: a file that is not UTF-8 (its bytes are kept) and a node whose
// location is a folder, unless it holds a record: a record becomes json() and goes into the
// project document (announced, so the document is modified), with one printed line.
// Nothing to write (an empty or unchanged text, no location) answers durable.
// The node's code document hears of every change of json(). The file is written through `fs`.
files::WriteOutcome saveText(Project &project, const QString &text, const NodePtr &node,
                             QString *error = nullptr,
                             files::FileSystem &fs = files::systemFileSystem());
// Reads the file of a node with text into json() and its textForm() (a file that is not
// UTF-8 is read with replacement characters and marked). A node holding a record keeps it.
void loadText(Project &project, const NodePtr &node);
// Reads the node's file now when the project opened without reading it (textPending()); nothing
// otherwise. Whatever shows, edits, saves or changes a node's text calls it first, so that a
// text never read is neither taken for an empty one nor written over the file.
void readPendingText(Project &project, const NodePtr &node);
// The node's text for a caller that only reads it (documentation): json() when it was read, else
// the file's text, read without keeping it, so that going through many nodes leaves them as
// they were. Absent for a node without text or a file that cannot be read.
std::optional<QString> peekText(Project &project, const NodePtr &node);
// What loadText does with the bytes it read, for a caller that has them already (the bytes an
// upload just stored): `outside` when the file was written by someone else than the project.
void takeFileText(Project &project, const NodePtr &node, FileText read, bool outside);
// Prints the two lines of a write that did not end durable: "failed to write file" or
// "written, durability not confirmed", then the reason.
void sayWriteOutcome(files::WriteOutcome outcome, const QString &reason);
// Removes the node's file, or a folder node's folder with its contents (symlinks are removed,
// never followed).
void removeFile(Project &project, const NodePtr &node);
// Renames a file inside the folder of the node's file; never overwrites. With an empty `to`
// the file named focusedFileName moves to the node's location.
// From, to and focusedFileName must be single file names (names::isSingleFileName). True
// when a file moved.
bool moveFile(Project &project, const NodePtr &node, const QString &from, const QString &to);
// After the user edited node->name(): moves the file from focusedFileName to the new name,
// with the undo step "rename". A refused name or a failed move puts name and relPath back
// and answers false, with the reason in `error`.
bool renameNode(Project &project, const NodePtr &node, QUndoStack *undo = nullptr,
                QString *error = nullptr);
// Deletes a node (a folder only when empty) and its file, with the undo step "delete"; with
// an undo stack the file is kept aside until the step is forgotten, so undo brings it back.
void deleteNode(Project &project, const NodePtr &node, QUndoStack *undo = nullptr);
// Registers the undo step of an element just added (and announced) under `parent` (none for a
// root): undo removes node and file, redo puts them back. Nothing without an undo stack.
// `before` is the project's revision before the node came, when undo leaves the project exactly
// as it was then (the add made nothing else); undoing then gives the project that revision back.
void registerAdd(Project &project, const NodePtr &node, const NodePtr &parent, QUndoStack *undo,
                 std::optional<Project::Revision> before = std::nullopt);

} // namespace vv
