#pragma once
// The window of one open project document: its undo history, its menus (File, Edit, Window), the
// dialogs around saving and closing, and the project window content. The document knows its file
// and whether it is modified; the title shows the document's name with the modified mark, which
// also marks files with unsaved edits. Save (Ctrl+S) writes the project document and every file
// with unsaved edits; closing with unsaved changes asks once whether to save them, naming the
// files; a file changed by another program while it has unsaved edits asks which text to keep.
//
// Threads: main thread only.

#include "platform/files/FileWriter.h"
#include "workspace/Project.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

class QMenu;
class QUndoStack;

namespace vv {

class CodeDocument;
class ContentView;
class VavoziriApp;
class VavoziriDocument;

class DocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    // A document without a file is untitled and called `untitledName`; one with a file is
    // attached to the file's folder.
    DocumentWindow(VavoziriApp &app, std::unique_ptr<VavoziriDocument> document,
                   const QString &untitledName = {});
    ~DocumentWindow() override;

    VavoziriDocument &document() const { return *document_; }
    const ProjectPtr &project() const;
    const QString &filePath() const;
    // The file's name, or the untitled name.
    QString displayName() const;
    bool isModified() const;
    // A new window nobody has touched: untitled, unmodified, without nodes.
    bool isPristine() const;

    ContentView *contentView() const { return content_; }
    QUndoStack *undoStack() const { return undo_; }

    // Saves every code document with unsaved edits, then the project document to its file (an
    // untitled document asks for one first). False when a save failed or the user cancelled.
    bool save();
    // Asks for a file, then saveTo.
    bool saveAs();
    // Writes the document to `path` atomically; on success the window's document is that file.
    // A failure is shown in the window.
    bool saveTo(const QString &path);

    // When the document or some of its files have unsaved changes, asks once: Save (all),
    // Discard (nothing is written) or Cancel. False when the user cancelled (or the save failed),
    // so the window must stay open.
    bool confirmClose();
    // Closes the window without asking again (the user already answered confirmClose).
    void closeConfirmed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void refreshRecentMenu();
    void updateTitle();
    void updateModifiedMark();
    // After the document was saved (or not) to `path`: the title, and the recent documents or
    // the printed failure (or the printed line of a write the disk did not confirm). Answers
    // whether the file is written.
    bool afterSave(files::WriteOutcome outcome, const QString &path, const QString &error);
    // One box in the window for what a save could not write: the document `document` (when
    // `documentError` says why) and the files (each "name: reason").
    void showSaveFailures(const QString &document, const QString &documentError,
                          const QStringList &files);
    // One box for what a save wrote without the disk confirming it would survive a crash: the
    // document (when `documentReason` says why) and the files; nothing when there is none.
    void showNotConfirmed(const QString &document, const QString &documentReason,
                          const QStringList &fileReasons);
    void askAboutOutsideChange(CodeDocument *document);

    VavoziriApp &app_;
    std::unique_ptr<VavoziriDocument> document_;
    QString untitledName_;
    QUndoStack *undo_ = nullptr;
    ContentView *content_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    bool closeConfirmed_ = false;
};

} // namespace vv
