/*
 * Drives the project window's "add" menu and the tree's file drops through a real ContentView over
 * a temporary project. The Window helper builds the view with its own undo stack and test context,
 * finds the ElementMenu inside it, and keeps a second folder of source files to import. Menu
 * entries are triggered by label. Each added element must be selected, placed under the right root
 * and undoable as "add". The Run Proc entry opens a prompt that keeps its text, creates on Return
 * and refuses bad names. Drops go through drag-enter and then drop on a tree row, importing files
 * into that row's folder.
 */
#include "app/ElementMenu.h"
#include "app/ContentView.h"
#include "app/ProjectTreeModel.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace vv;

namespace {

// A project window's content over a fresh project folder.
struct Window {
    QTemporaryDir dir;
    // The source files live outside the project folder, so any file that appears in the project
    // was copied there by an import.
    QTemporaryDir sources;
    test::TestAppContext context;
    ProjectPtr project = Project::create();
    QUndoStack undo;
    std::unique_ptr<ContentView> view;
    ElementMenu *menu = nullptr;

    // The default nodes must exist before front() gives the project node, which then gets a
    // relative path inside the project folder.
    Window() {
        project->ensureDefaultNodes();
        // As a document saved to Test.arproject there attaches it.
        project->setProjectURL(QUrl::fromLocalFile(dir.path()));
        project->nodes().front()->setRelPath("Test.arproject");
        view = std::make_unique<ContentView>(context, project, &undo);
        // findChild gives nullptr when the view holds no ElementMenu, and the first test asserts
        // on that.
        menu = view->findChild<ElementMenu *>();
        view->resize(600, 500);
        view->show();
        EXPECT_TRUE(test::windowExposed(view.get()));
    }
    // Labels match exactly, trailing "..." included; an unknown label gives nullptr.
    QAction *entry(const QString &label) const {
        for (QAction *action : view->addMenu()->actions())
            if (action->text() == label)
                return action;
        return nullptr;
    }
    // Each call writes the file again with the same five bytes and gives the same URL for the same
    // name.
    QUrl file(const QString &name) {
        const QString path = sources.filePath(name);
        test::writeFile(path, "bytes");
        return QUrl::fromLocalFile(path);
    }
    // Drops the data on the row of `node`, the way a file manager does.
    bool drop(const NodePtr &node, QMimeData &data) {
        QTreeView *tree = view->tree();
        const QModelIndex index = view->treeModel()->indexOf(node.get());
        tree->scrollTo(index);
        const QPointF at = tree->visualRect(index).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        return drop.isAccepted();
    }
};

} // namespace

TEST(ElementMenu, EntriesInOrderEachAddingAndSelectingItsElement) {
    Window w;
    ASSERT_TRUE(w.menu);
    QStringList labels;
    for (QAction *action : w.view->addMenu()->actions()) {
        labels << action->text();
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"Action", "Service", "Catalog", "Detector", "Curation",
                                   "Workflow", "Run Proc...", "3D Model...", "Image..."}));
    EXPECT_TRUE(w.view->addButton()->isEnabled());

    struct Case {
        const char *label;
        const char *type;   // of the selected node
        const char *parent; // root node that holds it
    } cases[] = {
        {"Action", "Action", "actions"},        {"Service", "Extension", "services"},
        {"Catalog", "Extension", "catalogs"},   {"Detector", "Extension", "detectors"},
        {"Curation", "Extension", "curations"}, {"Workflow", "Extension", "extensions"},
    };
    for (const auto &c : cases) {
        // The selection is cleared first, so a selected node afterwards can only come from the
        // triggered entry.
        w.view->selectNode(nullptr);
        w.entry(c.label)->trigger();
        const NodePtr selected = w.view->selectedNode();
        ASSERT_TRUE(selected) << c.label;
        EXPECT_EQ(selected->type().toStdString(), c.type) << c.label;
        EXPECT_EQ(w.project->parent(selected), w.project->rootNode(c.parent)) << c.label;
        EXPECT_TRUE(w.view->treeModel()->indexOf(selected.get()).isValid()) << c.label;
        EXPECT_EQ(w.undo.undoText(), "add") << c.label;
    }

    // The file entries ask for a file; cancelling clears the selection.
    QUrl chosen;
    // The chooser captures chosen by reference, so each later assignment changes what it returns.
    // The empty URL stands for a cancelled choice.
    w.context.chooseFile = [&](FileKind) { return chosen; };
    w.entry("Image...")->trigger();
    EXPECT_FALSE(w.view->selectedNode());
    chosen = w.file("chair.glb");
    w.entry("3D Model...")->trigger();
    ASSERT_TRUE(w.view->selectedNode());
    // The model file is copied into the project's gltf folder, and undoing the add removes the
    // copy.
    EXPECT_EQ(w.view->selectedNode()->relPath(), "gltf/chair.glb");
    w.undo.undo();
    EXPECT_FALSE(QFileInfo::exists(w.dir.filePath("gltf/chair.glb")));
}

