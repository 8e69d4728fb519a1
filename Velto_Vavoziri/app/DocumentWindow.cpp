/*
 * Wraps one VavoziriDocument in a main window. The constructor attaches the document to its
 * folder, builds the ContentView over its project, and ties the modified signals of the document
 * and of its code documents to the title mark. Saving first runs saveAll on the code documents,
 * then saves the document itself; every outcome goes through afterSave, and failures and
 * unconfirmed writes are gathered into at most one box of each kind. Closing goes through
 * confirmClose unless closeConfirmed set the flag first. An outside change to a file with unsaved
 * edits is settled by a question box that does not block.
 */
#include "app/DocumentWindow.h"

#include "app/AppContext.h"
#include "app/CodeView.h"
#include "app/ContentView.h"
#include "app/RecentDocuments.h"
#include "app/VavoziriApp.h"
#include "app/ui/Controls.h"
#include "platform/log/Say.h"
#include "workspace/CodeDocuments.h"
#include "workspace/VavoziriDocument.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUndoStack>

namespace vv {

DocumentWindow::DocumentWindow(VavoziriApp &app, std::unique_ptr<VavoziriDocument> document,
                               const QString &untitledName)
    : app_(app), document_(std::move(document)), untitledName_(untitledName) {
    // With this attribute, an accepted close destroys the window, and with it the document it
    // owns.
    setAttribute(Qt::WA_DeleteOnClose);
    undo_ = new QUndoStack(this);
    document_->attachToFolder();

    // The view is created without a parent; setCentralWidget reparents it to the window.
    content_ = new ContentView(app_.context(), project(), undo_);
    setCentralWidget(content_);

    // The title's mark stands for everything a save would write: the project document and the
    // files with unsaved edits.
    connect(document_.get(), &VavoziriDocument::modifiedChanged, this,
            &DocumentWindow::updateModifiedMark);
    connect(&project()->codeDocuments(), &CodeDocuments::modifiedChanged, this,
            &DocumentWindow::updateModifiedMark);
    // The lambda uses app_ as its context object, so the window does not end the connection; it
    // ends when the content view, its sender, is destroyed.
    connect(content_, &ContentView::windowRequested, &app_,
            [app = &app_](const QString &id) { app->openWindow(id); });
    // Quitting through the menu announces it before the windows close.
    connect(&app_, &VavoziriApp::willTerminate, content_, &ContentView::appWillTerminate);
    connect(&project()->codeDocuments(), &CodeDocuments::outsideChange, this,
            &DocumentWindow::askAboutOutsideChange);

    // The menus are built after undo_ exists, because the Edit menu's undo and redo actions are
    // made from it.
    buildMenus();
    updateTitle();
    // Sets the mark once from both sources, because neither signal fires for the state the
    // document already has at construction.
    updateModifiedMark();
}

DocumentWindow::~DocumentWindow() {
    // Forgetting the undo history may still change the project (a stashed file goes back to
    // nowhere); a window half torn down must not hear of it.
    disconnect(document_.get(), nullptr, this, nullptr);
    // Deleted here rather than left to the QObject parent, because children are deleted in the
    // base destructor, after document_ has already been destroyed, while dropping the history may
    // still touch the project.
    delete undo_;
}

const ProjectPtr &DocumentWindow::project() const {
    return document_->project();
}

const QString &DocumentWindow::filePath() const {
    return document_->filePath();
}

QString DocumentWindow::displayName() const {
    // Example: the path /x/Demo.arproject shows as "Demo.arproject"; an empty path falls back to
    // untitledName_, which may itself be empty.
    return filePath().isEmpty() ? untitledName_ : QFileInfo(filePath()).fileName();
}

bool DocumentWindow::isModified() const {
    return document_->isModified();
}

bool DocumentWindow::isPristine() const {
    return filePath().isEmpty() && !isModified() && project()->nodes().empty();
}

void DocumentWindow::updateTitle() {
    // "[*]" is where Qt puts the modified mark.
    setWindowTitle(displayName() + QStringLiteral("[*]"));
    setWindowFilePath(filePath());
}

void DocumentWindow::updateModifiedMark() {
    // Either source sets the mark: the document's own flag, or any entry in the code documents'
    // modified() list. Both signals connected in the constructor land here.
    setWindowModified(document_->isModified() || !project()->codeDocuments().modified().empty());
}

void DocumentWindow::buildMenus() {
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    // New and Quit use the application as their connection context; the other file actions are
    // tied to this window.
    file->addAction(QStringLiteral("&New"), QKeySequence::New, &app_,
                    [this] { app_.newDocument(); });
    file->addAction(QStringLiteral("&Open…"), QKeySequence::Open, this,
                    [this] { app_.chooseAndOpenDocument(this); });
    recentMenu_ = file->addMenu(QStringLiteral("Open &Recent"));
    // The menu is rebuilt on each aboutToShow, so paths added since the last build appear; this
    // first call fills it before it is ever opened.
    connect(recentMenu_, &QMenu::aboutToShow, this, &DocumentWindow::refreshRecentMenu);
    refreshRecentMenu();
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);
    file->addAction(QStringLiteral("&Save"), QKeySequence::Save, this, [this] { save(); });
    file->addAction(QStringLiteral("Save &As…"), QKeySequence::SaveAs, this, [this] { saveAs(); });
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, &app_,
                                    [this] { app_.quit(); });
    // QuitRole lets Qt place Quit where the platform expects it, such as the application menu on
    // macOS.
    quit->setMenuRole(QAction::QuitRole);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The action made by the stack follows its canUndo state and the text of its next command.
    QAction *undo = undo_->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = undo_->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    const QList<QAction *> windows = app_.makeWindowActions(this);
    // The list is taken to hold the settings action at index 0 and the tool-window actions after
    // it; an empty list would make first() undefined.
    edit->addAction(windows.first()); // Settings…

    QMenu *window = menuBar()->addMenu(QStringLiteral("&Window"));
    // The loop starts at 1 to skip the action already placed in Edit.
    for (qsizetype i = 1; i < windows.size(); ++i)
        window->addAction(windows[i]);
}

