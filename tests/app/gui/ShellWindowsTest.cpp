// The application's windows driven as a user drives them: document windows with the welcome pane
// and the project tree, the document framework, the settings window and the tool windows.

#include "app/AdvancedSettingsView.h"
#include "app/CodeView.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/DocumentWindow.h"
#include "app/GeneralSettingsView.h"
#include "app/ProjectTreeModel.h"
#include "app/RecentDocuments.h"
#include "app/SettingsView.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "app/WelcomePane.h"
#include "platform/settings/Settings.h"
#include "support/AppFixture.h"
#include "support/CodeViewParts.h"
#include "support/Dialogs.h"
#include "support/Loopback.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace vv;
using namespace std::chrono_literals;

using test::answerNextDialog;

// Types the keys into the window that has the focus, as a user would.
void pressShortcut(QKeyCombination keys) {
    // Key clicks go to whatever top-level window is active, so callers run activate first; a
    // failed assertion here ends only this helper, not the calling test.
    QWidget *active = QApplication::activeWindow();
    ASSERT_NE(active, nullptr);
    QTest::keyClick(active, keys.key(), keys.keyboardModifiers());
}

// activateWindow is only a request to the window system, so the result is checked through
// test::windowActive before any shortcut is typed.
void activate(QWidget *window) {
    window->activateWindow();
    ASSERT_TRUE(test::windowActive(window));
}

// Collects only the top-level nodes, in project order, so a test can compare the whole root list
// in one expectation.
QStringList rootNames(const ContentView &view) {
    QStringList names;
    for (const NodePtr &node : view.project()->nodes())
        names.append(node->name());
    return names;
}

// Tests here use app_, folder_ and context_ from AppFixture.
class ShellWindows : public test::AppFixture {
protected:
    // A copy of the demo project folder; returns the path of its arproject file.
    QString demoProject(const QString &name = QStringLiteral("Demo Project")) {
        // The copy lives in the fixture's folder, so a test may delete or rewrite files without
        // touching the shared fixture files.
        const QString folder = folder_.filePath(name);
        // QFile::copy creates no directories, so the actions folder must exist before start.json
        // is copied into it; EXPECT rather than ASSERT because gtest's ASSERT needs a void
        // function.
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/actions")));
        for (const char *file : {"Demo.arproject", "README.md", "actions/start.json"}) {
            const QString name = QString::fromLatin1(file);
            EXPECT_TRUE(QFile::copy(test::fixture(QStringLiteral("app/demo/") + name),
                                    folder + QLatin1Char('/') + name));
        }
        // Different names give independent copies: the working-directory test opens "One" and
        // "Two" side by side.
        return folder + QStringLiteral("/Demo.arproject");
    }
};

TEST_F(ShellWindows, ANewDocumentShowsTheWelcomePane) {
    // Started with no paths, the application opens exactly one untitled document window.
    app_->start({});
    ASSERT_EQ(app_->documentWindows().size(), 1);
    DocumentWindow *window = app_->documentWindows().first();
    ASSERT_TRUE(test::windowExposed(window));
    EXPECT_EQ(window->size(), QSize(800, 650));
    EXPECT_EQ(window->displayName(), QStringLiteral("Untitled"));
    EXPECT_FALSE(window->isModified());

    ContentView *view = window->contentView();
    EXPECT_TRUE(view->showsWelcome());
    EXPECT_TRUE(view->welcomePane()->isVisible());
    EXPECT_EQ(view->welcomePane()->createButton()->text(), QStringLiteral("Create Project"));
    EXPECT_EQ(view->welcomePane()->openButton()->text(), QStringLiteral("Open Project"));

    // A second new document is a window of its own with a name of its own.
    DocumentWindow *second = app_->newDocument();
    EXPECT_NE(second, window);
    EXPECT_EQ(second->displayName(), QStringLiteral("Untitled 2"));
}