TEST(ElementMenu, RunProcessPrompt) {
    Window w;
    w.entry("Run Proc...")->trigger();
    ASSERT_TRUE(w.menu->showingDialog());
    QDialog *dialog = w.menu->runProcessDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Create Run Process");
    auto *field = dialog->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "scan");

    // Cancel keeps the name for the next time and makes nothing.
    dialog->findChild<QPushButton *>("cancel")->click();
    EXPECT_FALSE(w.menu->showingDialog());
    EXPECT_FALSE(dialog->isVisible());
    // Cancel keeps the typed name in the menu's field but creates no run root.
    EXPECT_EQ(w.menu->dialogField(), "scan");
    EXPECT_FALSE(w.project->rootNode("run"));

    // Return creates.
    w.entry("Run Proc...")->trigger();
    // Triggering the entry again shows the same dialog and field, with the kept name.
    EXPECT_EQ(field->text(), "scan");
    const NodePtr before = w.view->selectedNode();
    // Return only reaches the field once the dialog is active and the field has focus, hence both
    // waits.
    dialog->activateWindow();
    ASSERT_TRUE(test::windowActive(dialog));
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(w.menu->showingDialog());
    EXPECT_FALSE(dialog->isVisible());
    // Creating "scan" makes an executable run.sh and a call.json node, and leaves the selection
    // unchanged.
    EXPECT_TRUE(QFileInfo(w.dir.filePath("run/scan/run.sh")).isExecutable());
    EXPECT_TRUE(w.project->node("run/scan/call.json"));
    EXPECT_EQ(w.view->selectedNode(), before);

    // A name the rule refuses is said in the prompt, which stays for another name.
    auto *refusal = dialog->findChild<QLabel *>("refusal");
    ASSERT_TRUE(refusal);
    // The cases are an empty name, a space, a parent step and a slash. After each one, the run
    // root still holds only "scan".
    for (const char *name : {"", "a b", "../x", "x/y"}) {
        w.entry("Run Proc...")->trigger();
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_FALSE(refusal->isVisible());
        field->setText(name);
        // The refusal must also be said, in the lines collected from here on.
        test::SaidLines lines;
        dialog->findChild<QPushButton *>("create")->click();
        EXPECT_TRUE(lines.containsText("not a valid run process name")) << name;
        EXPECT_TRUE(dialog->isVisible()) << name;
        EXPECT_TRUE(refusal->isVisible()) << name;
        EXPECT_FALSE(refusal->text().isEmpty());
        EXPECT_EQ(w.project->rootNode("run")->children()->size(), 1u) << name;
        dialog->findChild<QPushButton *>("cancel")->click();
    }
    // Wide enough for its title.
    EXPECT_GT(dialog->width(), dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()));
}

// Image and model files dropped on the services row are copied into services with their names'
// case kept, and the new node is selected. A .txt drop is still accepted but imports nothing and
// leaves the docs selection alone. Each drop first says the row's name and then the file's URL.
TEST(ElementMenu, DroppedFilesAreImportedIntoTheRow) {
    Window w;
    w.entry("Service")->trigger();
    const NodePtr services = w.project->rootNode("services");
    const NodePtr docs = w.project->rootNodeOfType(NodeType::docs);

    struct Case {
        const char *file;
        const char *relPath; // of the selected new node; nullptr: nothing imported
    } cases[] = {
        {"Photo.PNG", "services/Photo.PNG"},
        {"model.GLB", "services/model.GLB"},
        {"chair.usdz", "services/chair.usdz"},
        {"notes.txt", nullptr},
    };
    for (const auto &c : cases) {
        w.view->selectNode(docs);
        test::SaidLines lines;
        QMimeData data;
        data.setUrls({w.file(c.file)});
        EXPECT_EQ(w.drop(services, data), true) << c.file;
        EXPECT_EQ(lines.lines().at(0), "services") << c.file;
        // w.file writes the file again under the same name, so it gives the URL that was dropped.
        EXPECT_EQ(lines.lines().at(1), "url: " + w.file(c.file).toString().toStdString());
        if (c.relPath) {
            ASSERT_TRUE(w.view->selectedNode()) << c.file;
            EXPECT_EQ(w.view->selectedNode()->relPath().toStdString(), c.relPath);
            EXPECT_TRUE(QFileInfo::exists(w.dir.filePath(c.relPath)));
        } else {
            EXPECT_EQ(w.view->selectedNode(), docs); // left alone
            EXPECT_FALSE(QFileInfo::exists(w.dir.filePath(QString("services/") + c.file)));
        }
    }

    // A URL that is not a local file: "oha" and the URL; nothing else.
    test::SaidLines lines;
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.png"), w.file("b.png")});
    EXPECT_TRUE(w.drop(services, web));
    EXPECT_EQ(lines.lines().at(0), "oha");
    EXPECT_EQ(lines.lines().at(1), "https://example.com/a.png");
    EXPECT_EQ(w.view->selectedNode()->relPath(), "services/b.png");

    // No file at all, or dropped beside the rows: not taken.
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(w.drop(services, text));
}