void DocumentWindow::refreshRecentMenu() {
    recentMenu_->clear();
    const QStringList paths = recentDocuments::list();
    for (const QString &path : paths) {
        QAction *open = recentMenu_->addAction(QFileInfo(path).fileName(), this,
                                               [this, path] { app_.openDocument(path); });
        open->setToolTip(path);
    }
    if (!paths.isEmpty())
        recentMenu_->addSeparator();
    QAction *clear = recentMenu_->addAction(QStringLiteral("Clear Menu"), this,
                                            [] { recentDocuments::clear(); });
    // Clear Menu stays listed, but it is disabled while there is nothing to clear.
    clear->setEnabled(!paths.isEmpty());
}

bool DocumentWindow::save() {
    // The files first: a record saved into the project document is then written with it.
    QStringList failedFiles;
    QStringList unconfirmedFiles;
    files::FileSystem &fs = app_.context().fileSystem();
    // saveAll fills the two lists with "name: reason" lines and returns false when any file
    // failed; a file written without confirmation goes into unconfirmedFiles and does not count as
    // a failure.
    const bool filesSaved = project()->codeDocuments().saveAll(&failedFiles, &unconfirmedFiles, fs);
    // For an untitled document, the file boxes come first, naming no document. saveAs runs even
    // after a file failure, and the result is false if either the files failed or the dialog was
    // cancelled.
    if (filePath().isEmpty()) {
        showNotConfirmed({}, {}, unconfirmedFiles);
        if (!filesSaved)
            showSaveFailures({}, {}, failedFiles);
        return saveAs() && filesSaved;
    }
    QString error;
    const files::WriteOutcome outcome = document_->save(&error, fs);
    // afterSave refreshes the title and the recent list, and tells whether the document was
    // written in place.
    const bool document = afterSave(outcome, filePath(), error);
    // One box for everything this save wrote without the disk's confirmation, one for everything
    // it could not write.
    showNotConfirmed(displayName(),
                     outcome == files::WriteOutcome::notConfirmed ? error : QString(),
                     unconfirmedFiles);
    // Example: the document was written but two files failed, so the document error is empty, the
    // headline names no document, and it reads "2 files could not be saved."
    if (!filesSaved || !document)
        showSaveFailures(displayName(), document ? QString() : error, failedFiles);
    return filesSaved && document;
}

