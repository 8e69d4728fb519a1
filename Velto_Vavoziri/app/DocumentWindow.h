#pragma once
// The window of one open project document: the document's file, its undo history, its menus
// (File, Edit, Window) and the project window content. The title shows the document's name with
// the modified mark. Save (Ctrl+S) writes the project document and every file with unsaved
// edits; closing with unsaved changes asks once whether to save them, naming the files; a file
// changed by another program while it has unsaved edits asks which text to keep.
//
// Threads: main thread only.

#include "workspace/Project.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>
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
    // `filePath` is empty for a new, untitled document, which is then called `untitledName`.
    DocumentWindow(VavoziriApp &app, std::unique_ptr<VavoziriDocument> document,
                   const QString &filePath, const QString &untitledName = {});
    ~DocumentWindow() override;

    VavoziriDocument &document() const { return *document_; }
    const ProjectPtr &project() const;
    const QString &filePath() const { return filePath_; }
    // The file's name, or the untitled name.
    QString displayName() const;
    bool isModified() const { return isWindowModified(); }
    // A new window nobody has touched: untitled, unmodified, without nodes.
    bool isPristine() const;

    ContentView *contentView() const { return content_; }
    QUndoStack *undoStack() const { return undo_; }

    // Saves every code document with unsaved edits, then the project document to its file (an
    // untitled document asks for one first). False when a save failed or the user cancelled.
    bool save();
    bool saveAs();
    // Writes the document to `path` atomically; on success the window's document is that file.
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
    void refreshModified();
    void updateTitle();
    QByteArray documentBytes(bool *ok) const;
    // Saves the files with unsaved edits; says in the window which could not be saved.
    bool saveCodeDocuments();
    void askAboutOutsideChange(CodeDocument *document);

    VavoziriApp &app_;
    std::unique_ptr<VavoziriDocument> document_;
    QString filePath_;
    QString untitledName_;
    // The bytes last read from or written to the file (those of an empty project for an
    // untitled document): the document is modified exactly when it would write other bytes.
    QByteArray savedBytes_;
    QUndoStack *undo_ = nullptr;
    ContentView *content_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    bool closeConfirmed_ = false;
};

} // namespace vv