TEST_F(ShellWindows, CreateProjectShowsTheDefaultNodesAndTheDeleteRule) {
    DocumentWindow *window = app_->newDocument();
    ContentView *view = window->contentView();
    QTest::mouseClick(view->welcomePane()->createButton(), Qt::LeftButton);

    // The welcome pane may give way after the click returns, so the test waits, and stops if the
    // project never appears.
    ASSERT_TRUE(test::waitUntil([&] { return !view->showsWelcome(); }));
    // A new project has two root nodes, Settings and docu, and the tree shows one row for each.
    EXPECT_EQ(rootNames(*view), (QStringList{QStringLiteral("Settings"), QStringLiteral("docu")}));
    EXPECT_EQ(view->tree()->model()->rowCount(), 2);
    EXPECT_TRUE(window->isModified());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Untitled")));
    // No folder yet: nowhere to add elements. Nothing selected: nothing to delete.
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    EXPECT_EQ(view->detail()->text(), QStringLiteral("nothing selected"));

    // Index 1 is the docu node, by the order checked above.
    const NodePtr readme = view->project()->nodes()[1];
    // Setting the tree's current index is the path a click takes; it must reach the view's
    // selection, the code view's title and the project's focused node and file name.
    view->tree()->setCurrentIndex(view->treeModel()->indexOf(readme.get()));
    EXPECT_EQ(view->selectedNode(), readme);
    EXPECT_TRUE(view->deleteButton()->isEnabled());
    ASSERT_NE(view->codeView(), nullptr);
    EXPECT_EQ(test::CodeViewParts(view->codeView()).title()->text(), QStringLiteral("docu"));
    EXPECT_EQ(view->project()->focusedNode(), readme);
    EXPECT_EQ(view->project()->focusedFileName(), std::optional<QString>(QStringLiteral("docu")));

    // Selecting the Settings node leaves delete disabled: that node cannot be deleted even when
    // selected.
    view->selectNode(view->project()->nodes()[0]);
    EXPECT_FALSE(view->deleteButton()->isEnabled());
}

TEST_F(ShellWindows, OpenProjectTakesOverTheChosenFileAndLeavesTheDocumentUntitled) {
    const QString path = demoProject();
    DocumentWindow *window = app_->newDocument();
    ContentView *view = window->contentView();
    // The answer is armed before the click because the file dialog opens from inside the click.
    const auto answer =
        answerNextDialog([path](QWidget *dialog) { test::chooseFile(dialog, path); });
    QTest::mouseClick(view->welcomePane()->openButton(), Qt::LeftButton);

    ASSERT_TRUE(test::waitUntil([&] { return !view->showsWelcome(); }));
    // Name, id prefix and the four tree rows come from the chosen demo file.
    EXPECT_EQ(view->project()->name(), QStringLiteral("Demo"));
    EXPECT_EQ(view->project()->idPrefix(), QStringLiteral("com.example.demo"));
    EXPECT_EQ(view->tree()->model()->rowCount(), 4);
    EXPECT_TRUE(view->addButton()->isEnabled());
    // The document takes over the project's content but not its file: it stays untitled and
    // modified, so the chosen file is never its save target.
    EXPECT_TRUE(window->filePath().isEmpty());
    EXPECT_TRUE(window->isModified());
}

TEST_F(ShellWindows, DeleteAndUndoThroughTheWindow) {
    const QString path = demoProject();
    // Opened straight from its file, the document starts unmodified.
    DocumentWindow *window = app_->openDocument(path);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::windowExposed(window));
    ContentView *view = window->contentView();
    EXPECT_FALSE(window->isModified());
    EXPECT_EQ(view->project()->name(), QStringLiteral("Demo"));

    // Index 2 is the actions folder, whose only child is start.json copied by demoProject.
    const NodePtr actions = view->project()->nodes()[2];
    const NodePtr start = actions->children()->front();
    const QString file = QFileInfo(path).absolutePath() + QStringLiteral("/actions/start.json");
    // Expanding first lets the check after the delete show that expansion survives the tree's
    // rebuild.
    view->tree()->expandAll();
    view->selectNode(start);
    ASSERT_TRUE(view->deleteButton()->isEnabled());
    // A folder that still holds a file is not deleted.
    view->selectNode(actions);
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    view->selectNode(start);

    // Deleting removes the node and its file on disk, and clears the selected node both in the
    // view and in the shared context, while the context keeps the project.
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(actions->children()->empty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(view->selectedNode(), nullptr);
    EXPECT_EQ(context_.selection.node(), nullptr);
    EXPECT_EQ(context_.selection.project(), view->project());
    EXPECT_TRUE(window->isModified());
    // "[*]" is Qt's placeholder where the window shows its modified mark.
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("[*]")));
    // The folder open before stays open after the tree was rebuilt.
    EXPECT_TRUE(view->tree()->isExpanded(view->treeModel()->indexOf(actions.get())));

    // The shortcut goes to the active window, so this window must be active for Ctrl+Z to reach
    // its undo stack.
    activate(window);
    // Undo puts back the very same node object and its file, and the window counts as unmodified
    // again.
    pressShortcut(QKeyCombination(Qt::CTRL, Qt::Key_Z));
    ASSERT_EQ(actions->children()->size(), 1u);
    EXPECT_EQ(actions->children()->front(), start);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(view->treeModel()->indexOf(start.get()).isValid());
    EXPECT_FALSE(window->isModified());

    // Redo through the stack directly repeats the deletion, file included.
    window->undoStack()->redo();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(window->isModified());
}