namespace {

// The headline of a box about the document `document` (when `documentNamed`) and `fileCount`
// files; `what` follows the names (" could not be saved").
QString saveHeadline(const QString &document, bool documentNamed, qsizetype fileCount,
                     const QString &what) {
    // Example: ("Demo", true, 3, " could not be saved") reaches the last branch and gives "The
    // document “Demo” and 3 files could not be saved."
    if (!documentNamed)
        return fileCount == 1 ? QStringLiteral("A file%1.").arg(what)
                              : QStringLiteral("%1 files%2.").arg(fileCount).arg(what);
    if (fileCount == 0)
        return QStringLiteral("The document “%1”%2.").arg(document, what);
    if (fileCount == 1)
        return QStringLiteral("The document “%1” and a file%2.").arg(document, what);
    // Because the count is a number, the values are filled in one arg call at a time, each
    // replacing the lowest-numbered marker still left.
    return QStringLiteral("The document “%1” and %2 files%3.")
        .arg(document)
        .arg(fileCount)
        .arg(what);
}

} // namespace

void DocumentWindow::showSaveFailures(const QString &document, const QString &documentError,
                                      const QStringList &fileReasons) {
    // The document's reason goes ahead of the file lines, while the headline's count covers only
    // the files.
    QStringList reasons = fileReasons;
    if (!documentError.isEmpty())
        reasons.prepend(documentError);
    showSaveFailureBox(this,
                       saveHeadline(document, !documentError.isEmpty(), fileReasons.size(),
                                    QStringLiteral(" could not be saved")),
                       reasons.join(u'\n'));
}

void DocumentWindow::showNotConfirmed(const QString &document, const QString &documentReason,
                                      const QStringList &fileReasons) {
    // With nothing unconfirmed no box appears, whereas showSaveFailures shows its box on every
    // call.
    if (documentReason.isEmpty() && fileReasons.isEmpty())
        return;
    QStringList reasons = fileReasons;
    if (!documentReason.isEmpty())
        reasons.prepend(documentReason);
    // The headline ends with ": " and the shared not-confirmed text, for example "A file: "
    // followed by that text and a period.
    showSaveNotConfirmedBox(
        this,
        saveHeadline(document, !documentReason.isEmpty(), fileReasons.size(),
                     QStringLiteral(": ") + QString::fromLatin1(files::notConfirmedText)),
        reasons.join(u'\n'));
}

bool DocumentWindow::saveAs() {
    // A new project starts among the user's documents, never in whatever folder the process
    // happens to run in.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents location is empty or is not a folder.
    const QString folder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    // Example: an untitled project named "Demo" proposes <documents>/Demo.arproject, and an
    // unnamed one uses the untitled window name; a document that already has a file proposes its
    // current path.
    const QString start =
        filePath().isEmpty()
            ? folder + u'/' + (project()->name().isEmpty() ? displayName() : project()->name()) +
                  QStringLiteral(".arproject")
            : filePath();
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), start,
                                     QStringLiteral("Velto Vavoziri projects (*.arproject)"));
    // An empty path means the user cancelled, and nothing is written.
    if (path.isEmpty())
        return false;
    // A name returned without the suffix gets it, so "Demo" becomes "Demo.arproject".
    if (!path.endsWith(QLatin1String(".arproject")))
        path += QStringLiteral(".arproject");
    return saveTo(path);
}

bool DocumentWindow::saveTo(const QString &path) {
    const QFileInfo file(path);
    // The folder is read before saving, so a different localPath afterwards shows that this save
    // gave the project a new folder; the content view is then told, so it can start its server.
    const QString folderBefore = project()->localPath();
    QString error;
    const files::WriteOutcome outcome =
        document_->saveAs(path, &error, app_.context().fileSystem());
    // afterSave gets the absolute path for its log line. A write the disk did not confirm still
    // counts as success here, but it shows its own box.
    if (afterSave(outcome, file.absoluteFilePath(), error)) {
        if (outcome == files::WriteOutcome::notConfirmed)
            showNotConfirmed(file.fileName(), error, {});
        if (project()->localPath() != folderBefore)
            content_->projectFolderAttached();
        return true;
    }
    showSaveFailures(file.fileName(), error, {});
    return false;
}

