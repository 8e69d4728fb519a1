/*
 * Keeps the application's windows: document windows in a list of guarded pointers, tool windows in
 * a hash by id, and one settings window, each pointer going null when its widget is deleted.
 * start() opens the files it is given and holds back error boxes until a window exists.
 * openDocument reuses the window already showing a path and replaces a lone untouched window.
 * openWindow and showSettings create their window on first use and only bring it forward
 * afterwards, and makeWindowActions gives every window the shortcuts that reach them. quit() asks
 * each document window first and closes windows only when all agree.
 */
#include "app/VavoziriApp.h"

#include "app/AppContext.h"
#include "app/ContentView.h"
#include "app/DocumentWindow.h"
#include "app/RecentDocuments.h"
#include "app/ScenePhase.h"
#include "app/SettingsView.h"
#include "app/FirstExposure.h"
#include "app/ToolWindow.h"
#include "app/ui/WindowPlacement.h"
#include "platform/log/Say.h"
#include "workspace/VavoziriDocument.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>
#include <utility>

namespace vv {
namespace {

// Each further document window opens this much below and beside the one before, so none hides
// another completely.
constexpr int cascadeStep = 24;

// Showing makes a hidden window visible, raising puts it above the others and activating gives it
// the keyboard focus.
void bringForward(QWidget *window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// A tool window in the top leading corner works on what a project tree selects: it opens just
// beside the trees of the project windows there rather than over them, as long as it still fits
// on the screen.
void keepTreesInSight(QWidget *window, const QList<DocumentWindow *> &documents) {
    // A window not yet on any screen keeps the position placeWindow gave it.
    if (!window->screen())
        return;
    const QRect area = window->screen()->availableGeometry();
    QRect frame = window->frameGeometry();
    bool moved = true;
    // Cascaded windows: stepping past one tree may land on the next one's.
    for (qsizetype round = 0; moved && round <= documents.size(); ++round) {
        moved = false;
        for (DocumentWindow *document : documents) {
            const QTreeView *tree = document->contentView()->tree();
            if (!document->isVisible() || !tree->isVisible())
                continue;
            const QRect treeRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());
            // Moves only when the window still fits right of the tree: tree right edge 300, window
            // width 520 and area right edge 1440 give 820 ≤ 1440, so the left edge goes to 301;
            // otherwise it stays over the tree.
            if (frame.intersects(treeRect) && treeRect.right() + frame.width() <= area.right()) {
                frame.moveLeft(treeRect.right() + 1);
                moved = true;
            }
        }
    }
    window->move(frame.topLeft());
}

} // namespace

VavoziriApp::VavoziriApp(AppContext &context) : context_(context) {
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [](Qt::ApplicationState state) { say(scenePhaseLine(state)); });
}

// A QPointer whose window was already deleted yields null here, and deleting null does nothing.
VavoziriApp::~VavoziriApp() {
    for (const auto &window : documents_)
        delete window.data();
    for (const auto &window : tools_)
        delete window.data();
    delete settings_.data();
}

void VavoziriApp::start(const QStringList &files) {
    // Names given relative to the folder the application started in: every project that opens
    // moves the working directory into its own folder.
    QStringList absolute;
    for (const QString &file : files)
        absolute.append(QFileInfo(file).absoluteFilePath());
    // While this is set, showError queues its boxes in startErrors_ instead of showing them.
    starting_ = true;
    for (const QString &file : absolute)
        openDocument(file);
    // Also covers a list of files none of which could be read.
    if (documentWindows().isEmpty())
        newDocument();
    starting_ = false;
    // The exchange empties the queue before the boxes show, and starting_ is already false, so
    // each queued error is shown once rather than queued again.
    for (const auto &[text, detail] : std::exchange(startErrors_, {}))
        showError(text, detail);
}

QList<DocumentWindow *> VavoziriApp::documentWindows() const {
    QList<DocumentWindow *> result;
    for (const auto &window : documents_) {
        if (window)
            result.append(window.data());
    }
    return result;
}

DocumentWindow *VavoziriApp::addWindow(std::unique_ptr<VavoziriDocument> document) {
    // The counter is taken back for a document with a path, so only untitled windows use up
    // numbers: the first is "Untitled", the next "Untitled 2".
    ++untitledCount_;
    const QString untitled = untitledCount_ == 1
                                 ? QStringLiteral("Untitled")
                                 : QStringLiteral("Untitled %1").arg(untitledCount_);
    if (!document->filePath().isEmpty())
        --untitledCount_;
    auto *window = new DocumentWindow(*this, std::move(document), untitled);
    // Counted before this window is added; the offset repeats every ten windows, so the first gets
    // 0, the tenth 216 and the eleventh 0 again.
    const int open = int(documentWindows().size());
    documents_.append(window);
    placeWindow(window, QSize(800, 650), WindowPlacement::topLeading, (open % 10) * cascadeStep);
    // The exchange returns the old value, so only the very first window is marked.
    if (!std::exchange(firstWindowMade_, true))
        markFirstExposure(window);
    bringForward(window);
    return window;
}

DocumentWindow *VavoziriApp::newDocument() {
    return addWindow(std::make_unique<VavoziriDocument>());
}