TEST_F(ShellWindows, SelectionReachesSelectedAndTheLastWindowWins) {
    DocumentWindow *a = app_->openDocument(demoProject());
    DocumentWindow *b = app_->newDocument();
    ASSERT_NE(a, nullptr);
    // createProject does what the welcome pane's create button does, without the click.
    b->contentView()->createProject();

    const NodePtr inA = a->project()->nodes()[1];
    a->contentView()->tree()->setCurrentIndex(a->contentView()->treeModel()->indexOf(inA.get()));
    // context_.selection follows whichever window selected last, project and node together.
    EXPECT_EQ(context_.selection.project(), a->project());
    EXPECT_EQ(context_.selection.node(), inA);

    const NodePtr inB = b->project()->nodes()[0];
    b->contentView()->tree()->setCurrentIndex(b->contentView()->treeModel()->indexOf(inB.get()));
    EXPECT_EQ(context_.selection.project(), b->project());
    EXPECT_EQ(context_.selection.node(), inB);

    // Clearing the selection keeps window b's project in the context and empties only the node.
    b->contentView()->tree()->selectionModel()->clearSelection();
    EXPECT_EQ(context_.selection.project(), b->project());
    EXPECT_EQ(context_.selection.node(), nullptr);
}

TEST_F(ShellWindows, SavingWritesTheFileAttachesTheFolderAndClearsTheMark) {
    DocumentWindow *window = app_->newDocument();
    window->contentView()->createProject();
    ASSERT_TRUE(window->isModified());

    const QString path = folder_.filePath(QStringLiteral("New.arproject"));
    // saveTo reports success as a bool and, on success, makes the file the document's file.
    ASSERT_TRUE(window->saveTo(path));
    EXPECT_FALSE(window->isModified());
    EXPECT_EQ(window->displayName(), QStringLiteral("New.arproject"));
    // The project's local path becomes the saved file's folder, with a trailing slash; with a
    // folder attached, the add button is enabled, unlike for an unsaved project.
    EXPECT_EQ(window->project()->localPath(), QDir(folder_.path()).absolutePath() + "/");
    EXPECT_TRUE(window->contentView()->addButton()->isEnabled());
    // The saved file goes to the front of the recent documents.
    EXPECT_EQ(recentDocuments::list().value(0), path);
    // The file holds the project document's node under the file's name.
    const std::string saved = test::readFile(path);
    // The saved text is searched as raw text and printed when the check fails.
    EXPECT_NE(saved.find("\"relPath\" : \"New.arproject\""), std::string::npos) << saved;

    // Opening the same file again brings its window forward instead of a second window.
    EXPECT_EQ(app_->openDocument(path), window);
    EXPECT_EQ(app_->documentWindows().size(), 1);
}

TEST_F(ShellWindows, AFailedSaveKeepsTheDocumentModified) {
    DocumentWindow *window = app_->newDocument();
    window->contentView()->createProject();
    test::SaidLines said;
    // The error box is closed as soon as it appears; said checks that the failure was also
    // reported in words.
    const auto answer = answerNextDialog([](QWidget *box) { box->close(); });
    // The folders in the path do not exist and saveTo does not create them, so the write fails.
    EXPECT_FALSE(window->saveTo(folder_.filePath(QStringLiteral("no/such/folder/X.arproject"))));
    EXPECT_TRUE(window->isModified());
    EXPECT_TRUE(window->filePath().isEmpty());
    EXPECT_TRUE(said.containsText("failed to write file"));
    // The window says so in a box of its own.
    EXPECT_TRUE(test::waitUntil([&] { return answer.answered(); }));
}