bool DocumentWindow::afterSave(files::WriteOutcome outcome, const QString &path,
                               const QString &error) {
    // A new file may be the document's even when writing it again for its folder failed.
    updateTitle();
    // The notConfirmed case is handled inside this branch, so such a write also marks the undo
    // stack clean and enters the recent list.
    if (files::inPlace(outcome)) {
        undo_->setClean();
        recentDocuments::add(filePath());
        if (outcome == files::WriteOutcome::notConfirmed)
            say(QString::fromLatin1(files::notConfirmedText) + QStringLiteral(": ") + error);
        return true;
    }
    say(QStringLiteral("failed to write file ") + path + QStringLiteral(": ") + error);
    return false;
}

bool DocumentWindow::confirmClose() {
    // modifiedNames lists the code documents with unsaved edits; the question's wording depends on
    // which of the two kinds has changes.
    const QStringList files = project()->codeDocuments().modifiedNames();
    if (files.isEmpty() && !isModified())
        return true;
    // One question for everything the window would lose: the project document and its files.
    QString question;
    if (files.isEmpty())
        question = QStringLiteral("Do you want to save the changes you made to “%1”?");
    else if (!isModified())
        question =
            files.size() == 1
                ? QStringLiteral("Do you want to save the changes you made to a file of “%1”?")
                : QStringLiteral("Do you want to save the changes you made to files of “%1”?");
    else
        question =
            QStringLiteral("Do you want to save the changes you made to “%1” and its files?");
    // Example: the document is unmodified, two files have edits, and the name is Demo.arproject,
    // so the question is "Do you want to save the changes you made to files of “Demo.arproject”?"
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velto Vavoziri"),
                    question.arg(displayName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("closeQuestion"));
    QString detail;
    if (!files.isEmpty())
        detail = QStringLiteral("Files with unsaved changes: ") + files.join(QStringLiteral(", ")) +
                 QStringLiteral("\n\n");
    box.setInformativeText(detail +
                           QStringLiteral("Your changes will be lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    // exec is modal, so the window waits here for the answer.
    switch (box.exec()) {
    case QMessageBox::Save:
        // The close follows the save's result, so a failed or cancelled save keeps the window
        // open.
        return save();
    case QMessageBox::Discard:
        // Nothing is written; the edits go with the window.
        return true;
    default:
        // Cancel, or dismissing the box, keeps the window open.
        return false;
    }
}

void DocumentWindow::askAboutOutsideChange(CodeDocument *document) {
    // A document without a node has no name to show, so nothing is asked.
    const NodePtr node = document ? document->node() : nullptr;
    if (!node)
        return;
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Velto Vavoziri"),
                        QStringLiteral("“%1” was changed by another program.").arg(node->name()),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("outsideChange"));
    box->setInformativeText(
        QStringLiteral("You have unsaved changes to it. Keep your changes (saving then writes them "
                       "over the other program's), or use the file as it is now and drop them?"));
    QPushButton *keep = box->addButton(QStringLiteral("Keep My Changes"), QMessageBox::RejectRole);
    QPushButton *take = box->addButton(QStringLiteral("Use the File"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keep"));
    take->setObjectName(QStringLiteral("take"));
    box->setDefaultButton(keep);
    // Opened with open(), so nothing waits here; the box frees itself once closed, and the answer
    // arrives in the finished handler.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The QPointer becomes null if the document is destroyed while the box waits, and the handler
    // then does nothing.
    QPointer<CodeDocument> asked(document);
    connect(box, &QMessageBox::finished, this, [box, take, asked] {
        // Saved or discarded meanwhile: there is nothing left to decide.
        if (!asked || !asked->hasOutsideChange())
            return;
        // Only an explicit "Use the File" takes the file text; the keep button, Escape, or closing
        // the box keeps the edits.
        if (box->clickedButton() == take)
            asked->takeFileText();
        else
            asked->keepEdits();
    });
    box->open();
}

void DocumentWindow::closeConfirmed() {
    // The flag is set before close() so that closeEvent accepts without asking; it is never reset,
    // because the window is deleted on close.
    closeConfirmed_ = true;
    close();
}

void DocumentWindow::closeEvent(QCloseEvent *event) {
    // confirmClose may save; a failed or cancelled save ignores the event, and the window stays
    // open.
    if (!closeConfirmed_ && !confirmClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace vv