DocumentWindow *VavoziriApp::openDocument(const QString &path) {
    const QFileInfo file(path);
    const QString absolute = file.absoluteFilePath();
    // Paths are compared as absolute file paths, so a relative and an absolute name of the same
    // file find the same window.
    for (DocumentWindow *window : documentWindows()) {
        if (window->filePath() == absolute) {
            bringForward(window);
            return window;
        }
    }
    QString error;
    auto document = std::make_unique<VavoziriDocument>();
    if (!document->read(absolute, &error)) {
        say(QStringLiteral("could not open ") + absolute + QStringLiteral(": ") + error);
        showError(QStringLiteral("The document “%1” could not be opened.").arg(file.fileName()),
                  error);
        return nullptr;
    }
    // A window nobody has used yet gives way to the document that was asked for.
    QPointer<DocumentWindow> pristine;
    const QList<DocumentWindow *> open = documentWindows();
    // Read before addWindow, when the untouched window is still the only one.
    if (open.size() == 1 && open.first()->isPristine())
        pristine = open.first();
    DocumentWindow *window = addWindow(std::move(document));
    recentDocuments::add(absolute);
    // Closed only after the new window is shown, so there is never a moment with no document
    // window; the QPointer is null if the window went away meanwhile.
    if (pristine)
        pristine->close();
    return window;
}

void VavoziriApp::chooseAndOpenDocument(QWidget *parent) {
    // A cancelled dialog returns an empty list and nothing opens.
    const QStringList paths =
        QFileDialog::getOpenFileNames(parent, QStringLiteral("Open"), recentDocuments::lastFolder(),
                                      QStringLiteral("Velto Vavoziri projects (*.arproject)"));
    for (const QString &path : paths)
        openDocument(path);
}

void VavoziriApp::showError(const QString &text, const QString &detail) {
    if (starting_) {
        startErrors_.append({text, detail});
        return;
    }
    // Before the desktop activated a window there is no active one: the box then belongs to the
    // newest document window, so it stands in front of it.
    QWidget *parent = QApplication::activeWindow();
    if (const QList<DocumentWindow *> windows = documentWindows(); !parent && !windows.isEmpty())
        parent = windows.last();
    // Opened window-modal without blocking the caller, and deleted when dismissed.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velto Vavoziri"), text,
                                QMessageBox::Ok, parent);
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    box->raise();
    box->activateWindow();
}

SettingsView *VavoziriApp::settingsWindow() const {
    return settings_.data();
}

ToolWindow *VavoziriApp::toolWindow(const QString &id) const {
    // An unknown id and a closed window both give null, because closing deletes the window and
    // clears its QPointer.
    return tools_.value(id).data();
}

ToolWindow *VavoziriApp::openWindow(const QString &id) {
    ToolWindow *window = toolWindow(id);
    // A fresh window with fresh content each time the previous one was closed.
    if (!window) {
        const ToolWindow::Scene *scene = ToolWindow::scene(id);
        if (!scene)
            return nullptr;
        window = new ToolWindow(*scene, ToolWindow::makeContent(id, context_));
        for (QAction *action : makeWindowActions(window))
            window->addAction(action);
        tools_.insert(id, window);
        // Only scenes placed top leading are moved clear of the project trees.
        if (scene->placement == WindowPlacement::topLeading)
            keepTreesInSight(window, documentWindows());
    }
    bringForward(window);
    return window;
}

SettingsView *VavoziriApp::showSettings() {
    if (!settings_) {
        // Deleted on close like the tool windows, so settings_ goes null and the next call builds
        // it anew.
        settings_ = new SettingsView(context_.desktop());
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction *action : makeWindowActions(settings_))
            settings_->addAction(action);
    }
    bringForward(settings_);
    return settings_;
}

// The actions are children of `window` and die with it; the window shortcut context lets the same
// shortcuts exist in every window without clashing, as each fires only in the active window.
QList<QAction *> VavoziriApp::makeWindowActions(QWidget *window) {
    QList<QAction *> actions;
    auto *settings = new QAction(QStringLiteral("Settings…"), window);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] { showSettings(); });
    actions.append(settings);
    for (const ToolWindow::Scene &scene : ToolWindow::scenes()) {
        auto *open = new QAction(scene.title, window);
        open->setShortcut(scene.shortcut);
        const QString id = scene.id;
        connect(open, &QAction::triggered, this, [this, id] { openWindow(id); });
        actions.append(open);
    }
    for (QAction *action : actions)
        action->setShortcutContext(Qt::WindowShortcut);
    return actions;
}

bool VavoziriApp::quit() {
    // The same list serves both passes, so every window that was asked is also the one closed.
    const QList<DocumentWindow *> windows = documentWindows();
    for (DocumentWindow *window : windows) {
        // A single refusal leaves every window open and quit reports false.
        if (!window->confirmClose())
            return false;
    }
    emit willTerminate();
    // Closed only after willTerminate, so listeners still see every window in place.
    for (DocumentWindow *window : windows)
        window->closeConfirmed();
    for (const auto &window : tools_) {
        if (window)
            window->close();
    }
    if (settings_)
        settings_->close();
    return true;
}

} // namespace vv
