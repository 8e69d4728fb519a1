#pragma once
// The text of one project node as the user edits it: the working text, whether it differs from
// the file (modified), and what can be done with it (save, format, discard, answer a change made
// on disk by another program), plus the name the user is typing for the node. The code view only
// shows a document and hands it the user's edits; the window saves and discards documents, and
// whatever sends or hands over a node's text (run on the device, the external editor) reads its
// document. Nothing reaches the file until the document is saved, and moving to another node
// keeps the working text here.
//
// A node's saved text is its json() (what the file holds); the document follows it while it is
// not modified, so a save of the node through the project (a sample inserted, the file written
// again by another program) shows at once. Documents are made by the project's CodeDocuments, one
// per node; a document does not keep its node alive.
//
// Threads: main thread only.

#include "platform/files/FileWriter.h"
#include "workspace/ProjectNode.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QUndoStack;

namespace vv {

class Project;

class CodeDocument : public QObject {
    Q_OBJECT

public:
    CodeDocument(Project &project, const NodePtr &node);
    ~CodeDocument() override;

    // Null once the node is gone.
    NodePtr node() const { return node_.lock(); }
    // Whether the node has text at all (folders, pictures and models have none).
    bool hasText() const;

    // --- The working text.
    const QString &text() const { return text_; }
    // The user's edit. Nothing is written; a read-only document ignores it.
    void setText(const QString &text);
    // The working text differs from what the file holds.
    bool isModified() const { return modified_; }
    // The file is not valid UTF-8: its text is shown, but never edited or written back.
    bool isReadOnly() const;
    // One line that says why the text is read-only; empty otherwise.
    QString readOnlyNotice() const;

    // --- What can be done with it.
    // Writes the working text through the project (saveText, ProjectFiles.h). Once the text is
    // in the file (durable, or notConfirmed with `error` saying why the durability is not
    // confirmed) the working text is what the file now holds (with "$schema" put first into an
    // action that lacked it). Failed with `error` set when nothing could be written: the edits
    // stay. A text emptied by the user is never written (deleting the node removes a file): that
    // is refused too. The file is written through `fs`.
    files::WriteOutcome save(QString *error = nullptr,
                             files::FileSystem &fs = files::systemFileSystem());
    // What the user should know about the text last saved: for a JSON file that is not valid
    // JSON, where its first error is. Empty otherwise; a format, a discard or the file read again
    // ends it.
    const QString &savedNotice() const { return savedNotice_; }
    // Formats the working text as an action document and saves it (reformatAction,
    // ProjectContent.h). False when the node is no action or the text does not read: the working
    // text stays.
    bool format();
    // The working text becomes the file's text again.
    void discard();

    // --- A change of the file made by another program while the document was modified. The
    // working text stays until the user answers.
    bool hasOutsideChange() const { return outsideChange_; }
    // Keep the working text (still modified: the next save writes it over the other program's).
    void keepEdits();
    // Take the file's text and drop the edits.
    void takeFileText();

    // --- The name the user is typing in the Name field: the node shows it at once; committing
    // makes it the file's name (names a new element's file, or renames the file). The name of an
    // installable JSON file (an action, an extension) gets ".json" when it lacks it.
    void typeName(const QString &name);
    bool hasPendingName() const { return nameBefore_.has_value(); }
    struct NameOutcome {
        // The name was refused and the node has its former name again; `reason` says why.
        bool refused = false;
        // The name stayed, but its file could not be written; `reason` says why.
        bool writeFailed = false;
        // The file was written, but its durability is not confirmed; `reason` says why.
        bool notConfirmed = false;
        QString reason;
    };
    // Return in the Name field, or the field losing focus with a name typed. `undo` (may be
    // null) records renames.
    NameOutcome commitName(QUndoStack *undo);

    // --- Called by the project when the node's saved text changed: `previous` is what json()
    // held before, `outside` whether the change came from the file on disk (a reload).
    void savedTextChanged(const std::optional<QString> &previous, bool outside);

signals:
    // The working text changed other than by setText (a save that normalised it, a format, a
    // discard, the file's text taken): views show text() again.
    void textReplaced();
    void modifiedChanged(bool modified);
    // The file changed on disk while the document was modified; see hasOutsideChange().
    void outsideChange();
    // Anything of the above, a pending name begun or ended, and savedNotice() changed.
    void changed();

private:
    void replaceText(const QString &text);
    void updateModified();
    QString savedText() const;
    void setSavedNotice(const QString &notice);

    Project &project_;
    std::weak_ptr<ProjectNode> node_;
    QString text_;
    bool modified_ = false;
    bool outsideChange_ = false;
    QString savedNotice_;
    std::optional<QString> nameBefore_;
};

} // namespace vv