TEST_F(ShellWindows, ClosingAModifiedDocumentAsksFirst) {
    // A QPointer turns null when the window is deleted after closing, where a raw pointer would
    // dangle.
    QPointer<DocumentWindow> window = app_->newDocument();
    window->contentView()->createProject();

    {
        // cancel lives only in this block, so only discard is held for the second close.
        const auto cancel = answerNextDialog([](QWidget *box) {
            static_cast<QMessageBox *>(box)->button(QMessageBox::Cancel)->click();
        });
        // close() returns false when the window refuses the close event, as it does after Cancel.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
    }
    const auto discard = answerNextDialog([](QWidget *box) {
        static_cast<QMessageBox *>(box)->button(QMessageBox::Discard)->click();
    });
    EXPECT_TRUE(window->close());
    // The window is deleted some time after close returns, so the test waits for the pointer to go
    // null.
    EXPECT_TRUE(test::waitUntil([&] { return window.isNull(); }));

    // An untouched document closes without a question.
    QPointer<DocumentWindow> clean = app_->newDocument();
    EXPECT_TRUE(clean->close());
}

TEST_F(ShellWindows, AnUnreadableDocumentOpensNoWindow) {
    test::SaidLines said;
    QWidget *owner = nullptr;
    // Records the box's parent, checked below against the window that opened.
    const auto answer = answerNextDialog([&](QWidget *box) {
        owner = box->parentWidget();
        box->close();
    });
    // The broken file is given on the command line, as a user would give it.
    app_->start({test::fixture(QStringLiteral("app/Broken.arproject"))});
    EXPECT_TRUE(said.containsText("could not open"));
    // The box stands in front of the window that opened after the failure, not behind it.
    ASSERT_TRUE(test::waitUntil([&] { return answer.answered(); }));
    ASSERT_FALSE(app_->documentWindows().isEmpty());
    EXPECT_EQ(owner, app_->documentWindows().first());
    // The application still has a window to work in.
    ASSERT_EQ(app_->documentWindows().size(), 1);
    EXPECT_TRUE(app_->documentWindows().first()->filePath().isEmpty());
    // Lets the events still queued run before the test ends.
    test::processPendingEvents();
}

// A project attached to its folder moves the process's working directory there; nothing the
// user names or is offered may depend on where it is.
TEST_F(ShellWindows, NamesAndDialogsDoNotFollowTheWorkingDirectory) {
    // The cases share the process: the directory goes back whichever way this one ends.
    struct Restore {
        // Captured when restore is built; put back in its destructor, even when an assertion ends
        // the test early.
        QString path = QDir::currentPath();
        ~Restore() { QDir::setCurrent(path); }
    } restore;
    const QString one = demoProject(QStringLiteral("One"));
    const QString two = demoProject(QStringLiteral("Two"));
    // The relative paths below resolve against folder_ only while it is the working directory.
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    // Documents are opened from relative paths; the windows report absolute ones, equal to one and
    // two, in the order given.
    app_->start({QStringLiteral("One/Demo.arproject"), QStringLiteral("Two/Demo.arproject")});
    QStringList opened;
    for (const DocumentWindow *window : app_->documentWindows())
        opened.append(window->filePath());
    EXPECT_EQ(opened, (QStringList{one, two}));

    // The dialogs start in the folder of the newest document, wherever the directory is now.
    ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("Elsewhere"))));
    // Moving the working directory elsewhere checks that nothing resolves against it later.
    ASSERT_TRUE(QDir::setCurrent(folder_.filePath(QStringLiteral("Elsewhere"))));
    QStringList shown;
    // Records where each file dialog starts and rejects it, so nothing is opened.
    const auto noteFolder = [&shown](QWidget *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        ASSERT_NE(chooser, nullptr);
        shown.append(chooser->directory().absolutePath());
        chooser->reject();
    };
    {
        const auto answer = answerNextDialog(noteFolder);
        // Asked from the first window (One), the dialog still starts in Two's folder, the newest
        // document's.
        app_->chooseAndOpenDocument(app_->documentWindows().first());
    }
    DocumentWindow *untitled = app_->newDocument();
    {
        const auto answer = answerNextDialog(noteFolder);
        // The welcome pane's open button in an untitled window starts in the same place.
        QTest::mouseClick(untitled->contentView()->welcomePane()->openButton(), Qt::LeftButton);
    }
    const QString newest = QFileInfo(two).absolutePath();
    EXPECT_EQ(shown, (QStringList{newest, newest}));
}

TEST_F(ShellWindows, AnUntouchedWindowGivesWayToTheOpenedDocument) {
    app_->start({});
    QPointer<DocumentWindow> untouched = app_->documentWindows().first();
    DocumentWindow *opened = app_->openDocument(demoProject());
    ASSERT_NE(opened, nullptr);
    // The untouched untitled window is deleted after the open, later rather than at once, hence
    // the wait.
    EXPECT_TRUE(test::waitUntil([&] { return untouched.isNull(); }));
    EXPECT_EQ(app_->documentWindows(), QList<DocumentWindow *>{opened});
}

TEST_F(ShellWindows, ToolWindowsOpenOnceByShortcut) {
    DocumentWindow *window = app_->newDocument();
    activate(window);
    // Each shortcut with the tool window's id, title and size.
    const struct {
        QKeyCombination keys;
        const char *id;
        const char *title;
        QSize size;
    } cases[] = {
        {QKeyCombination(Qt::CTRL, Qt::Key_I), "inspector", "Velto VR Inspector", QSize(520, 800)},
        {QKeyCombination(Qt::CTRL, Qt::Key_D), "documentor", "Notiva Documentor", QSize(480, 600)},
        {QKeyCombination(Qt::CTRL, Qt::Key_E), "editor", "Item Editor", QSize(480, 600)},
    };
    for (const auto &c : cases) {
        const QString id = QString::fromLatin1(c.id);
        activate(window);
        pressShortcut(c.keys);
        ToolWindow *tool = app_->toolWindow(id);
        ASSERT_NE(tool, nullptr) << c.id;
        EXPECT_TRUE(tool->isVisible());
        EXPECT_EQ(tool->windowTitle(), QString::fromLatin1(c.title));
        // The size is capped by the screen's available area, so the check also holds on small
        // screens.
        EXPECT_EQ(tool->size(), c.size.boundedTo(tool->screen()->availableGeometry().size()));

        // Pressing it again (now in the tool window) only brings the same window forward.
        pressShortcut(c.keys);
        EXPECT_EQ(app_->toolWindow(id), tool);
        // Tool windows carry their id as object name, so counting visible top-level widgets with
        // that name shows no duplicate opened.
        int windows = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows += w->objectName() == id && w->isVisible();
        EXPECT_EQ(windows, 1) << c.id;
    }

    // Closing a tool window discards it, and the next opening starts afresh.
    QPointer<ToolWindow> inspector = app_->toolWindow(QStringLiteral("inspector"));
    // Closing deletes the tool window; openWindow must then build a new one.
    inspector->close();
    ASSERT_TRUE(test::waitUntil([&] { return inspector.isNull(); }));
    ToolWindow *again = app_->openWindow(QStringLiteral("inspector"));
    ASSERT_NE(again, nullptr);
    // An unknown id opens nothing and yields null.
    EXPECT_EQ(app_->openWindow(QStringLiteral("nosuchwindow")), nullptr);
}

// Where each tool window opens over a project window with its tree at the top leading corner:
// the size and corner of its scene, and the item editor, which works on what the tree selects,
// beside the tree rather than over it.
TEST_F(ShellWindows, ToolWindowsOpenAtTheirSizesAndPlaces) {
    DocumentWindow *project = app_->openDocument(demoProject());
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(test::windowExposed(project));
    const QTreeView *tree = project->contentView()->tree();
    ASSERT_TRUE(tree->isVisible());
    // The tree's rectangle in global coordinates, as window frames are placed.
    const QRect treeRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());
    // The screen's available area, without panels and docks.
    const QRect area = project->screen()->availableGeometry();
    const struct {
        const char *id;
        QSize size;
        QPoint at; // where the window's frame opens
    } cases[] = {
        {"inspector", QSize(520, 800), QPoint(area.right() + 1 - 520, area.top())},
        {"documentor", QSize(480, 600), area.center() - QPoint(240, 300)},
        {"editor", QSize(480, 600), QPoint(treeRect.right() + 1, area.top())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        ToolWindow *tool = app_->openWindow(QString::fromLatin1(c.id));
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(test::windowExposed(tool));
        EXPECT_EQ(tool->size(), c.size);
        // The frame includes the window decoration, so its top-left is where the window really
        // opens.
        EXPECT_EQ(tool->frameGeometry().topLeft(), c.at);
    }
}

TEST_F(ShellWindows, TheSettingsWindowEditsTheStoredPreferences) {
    DocumentWindow *window = app_->newDocument();
    activate(window);
    // Ctrl+Comma opens the settings window from the active document window.
    pressShortcut(QKeyCombination(Qt::CTRL, Qt::Key_Comma));
    SettingsView *settings = app_->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::windowExposed(settings));

    // A fresh account: the first toggle on, the other two off.
    GeneralSettingsView *general = settings->general();
    EXPECT_TRUE(general->autoConnectToggle()->isChecked());
    EXPECT_FALSE(general->autoServeToggle()->isChecked());
    EXPECT_FALSE(general->useTLSToggle()->isChecked());
    EXPECT_EQ(general->useTLSToggle()->text(), QStringLiteral("Locally enforce https "));
    // Each click writes to the stored settings at once, as the next checks show.
    general->autoConnectToggle()->click();
    general->useTLSToggle()->click();
    EXPECT_FALSE(settings::boolValue(settings::autoConnect));
    EXPECT_TRUE(settings::boolValue(settings::useTLS));
    EXPECT_FALSE(general->autoConnectToggle()->isChecked());
    // With TLS on, the reveal button is enabled and the certificate file is named veltoCA.crt.
    EXPECT_TRUE(general->revealButton()->isEnabled());
    EXPECT_TRUE(GeneralSettingsView::certificateFile().endsWith(QStringLiteral("/veltoCA.crt")));

    // The advanced tab is shown after the call, not during it, hence the wait.
    settings->showTab(SettingsView::Tabs::advanced);
    AdvancedSettingsView *advanced = settings->advanced();
    ASSERT_TRUE(test::waitUntil([&] { return advanced->isVisible(); }));
    EXPECT_EQ(advanced->lightThemePicker()->currentText(), QStringLiteral("Idea"));
    EXPECT_EQ(advanced->darkThemePicker()->currentText(), QStringLiteral("Vs2015"));
    EXPECT_FALSE(advanced->showThemeToggle()->isChecked());
    EXPECT_EQ(advanced->fontSizeLabel()->text(), QStringLiteral("Font Size (12 pts)"));
    // Coming on screen writes the stored names back unchanged.
    EXPECT_EQ(settings::stringValue(settings::lightThemeName), QStringLiteral("idea"));

    // Picker entries carry lowercase names as data, so the entry is found by its data and the
    // stored name is the data.
    advanced->lightThemePicker()->setCurrentIndex(
        advanced->lightThemePicker()->findData(QStringLiteral("vs2015")));
    EXPECT_EQ(settings::stringValue(settings::lightThemeName), QStringLiteral("vs2015"));
    advanced->showThemeToggle()->click();
    EXPECT_TRUE(settings::boolValue(settings::showTheme));
    // The slider counts hundredths of a point: 1260 is stored as 12.6 and the label shows 13 pts.
    advanced->fontSizeSlider()->setValue(1260);
    EXPECT_DOUBLE_EQ(settings::doubleValue(settings::fontSize), 12.6);
    EXPECT_EQ(advanced->fontSizeLabel()->text(), QStringLiteral("Font Size (13 pts)"));

    // Reopened, the window shows what is stored.
    settings->close();
    test::processPendingEvents();
    SettingsView *again = app_->showSettings();
    again->showTab(SettingsView::Tabs::advanced);
    ASSERT_TRUE(test::waitUntil([&] { return again->advanced()->isVisible(); }));
    EXPECT_EQ(again->advanced()->lightThemePicker()->currentData().toString(),
              QStringLiteral("vs2015"));
    // The reopened window reads its values back from storage: the vs2015 data and 1260 on the
    // slider.
    EXPECT_EQ(again->advanced()->fontSizeSlider()->value(), 1260);
    EXPECT_FALSE(again->general()->autoConnectToggle()->isChecked());
}

} // namespace
