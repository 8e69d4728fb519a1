// The project window's code view: naming and renaming files, what each kind of node shows, the
// Markdown preview and Edit Mode, the toolbar's actions and what the window reads of the pane.
#include "app/CodeView.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/DocumentWindow.h"
#include "app/EditorPreferences.h"
#include "app/ProjectTreeModel.h"
#include "app/SamplesView.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/MarkdownView.h"
#include "peerlink/VeltoVR.h"
#include "platform/markdown/MarkdownHtml.h"
#include "platform/settings/Settings.h"
#include "scene/ModelView.h"
#include "support/AppFixture.h"
#include "support/CodeViewParts.h"
#include "support/Dialogs.h"
#include "support/FailingDisk.h"
#include "support/FakeDesktop.h"
#include "support/GlbWriter.h"
#include "support/Loopback.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"
#include "workspace/ARAction.h"
#include "workspace/CodeDocuments.h"
#include "workspace/ProjectFiles.h"
#include "workspace/ProjectNode.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/ProjectWatching.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

const QString validAction = QStringLiteral(
    R"({"$schema":"https://service.quarnel.net/ar/schemas/action.json","tasks":[{"do":"say","text":"Hi"}]})");

class CodeViewTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        settings::setValue(settings::autoConnect, false);
        window_ = openSavedProject();
        view_ = window_->contentView();
        saveText(*project(), QStringLiteral("# Test\n\nWelcome to ![logo](images/logo.png).\n"),
                 project()->nodes()[1]);
        window_->show();
        ASSERT_TRUE(test::windowExposed(window_));
    }

    const ProjectPtr &project() const { return view_->project(); }
    QString path(const QString &rel) const { return folder_.filePath(rel); }

    // A root node for a file written with `content` (no file for a null content), its text read.
    NodePtr addFile(const QString &rel, NodeType type,
                    const std::optional<std::string> &content = std::nullopt) {
        if (content) {
            QDir().mkpath(QFileInfo(path(rel)).absolutePath());
            test::writeFile(path(rel), *content);
        }
        NodePtr node = ProjectNode::create(rel.section(u'/', -1), type);
        node->setRelPath(rel);
        loadText(*project(), node);
        project()->appendNode(node);
        return node;
    }
    NodePtr addFolder(const QString &rel, NodeType type, std::optional<NodeList> children = {}) {
        QDir().mkpath(path(rel));
        NodePtr node = ProjectNode::create(rel.section(u'/', 0, 0), type);
        node->setRelPath(rel + u'/');
        node->setChildren(std::move(children));
        project()->appendNode(node);
        return node;
    }

    // Selects the node and returns the pane that shows it.
    CodeView *select(const NodePtr &node) {
        view_->selectNode(node);
        CodeView *pane = view_->codeView();
        EXPECT_NE(pane, nullptr);
        return pane;
    }

    DocumentWindow *window_ = nullptr;
    ContentView *view_ = nullptr;
};

} // namespace

TEST_F(CodeViewTest, CommittingANameAppendsJsonOnlyForInstallableKindsAndMovesTheFile) {
    struct Case {
        NodeType type;
        const char *oldName;
        const char *typed;
        const char *expected;
    } cases[] = {
        {NodeType::action, "a1.json", "story", "story.json"},
        {NodeType::action, "a2.json", "tale.json", "tale.json"},
        {NodeType::doc, "old.md", "notes", "notes"},
    };
    for (const Case &c : cases) {
        const QString oldName = QString::fromLatin1(c.oldName);
        NodePtr node = addFile(oldName, c.type, std::string("text of ") + c.oldName);
        test::CodeViewParts pane = select(node);
        ASSERT_TRUE(pane);
        QLineEdit *field = pane.nameField();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(pane.title()->text(), QString::fromLatin1(c.typed)) << c.typed;
        QTest::keyClick(field, Qt::Key_Return);
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_EQ(node->name(), expected);
        EXPECT_EQ(node->relPath(), expected);
        EXPECT_FALSE(QFileInfo::exists(path(oldName))) << c.oldName;
        EXPECT_EQ(test::readFile(path(expected)), std::string("text of ") + c.oldName);
    }
    // The rename is one step of the window's undo history.
    EXPECT_TRUE(window_->undoStack()->canUndo());
}

// What the user typed in the Name field is the name once the field loses focus, as with Return;
// a name that cannot be a file name is put back and said below the header.
TEST_F(CodeViewTest, ANameTypedIsKeptWhenTheFieldLosesFocusAndARefusedOneIsPutBack) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::ext, "{}");
    NodePtr b = addFile(QStringLiteral("b.json"), NodeType::ext, "{}");
    test::writeFile(path("taken.json"), "the user's own");
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    window_->activateWindow();
    ASSERT_TRUE(test::windowActive(window_));
    QLineEdit *field = pane.nameField();
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("typed.json"));
    EXPECT_EQ(a->name(), QStringLiteral("typed.json"));
    pane.editor()->setFocus(); // the field loses focus
    ASSERT_TRUE(test::waitUntil([&] { return !field->hasFocus(); }));
    EXPECT_EQ(a->name(), QStringLiteral("typed.json"));
    EXPECT_TRUE(QFileInfo::exists(path("typed.json")));
    EXPECT_FALSE(QFileInfo::exists(path("a.json")));
    EXPECT_FALSE(pane.notice()->isVisible());

    // Moving to another node commits a name being typed too.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("moved.json"));
    view_->selectNode(b);
    EXPECT_EQ(a->name(), QStringLiteral("moved.json"));
    EXPECT_TRUE(QFileInfo::exists(path("moved.json")));

    // Refused names: the node keeps its name, the file stays, and the pane says why.
    struct Case {
        const char *typed;
        const char *reason;
    } refused[] = {{"taken.json", "File exists"}, {"x/y.json", "not a valid file name"}};
    for (const Case &c : refused) {
        view_->selectNode(a);
        field->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        pane.editor()->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return !field->hasFocus(); }));
        EXPECT_EQ(a->name(), QStringLiteral("moved.json")) << c.typed;
        EXPECT_EQ(field->text(), QStringLiteral("moved.json")) << c.typed;
        EXPECT_TRUE(QFileInfo::exists(path("moved.json"))) << c.typed;
        EXPECT_TRUE(pane.notice()->isVisible()) << c.typed;
        EXPECT_TRUE(pane.notice()->text().contains(QString::fromLatin1(c.reason)))
            << pane.notice()->text().toStdString();
    }
    EXPECT_EQ(test::readFile(path("taken.json")), "the user's own");

    // A committed rename is one step of the undo history.
    window_->undoStack()->undo();
    EXPECT_EQ(a->name(), QStringLiteral("typed.json"));
    EXPECT_TRUE(QFileInfo::exists(path("typed.json")));
}

TEST_F(CodeViewTest, ANewActionIsWrittenOnceNamedAndNeverOverAnExistingFile) {
    QDir().mkpath(path("actions"));
    test::writeFile(path("actions/taken.json"), "the user's own");
    NodePtr action = addAction(*project(), window_->undoStack());
    ASSERT_TRUE(action);
    ASSERT_EQ(action->relPath(), QStringLiteral("actions/"));
    const QString text = *action->json();
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);

    test::SaidLines said;
    QLineEdit *field = pane.nameField();
    QTest::keyClicks(field, QStringLiteral("taken"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(test::readFile(path("actions/taken.json")), "the user's own");
    EXPECT_EQ(action->relPath(), QStringLiteral("actions/"));
    EXPECT_TRUE(said.containsText("exists already"));

    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("hello"));
    said.clear();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(action->name(), QStringLiteral("hello.json"));
    EXPECT_EQ(action->relPath(), QStringLiteral("actions/hello.json"));
    EXPECT_TRUE(said.contains("write actions/hello.json"));
    EXPECT_EQ(test::readFile(path("actions/hello.json")), text.toStdString());

    // Return again with the name unchanged: the name is printed and nothing else happens.
    said.clear();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(said.lines(), std::vector<std::string>{"hello.json"});
    EXPECT_EQ(action->relPath(), QStringLiteral("actions/hello.json"));
}

TEST_F(CodeViewTest, NodesWithoutTextShowWhatSuitsTheirKind) {
    NodePtr models = addFolder(QStringLiteral("gltf"), NodeType::models);
    NodePtr images = addFolder(QStringLiteral("images"), NodeType::images, NodeList{});
    NodePtr unnamed = ProjectNode::create(QString(), NodeType::action);
    project()->appendNode(unnamed);

    test::CodeViewParts pane = select(models);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane.nameField()->isEnabled());
    EXPECT_FALSE(pane.toolbarRow()->isVisible());
    QStringList buttons;
    for (QPushButton *button : pane.nodeContent()->findChildren<QPushButton *>())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Open in File Manager", "Clear Temp Directory"}));

    view_->selectNode(images); // the pane stays; what it shows follows the node
    ASSERT_EQ(view_->codeView(), pane.view());
    buttons.clear();
    for (QPushButton *button : pane.nodeContent()->findChildren<QPushButton *>())
        buttons << button->text();
    EXPECT_EQ(buttons, QStringList{"Open in File Manager"});
    EXPECT_FALSE(
        pane.subNodes()->isVisibleTo(pane.view())); // an empty child list counts no sub nodes

    test::FakeDesktop &desktop = context_.fakeDesktop();
    pane.nodeContent()->findChild<QPushButton *>()->click();
    ASSERT_EQ(desktop.revealed.size(), 1);
    EXPECT_EQ(QFileInfo(desktop.revealed[0]), QFileInfo(path("images")));

    // A picture loads off the main thread and fits in 400 points of height; a model gets the
    // model preview.
    QImage picture(40, 900, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(path("tall.png")));
    view_->selectNode(addFile(QStringLiteral("tall.png"), NodeType::image));
    QLabel *shown = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QLabel *label : pane.nodeContent()->findChildren<QLabel *>())
            if (label->isVisible() && !label->pixmap().isNull())
                shown = label;
        return shown != nullptr;
    }));
    EXPECT_EQ(shown->height(), 400);
    view_->selectNode(addFile(QStringLiteral("m.glb"), NodeType::model));
    EXPECT_TRUE(qobject_cast<ModelView *>(pane.nodeContent()));

    view_->selectNode(unnamed);
    auto *hint = qobject_cast<QLabel *>(pane.nodeContent());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), QStringLiteral("Hint: set name."));
    EXPECT_FALSE(pane.toolbarRow()->isVisible());
}

// Selecting a model node whose file crashes the model library shows the preview with its
// placeholder and one line; the application goes on, and the next model is shown as usual.
TEST_F(CodeViewTest, AModelThatCrashesTheModelLibraryLeavesOnlyItsPlaceholder) {
    NodePtr crash = addFile(QStringLiteral("crash.dae"), NodeType::model,
                            test::readFile(test::fixture("models/null-read.dae")));
    NodePtr box = addFile(QStringLiteral("box.glb"), NodeType::model,
                          test::makeGlb({test::glbBox("Box", 1, 1, 1)}));
    test::SaidLines said;
    test::CodeViewParts pane = select(crash);
    ASSERT_TRUE(pane);
    auto *crashView = qobject_cast<ModelView *>(pane.nodeContent());
    ASSERT_TRUE(crashView);
    ASSERT_TRUE(test::waitUntil([&] {
        return said.contains("could not read crash.dae: the model reader stopped (signal 11)");
    }));
    EXPECT_TRUE(crashView->preview().modelNode()->placeholder());
    EXPECT_FALSE(crashView->preview().modelNode()->isLoaded());

    view_->selectNode(box);
    auto *boxView = qobject_cast<ModelView *>(pane.nodeContent());
    ASSERT_TRUE(boxView);
    ASSERT_TRUE(test::waitUntil([&] { return boxView->preview().modelNode()->isLoaded(); }));
    EXPECT_TRUE(boxView->preview().modelNode()->childNode("Box", true));
}

TEST_F(CodeViewTest, DocumentsOpenRenderedAndEditModeSwitchesToTheEditor) {
    NodePtr notes = addFile(QStringLiteral("notes.md"), NodeType::doc, "# Title\n\nsaved text\n");
    NodePtr page = addFile(QStringLiteral("page.md"), NodeType::doc, "<html><body>x</body></html>");
    NodePtr action = addFile(QStringLiteral("a.json"), NodeType::action, validAction.toStdString());

    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane.editor()->isVisible());
    EXPECT_EQ(pane.editor()->text(), validAction);
    EXPECT_EQ(pane.language(), QStringLiteral("json"));

    view_->selectNode(notes);
    ASSERT_EQ(view_->codeView(), pane.view());
    EXPECT_TRUE(pane.preview()->isVisible());
    EXPECT_FALSE(pane.editor()->isVisible());
    EXPECT_TRUE(pane.preview()->toPlainText().contains(QStringLiteral("saved text")));
    EXPECT_FALSE(pane.codePicker()->isVisibleTo(pane.view()));

    // Typed in Edit Mode, not saved: the preview shows it, and Edit Mode on again brings back the
    // typed text; nothing is written until a save.
    pane.editModeSwitch()->click();
    EXPECT_TRUE(pane.editor()->isVisible());
    EXPECT_EQ(pane.language(), QStringLiteral("markdown"));
    EXPECT_TRUE(pane.codePicker()->isVisible());
    pane.editor()->setText(QStringLiteral("# Title\n\ntyped text\n"));
    pane.editModeSwitch()->click();
    EXPECT_TRUE(pane.preview()->toPlainText().contains(QStringLiteral("typed text")));
    pane.editModeSwitch()->click();
    EXPECT_EQ(pane.source(), QStringLiteral("# Title\n\ntyped text\n"));
    EXPECT_EQ(pane.editor()->text(), pane.source());
    EXPECT_EQ(test::readFile(path(QStringLiteral("notes.md"))), "# Title\n\nsaved text\n");

    // Edit Mode stays on while the selection moves; a page with a body is highlighted as XML.
    view_->selectNode(page);
    EXPECT_TRUE(pane.editMode());
    EXPECT_EQ(pane.language(), QStringLiteral("xml"));
    EXPECT_EQ(pane.codePicker()->currentText(), QStringLiteral("Xml"));
    // The picker changes only the highlighting.
    pane.codePicker()->setCurrentIndex(pane.codePicker()->findData(QStringLiteral("json")));
    emit pane.codePicker()->activated(pane.codePicker()->currentIndex());
    EXPECT_EQ(pane.editor()->language(), QStringLiteral("json"));
    EXPECT_EQ(pane.source(), QStringLiteral("<html><body>x</body></html>"));
}

// Moving between nodes keeps each file's working text in its document: nothing is written and
// nothing is lost; the tree and the header mark the edited files.
TEST_F(CodeViewTest, MovingToAnotherNodeKeepsTheEditsAndWritesNothing) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::code, "{\"a\": 1}");
    NodePtr b = addFile(QStringLiteral("b.json"), NodeType::code, "{\"b\": 2}");
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    const auto treeText = [&](const NodePtr &node) {
        return view_->treeModel()->data(view_->treeModel()->indexOf(node.get())).toString();
    };
    EXPECT_FALSE(pane.modifiedMark()->isVisible());
    pane.editor()->setText(QStringLiteral("{\"a\": 10}"));
    EXPECT_TRUE(pane.modifiedMark()->isVisible());
    EXPECT_EQ(treeText(a),
              QStringLiteral("a.json") + QString::fromUtf8(ProjectTreeModel::modifiedMark));
    view_->selectNode(b);
    EXPECT_FALSE(pane.modifiedMark()->isVisible());
    pane.editor()->setText(QStringLiteral("{\"b\": 20}"));
    view_->selectNode(project()->nodes().front()); // the project node closes the pane
    pane = select(a);
    EXPECT_EQ(pane.editor()->text(), QStringLiteral("{\"a\": 10}"));
    EXPECT_TRUE(pane.modifiedMark()->isVisible());
    // Undo in the editor never brings back the text of the file shown before.
    pane.editor()->undo();
    EXPECT_EQ(pane.editor()->text(), QStringLiteral("{\"a\": 10}"));
    EXPECT_EQ(test::readFile(path(QStringLiteral("a.json"))), "{\"a\": 1}");
    EXPECT_EQ(test::readFile(path(QStringLiteral("b.json"))), "{\"b\": 2}");
    EXPECT_EQ(project()->codeDocuments().modifiedNames(),
              (QStringList{QStringLiteral("a.json"), QStringLiteral("b.json")}));

    // Run sends the node's own working text, whichever pane showed it last.
    EXPECT_EQ(project()->codeDocuments().textOf(b), QStringLiteral("{\"b\": 20}"));

    // Typing the file's text again leaves nothing to save.
    pane.editor()->setText(QStringLiteral("{\"a\": 1}"));
    EXPECT_FALSE(pane.modifiedMark()->isVisible());
    EXPECT_EQ(treeText(a), QStringLiteral("a.json"));

    // A deleted node took its file along: its edits do not bring the file back, nor are they
    // asked about.
    view_->selectNode(b);
    view_->deleteSelectedNode();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("b.json"))));
    EXPECT_TRUE(project()->codeDocuments().modifiedNames().isEmpty());
}

// A save that fails (the disk is full) says so in the window and keeps the edits in the node's
// document while the user looks elsewhere; the window then asks about them when it closes.
TEST_F(CodeViewTest, AFailedSaveIsShownAndItsEditsAreNotLost) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::code, "{\"a\": 1}");
    NodePtr b = addFile(QStringLiteral("b.json"), NodeType::code, "{\"b\": 2}");
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    const QString edits = QStringLiteral("{\"a\": 10}");
    pane.editor()->setText(edits);
    auto failureBoxes = [&] {
        QList<QMessageBox *> boxes;
        for (QMessageBox *box : window_->findChildren<QMessageBox *>(QStringLiteral("saveFailure")))
            if (box->isVisible())
                boxes << box;
        return boxes;
    };
    {
        test::FailingDisk disk(test::FailingDisk::Step::write);
        pane.saveButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return failureBoxes().size() == 1; }));
        QMessageBox *box = failureBoxes().front();
        EXPECT_TRUE(box->text().contains(QStringLiteral("a.json")));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("No space left on device")));
        box->close();
    }
    view_->selectNode(b);
    EXPECT_EQ(test::readFile(path(QStringLiteral("a.json"))), "{\"a\": 1}");
    EXPECT_EQ(a->json(), QStringLiteral("{\"a\": 1}"));
    // Back on the node, the edits are what the pane shows.
    pane = select(a);
    EXPECT_EQ(pane.source(), edits);
    EXPECT_EQ(pane.editor()->text(), edits);
    EXPECT_TRUE(pane.modifiedMark()->isVisible());

    // Closing while the disk is still full: Save fails, says so, and the window stays.
    {
        test::FailingDisk disk(test::FailingDisk::Step::sync, EIO);
        const auto answer = test::answerNextDialog([&](QWidget *dialog) {
            static_cast<QMessageBox *>(dialog)->button(QMessageBox::Save)->click();
        });
        EXPECT_FALSE(window_->close());
        EXPECT_TRUE(window_->isVisible());
        ASSERT_TRUE(test::waitUntil([&] { return failureBoxes().size() == 1; }));
        EXPECT_TRUE(failureBoxes().front()->informativeText().contains(
            QStringLiteral("Input/output error")));
        failureBoxes().front()->close();
    }
    EXPECT_EQ(project()->codeDocuments().textOf(a), edits);
    // With room on the disk again, Save in the question writes them.
    const auto save = test::answerNextDialog([&](QWidget *dialog) {
        static_cast<QMessageBox *>(dialog)->button(QMessageBox::Save)->click();
    });
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(test::readFile(path(QStringLiteral("a.json"))), edits.toStdString());
}

// Saves say what they did where the user pressed Save: Ctrl+S writes an action that is not JSON
// and the pane names the line and column of its first error; an emptied file is never written,
// and both the toolbar's Save and the closing question's Save say so (the window stays). The
// title marks unsaved file edits as it marks the project document's.
TEST_F(CodeViewTest, SavesSayWhatTheyDid) {
    NodePtr action =
        addFile(QStringLiteral("act.json"), NodeType::action, validAction.toStdString());
    NodePtr notes = addFile(QStringLiteral("notes.json"), NodeType::code, "{\"n\": 1}");
    ASSERT_TRUE(window_->saveTo(path("Test.arproject")));
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(window_->isWindowModified());
    const QString broken = QStringLiteral("{\"tasks\": [\n {\"do\": \"say\" ]}");
    pane.editor()->setText(broken);
    EXPECT_TRUE(window_->isWindowModified());
    window_->activateWindow();
    ASSERT_TRUE(test::windowActive(window_));
    pane.editor()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor()->hasFocus(); }));
    QTest::keyClick(pane.editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_NE(test::readFile(path("act.json")).find("{\"do\": \"say\" ]}"), std::string::npos);
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_TRUE(pane.notice()->isVisible());
    // The "$schema" line went in first: the error is on the third line of what the pane shows.
    EXPECT_TRUE(pane.notice()->text().contains(QStringLiteral("line 3, column 15")))
        << pane.notice()->text().toStdString();

    auto failureBox = [&] {
        for (QMessageBox *box : window_->findChildren<QMessageBox *>(QStringLiteral("saveFailure")))
            if (box->isVisible())
                return box;
        return static_cast<QMessageBox *>(nullptr);
    };
    const QString refusal =
        QStringLiteral("an empty file is not saved; delete the node to remove it");
    view_->selectNode(notes);
    EXPECT_FALSE(pane.notice()->isVisible());
    pane.editor()->setText(QString());
    pane.saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return failureBox() != nullptr; }));
    EXPECT_TRUE(failureBox()->informativeText().contains(refusal));
    failureBox()->close();
    EXPECT_TRUE(window_->isWindowModified());
    const auto answer = test::answerNextDialog([&](QWidget *dialog) {
        static_cast<QMessageBox *>(dialog)->button(QMessageBox::Save)->click();
    });
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return failureBox() != nullptr; }));
    EXPECT_TRUE(failureBox()->informativeText().contains(refusal));
    failureBox()->close();
    EXPECT_EQ(test::readFile(path("notes.json")), "{\"n\": 1}");
    pane.editor()->setText(QStringLiteral("{\"n\": 1}"));
    EXPECT_FALSE(window_->isWindowModified());
}

// A curation's page is no JSON file: Return in its Name field leaves its name alone. A refused
// name is said until the name is edited again.
TEST_F(CodeViewTest, ACurationPageKeepsItsNameAndARefusalGoesWithTheNextEdit) {
    NodePtr page = addFile(QStringLiteral("index.html"), NodeType::curation, "<html></html>");
    test::CodeViewParts pane = select(page);
    ASSERT_TRUE(pane);
    QLineEdit *field = pane.nameField();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page->name(), QStringLiteral("index.html"));
    EXPECT_EQ(test::readFile(path("index.html")), "<html></html>");

    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("a/b.html"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page->name(), QStringLiteral("index.html"));
    EXPECT_TRUE(pane.notice()->isVisible());
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_FALSE(pane.notice()->isVisible());
}

// Saving the project as another file of its own folder reads its files again, which hold what
// was saved: nobody is asked whether another program changed them, and the edits stay.
TEST_F(CodeViewTest, SaveAsIntoTheOwnFolderKeepsUnsavedEditsWithoutAQuestion) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::code, "{\"a\": 1}");
    ASSERT_TRUE(window_->saveTo(path("Test.arproject")));
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    pane.editor()->setText(QStringLiteral("{\"a\": 2}"));
    ASSERT_TRUE(window_->saveTo(path("Copy.arproject")));
    EXPECT_TRUE(window_->findChildren<QMessageBox *>(QStringLiteral("outsideChange")).isEmpty());
    EXPECT_EQ(pane.source(), QStringLiteral("{\"a\": 2}"));
    EXPECT_TRUE(pane.modifiedMark()->isVisible());
    EXPECT_TRUE(window_->isWindowModified());
}

// Ctrl+S in the window saves the project document and every file with unsaved edits; the
// toolbar's Save saves only the file shown.
TEST_F(CodeViewTest, CtrlSSavesTheProjectDocumentAndEveryEditedFile) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::code, "{\"a\": 1}");
    NodePtr b = addFile(QStringLiteral("b.json"), NodeType::code, "{\"b\": 1}");
    NodePtr c = addFile(QStringLiteral("c.json"), NodeType::code, "{\"c\": 1}");
    ASSERT_TRUE(window_->saveTo(path("Test.arproject")));
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    pane.editor()->setText(QStringLiteral("{\"a\": 2}"));
    view_->selectNode(b);
    pane.editor()->setText(QStringLiteral("{\"b\": 2}"));
    pane.saveButton()->click();
    EXPECT_EQ(test::readFile(path("b.json")), "{\"b\": 2}");
    EXPECT_EQ(test::readFile(path("a.json")), "{\"a\": 1}");

    view_->selectNode(c);
    pane.editor()->setText(QStringLiteral("{\"c\": 2}"));
    QTest::keyClicks(pane.commentField(), QStringLiteral("noted"));
    QTest::keyClick(pane.commentField(), Qt::Key_Return);
    ASSERT_TRUE(window_->isModified());
    window_->activateWindow();
    ASSERT_TRUE(test::windowActive(window_));
    pane.editor()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor()->hasFocus(); }));
    QTest::keyClick(pane.editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(test::readFile(path("a.json")), "{\"a\": 2}");
    EXPECT_EQ(test::readFile(path("c.json")), "{\"c\": 2}");
    EXPECT_FALSE(window_->isModified());
    EXPECT_NE(test::readFile(path("Test.arproject")).find("noted"), std::string::npos);
    EXPECT_TRUE(project()->codeDocuments().modifiedNames().isEmpty());
    EXPECT_FALSE(pane.modifiedMark()->isVisible());
    EXPECT_EQ(pane.source(), QStringLiteral("{\"c\": 2}"));
}

// Closing a window with unsaved files asks once, naming them: Save writes everything, Discard
// writes nothing, Cancel keeps the window and the edits.
TEST_F(CodeViewTest, ClosingWithUnsavedFilesAsksOnceNamingThem) {
    const QString document = path("Test.arproject");
    addFile(QStringLiteral("a.json"), NodeType::code, "{\"a\": 1}");
    addFile(QStringLiteral("b.md"), NodeType::doc, "# b");
    ASSERT_TRUE(window_->saveTo(document));
    struct Case {
        QMessageBox::StandardButton answer;
        bool closes;
        std::string a, b; // the files afterwards
    } cases[] = {
        {QMessageBox::Cancel, false, "{\"a\": 1}", "# b"},
        {QMessageBox::Discard, true, "{\"a\": 1}", "# b"},
        {QMessageBox::Save, true, "{\"a\": 2}", "# b, edited"},
    };
    QPointer<DocumentWindow> window = window_;
    for (const Case &c : cases) {
        if (!window)
            window = app_->openDocument(document);
        ASSERT_TRUE(window);
        ContentView *view = window->contentView();
        const NodePtr a = view->project()->rootNode(QStringLiteral("a.json"));
        const NodePtr b = view->project()->rootNode(QStringLiteral("b.md"));
        ASSERT_TRUE(a && b);
        view->selectNode(a);
        test::CodeViewParts(view->codeView()).editor()->setText(QStringLiteral("{\"a\": 2}"));
        view->selectNode(b);
        test::CodeViewParts(view->codeView()).setEditMode(true);
        test::CodeViewParts(view->codeView()).editor()->setText(QStringLiteral("# b, edited"));
        view->selectNode(view->project()->nodes().front());

        int asked = 0;
        QString text, detail;
        const auto answer = test::answerNextDialog([&](QWidget *dialog) {
            auto *box = static_cast<QMessageBox *>(dialog);
            ++asked;
            text = box->text();
            detail = box->informativeText();
            box->button(c.answer)->click();
        });
        EXPECT_EQ(window->close(), c.closes) << c.answer;
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(text.contains(QStringLiteral("Test.arproject"))) << text.toStdString();
        EXPECT_TRUE(detail.contains(QStringLiteral("a.json, b.md"))) << detail.toStdString();
        EXPECT_EQ(test::readFile(path("a.json")), c.a) << c.answer;
        EXPECT_EQ(test::readFile(path("b.md")), c.b) << c.answer;
        if (!c.closes) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(view->project()->codeDocuments().modifiedNames(),
                      (QStringList{QStringLiteral("a.json"), QStringLiteral("b.md")}));
        }
        ASSERT_TRUE(test::waitUntil([&] { return c.closes == window.isNull(); }));
    }
}

// A file that is not UTF-8 is shown read-only, with a line that says so and names the line of
// the first bad byte, and a button that hands it to the external editor.
TEST_F(CodeViewTest, AFileThatIsNotUtf8IsShownReadOnly) {
    const std::string latin1 = "{\"text\": \"ok\",\n \"name\": \"Caf\xE9\"}";
    NodePtr action = addFile(QStringLiteral("latin.json"), NodeType::action, latin1);
    NodePtr fine = addFile(QStringLiteral("fine.json"), NodeType::action, "{}");
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane.editor()->isReadOnly());
    EXPECT_FALSE(pane.formatButton()->isEnabled());
    ASSERT_TRUE(pane.notice()->isVisible());
    EXPECT_TRUE(pane.notice()->text().contains(QStringLiteral("line 2")))
        << pane.notice()->text().toStdString();
    ASSERT_TRUE(pane.noticeButton()->isVisible());
    test::FakeDesktop &desktop = context_.fakeDesktop();
    pane.noticeButton()->click();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_TRUE(desktop.opened[0].toString().endsWith(QStringLiteral("latin.json")));
    pane.saveButton()->click();
    EXPECT_EQ(test::readFile(path("latin.json")), latin1);

    // No editor on the desktop: the window says so and offers the path to copy.
    desktop.openSucceeds = false;
    pane.noticeButton()->click();
    QMessageBox *box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        box = pane.window()->findChild<QMessageBox *>(QStringLiteral("unhandled"));
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->informativeText(), path("latin.json"));
    box->close();

    view_->selectNode(fine);
    EXPECT_FALSE(pane.editor()->isReadOnly());
    EXPECT_FALSE(pane.notice()->isVisible());
    EXPECT_TRUE(pane.formatButton()->isEnabled());
}

TEST_F(CodeViewTest, TheReadmeShowsAtOnceAndIsTheProjectsCurrentCodeView) {
    const NodePtr readme = project()->nodes()[1];
    ASSERT_TRUE(readme->json());
    test::FakeDesktop &desktop = context_.fakeDesktop();
    test::CodeViewParts pane = select(readme);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane.showsPreview());
    EXPECT_EQ(pane.preview()->markdown(), *readme->json());
    EXPECT_EQ(project()->shownNode(), readme);

    // The project window's pencil saves the pane's text, edits included.
    pane.setSource(*readme->json() + QStringLiteral("\nmore\n"));
    view_->externalEditorAction()->trigger();
    EXPECT_EQ(QString::fromStdString(test::readFile(project()->filePath(readme))), pane.source());
    EXPECT_EQ(desktop.opened.size(), 1u);

    // The project node closes the pane; a file opens a new one with Edit Mode off.
    pane.setEditMode(true);
    view_->selectNode(project()->nodes()[0]);
    EXPECT_EQ(view_->codeView(), nullptr);
    EXPECT_EQ(project()->shownNode(), nullptr);
    pane = select(readme);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane.editMode());
    EXPECT_EQ(project()->shownNode(), readme);
}

TEST_F(CodeViewTest, ActionButtonsAreEnabledOnlyForActions) {
    struct Case {
        NodeType type;
        const char *rel;
        bool enabled;
    } cases[] = {
        {NodeType::ext, "e.json", false},
        {NodeType::catalog, "c.json", false},
        {NodeType::action, "a.json", true},
    };
    for (const Case &c : cases) {
        test::CodeViewParts pane = select(addFile(QString::fromLatin1(c.rel), c.type, "{}"));
        ASSERT_TRUE(pane);
        EXPECT_TRUE(pane.formatButton()->isVisible()) << c.rel;
        EXPECT_FALSE(pane.editModeSwitch()->isVisible()) << c.rel;
        for (QToolButton *button :
             {pane.addButton(), pane.formatButton(), pane.docuButton(), pane.item3DButton()})
            EXPECT_EQ(button->isEnabled(), c.enabled) << c.rel << button->text().toStdString();
        EXPECT_TRUE(pane.editButton()->isEnabled());
        EXPECT_TRUE(pane.saveButton()->isEnabled());
    }
    test::CodeViewParts pane = select(project()->nodes()[1]); // the README: the switch instead
    EXPECT_TRUE(pane.editModeSwitch()->isVisible());
    EXPECT_FALSE(pane.formatButton()->isVisible());
    // The theme picker shows only while the preference asks for it.
    EXPECT_FALSE(pane.themePicker()->isVisibleTo(pane.view()));
    settings::setValue(settings::showTheme, true);
    view_->selectNode(project()->nodes()[0]);
    pane = select(project()->nodes()[1]);
    EXPECT_TRUE(pane.themePicker()->isVisibleTo(pane.view()));
    EXPECT_EQ(pane.themePicker()->itemText(1), QStringLiteral("Vs2015"));
}

TEST_F(CodeViewTest, SaveFormatAndDocuWriteWhatTheyShould) {
    const std::string onDisk = "{\"tasks\": []}";
    NodePtr action = addFile(QStringLiteral("a.json"), NodeType::action, onDisk);
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);

    // Format of a text that is no action document: nothing written, the edits stay.
    const QString broken = QStringLiteral("{\"tasks\": [ {\"do\": ");
    pane.editor()->setText(broken);
    pane.formatButton()->click();
    EXPECT_EQ(test::readFile(path("a.json")), onDisk);
    EXPECT_EQ(pane.editor()->text(), broken);
    EXPECT_EQ(pane.source(), broken);

    // Format of a valid one: written in the action form and shown as written.
    pane.editor()->setText(validAction);
    pane.formatButton()->click();
    const QString formatted = QString::fromStdString(test::readFile(path("a.json")));
    EXPECT_NE(formatted, validAction);
    EXPECT_TRUE(formatted.contains(QStringLiteral("\"say\"")));
    EXPECT_EQ(pane.editor()->text(), formatted);

    // Docu... writes the unsaved edits before the documentation window opens.
    const QString edited = formatted + QStringLiteral("\n\n");
    pane.editor()->setText(edited);
    pane.docuButton()->click();
    EXPECT_EQ(test::readFile(path("a.json")), edited.toStdString());
    EXPECT_TRUE(app_->toolWindow(QStringLiteral("documentor")));

    pane.editor()->setText(validAction);
    pane.saveButton()->click();
    EXPECT_EQ(test::readFile(path("a.json")), validAction.toStdString());
    EXPECT_EQ(action->json(), std::optional<QString>(validAction));

    test::FakeDesktop &desktop = context_.fakeDesktop();
    pane.shareButton()->click();
    EXPECT_EQ(desktop.copied, QStringList{pane.source()});
}

TEST_F(CodeViewTest, TheMonitorCheckboxWatchesOnlyOnAChangeOfState) {
    NodePtr action = addFile(QStringLiteral("e.json"), NodeType::ext, "{}");
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane.monitorBox()->isChecked());

    pane.editor()->setText(QStringLiteral("{ }"));
    pane.editButton()->click();
    EXPECT_EQ(test::readFile(path("e.json")), "{ }");
    EXPECT_TRUE(pane.monitorBox()->isChecked());
    EXPECT_TRUE(isMonitored(*project(), action));

    pane.monitorBox()->click();
    EXPECT_FALSE(isMonitored(*project(), action));
    monitor(*project(), action);
    pane.monitorBox()->click(); // ticked while already watched: still one watch
    EXPECT_TRUE(isMonitored(*project(), action));
    pane.monitorBox()->click();
    EXPECT_FALSE(isMonitored(*project(), action));

    // Another node: the box shows whether that file is watched.
    NodePtr other = addFile(QStringLiteral("f.json"), NodeType::ext, "{}");
    monitor(*project(), other);
    view_->selectNode(other);
    EXPECT_TRUE(pane.monitorBox()->isChecked());
    unmonitor(*project(), other);
}

TEST_F(CodeViewTest, TheEditorKeepsTheWindowShortcutsAndFollowsZoom) {
    NodePtr action = addFile(QStringLiteral("a.json"), NodeType::action, "{}");
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);
    window_->activateWindow();
    ASSERT_TRUE(test::windowActive(window_));
    pane.editor()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor()->hasFocus(); }));
    // Ctrl+D would duplicate the line in the editor: the window's shortcut wins.
    QTest::keyClick(pane.editor(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return app_->toolWindow(QStringLiteral("documentor")); }));
    EXPECT_EQ(pane.source(), QStringLiteral("{}"));
    window_->activateWindow();
    ASSERT_TRUE(test::windowActive(window_));
    pane.editor()->setFocus();
    QTest::keyClick(pane.editor(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return app_->toolWindow(QStringLiteral("inspector")); }));

    const double before = pane.fs();
    pane.editor()->zoomIn(2);
    EXPECT_EQ(pane.fs(), before + 2);
    EXPECT_EQ(pane.editor()->fontSize(), before + 2);
    // The size stays with the pane across nodes; the stored size and theme come back the next
    // time the editor comes on screen.
    EXPECT_EQ(pane.editor()->theme(), QStringLiteral("idea"));
    settings::setValue(settings::lightThemeName, QStringLiteral("vs2015"));
    settings::setValue(settings::fontSize, 15.0);
    view_->selectNode(addFolder(QStringLiteral("gltf"), NodeType::models));
    EXPECT_EQ(pane.fs(), before + 2);
    view_->selectNode(action);
    EXPECT_EQ(pane.fs(), 15.0);
    EXPECT_EQ(pane.editor()->fontSize(), 15.0);
    EXPECT_EQ(pane.editor()->theme(), QStringLiteral("vs2015"));
    // The settings window offers exactly the themes the editor has.
    EXPECT_EQ(CodeEditor::themeNames(), editorPreferences::themeNames());
}

// Another program writes a file: the pane follows while the file has no unsaved edits; with
// edits, the window asks which to keep instead of replacing either.
TEST_F(CodeViewTest, AnOutsideWriteRefreshesThePaneOrAsksWhichTextToKeep) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::ext, "{\"a\": 1}");
    NodePtr b = addFile(QStringLiteral("b.json"), NodeType::ext, "{\"b\": 1}");
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    const auto writeOutside = [&](const std::string &text) {
        test::writeFile(path("a.json"), text);
        reloadChangedNode(*project(), QUrl::fromLocalFile(path("a.json")));
    };
    writeOutside("{\"a\": 2}");
    EXPECT_EQ(pane.source(), QStringLiteral("{\"a\": 2}"));
    EXPECT_EQ(pane.editor()->text(), pane.source());

    const QString typed = QStringLiteral("{\"a\": \"typed\"}");
    const auto question = [&] {
        for (auto *box : window_->findChildren<QMessageBox *>(QStringLiteral("outsideChange")))
            if (box->isVisible())
                return box;
        return static_cast<QMessageBox *>(nullptr);
    };
    // Each case is another program's text: writing what the file holds already is no change.
    struct Case {
        const char *answer;
        std::string outside;
        QString shown; // the pane's text after the answer
        bool modified;
    } cases[] = {{"take", "{\"a\": 3}", QStringLiteral("{\"a\": 3}"), false},
                 {"keep", "{\"a\": 5}", typed, true}};
    for (const Case &c : cases) {
        pane.editor()->setText(typed);
        writeOutside(c.outside);
        ASSERT_TRUE(test::waitUntil([&] { return question() != nullptr; })) << c.answer;
        EXPECT_TRUE(question()->text().contains(QStringLiteral("a.json")));
        EXPECT_EQ(pane.source(), typed) << "nothing is replaced before the answer";
        question()->findChild<QPushButton *>(QString::fromLatin1(c.answer))->click();
        ASSERT_TRUE(test::waitUntil([&] { return question() == nullptr; }));
        EXPECT_EQ(pane.source(), c.shown) << c.answer;
        EXPECT_EQ(pane.editor()->text(), c.shown) << c.answer;
        EXPECT_EQ(pane.modifiedMark()->isVisible(), c.modified) << c.answer;
        EXPECT_EQ(test::readFile(path("a.json")), c.outside);
    }
    // Kept edits are saved over the other program's text.
    pane.saveButton()->click();
    EXPECT_EQ(test::readFile(path("a.json")), typed.toStdString());

    // The same pane now shows b: a change of a is no business of it.
    view_->selectNode(b);
    test::SaidLines said;
    writeOutside("{\"a\": 4}");
    EXPECT_TRUE(said.contains("Oooops"));
    EXPECT_EQ(pane.source(), QStringLiteral("{\"b\": 1}"));
}

TEST_F(CodeViewTest, TheCommentIsStoredWithTheProjectDocument) {
    NodePtr a = addFile(QStringLiteral("a.json"), NodeType::ext, "{}");
    ASSERT_TRUE(window_->saveTo(path("Test.arproject")));
    ASSERT_FALSE(window_->isModified());
    test::CodeViewParts pane = select(a);
    ASSERT_TRUE(pane);
    QTest::keyClicks(pane.commentField(), QStringLiteral("greets"));
    QTest::keyClick(pane.commentField(), Qt::Key_Return);
    EXPECT_EQ(a->comment(), QStringLiteral("greets"));
    EXPECT_TRUE(window_->isModified());
}

TEST(MarkdownPreview, RendersGithubMarkdownAndOpensOnlyWebLinks) {
    const QString html = markdown::toHtml(
        QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ https://example.org\n"));
    EXPECT_TRUE(html.contains(QStringLiteral("<table>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<del>gone</del>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org\">")));

    test::FakeDesktop desktop;
    MarkdownView view(desktop);
    emit view.anchorClicked(QUrl(QStringLiteral("file:///bin/sh")));
    emit view.anchorClicked(QUrl(QStringLiteral("run.sh")));
    EXPECT_TRUE(desktop.opened.empty());
    emit view.anchorClicked(QUrl(QStringLiteral("https://example.org/page")));
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("https://example.org/page")));
}

TEST_F(CodeViewTest, TheSampleSheetInsertsIntoTheShownActionAndRefreshesIt) {
    NodePtr action =
        addFile(QStringLiteral("a.json"), NodeType::action, R"({"items" : [], "tasks" : []})");
    test::CodeViewParts pane = select(action);
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane.addButton()->toolTip(), QStringLiteral("Open Code Samples"));

    // Typed text reaches the file before the sheet inserts into it. While it cannot be written,
    // the failure is shown and no sheet opens: the edits stay in the pane.
    const QString typed =
        QStringLiteral(R"({"items" : [], "tasks" : [{"do" : "say", "text" : "typed"}]})");
    pane.editor()->setText(typed);
    {
        test::FailingDisk disk(test::FailingDisk::Step::write);
        pane.addButton()->click();
        QMessageBox *failure = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            failure = window_->findChild<QMessageBox *>(QStringLiteral("saveFailure"));
            return failure && failure->isVisible();
        }));
        EXPECT_FALSE(pane.sampleSheet());
        EXPECT_EQ(pane.source(), typed);
        failure->close();
    }
    pane.addButton()->click();
    SamplesView *sheet = pane.sampleSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(test::waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_NE(test::readFile(path("a.json")).find("typed"), std::string::npos);
    EXPECT_TRUE(sheet->isModal());

    // Nothing chosen, even once the category list has the focus (which makes a row current):
    // the two hints and no buttons.
    sheet->activateWindow();
    sheet->categoryList()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return sheet->categoryList()->hasFocus(); }));
    ASSERT_TRUE(sheet->categoryList()->currentItem());
    EXPECT_EQ(sheet->contentColumn()->currentIndex(), 0);
    EXPECT_EQ(sheet->detailColumn()->currentIndex(), 0);
    EXPECT_FALSE(sheet->addButton()->isVisible());

    const QList<QListWidgetItem *> marker =
        sheet->categoryList()->findItems(QStringLiteral("Marker"), Qt::MatchExactly);
    ASSERT_EQ(marker.size(), 1);
    sheet->categoryList()->setCurrentItem(marker[0]);
    EXPECT_EQ(sheet->contentColumn()->currentIndex(), 1);
    EXPECT_EQ(sheet->categoryHeading()->text(), QStringLiteral("Marker"));
    const QAbstractItemModel *samples = sheet->sampleList()->model();
    const QModelIndexList checklist =
        samples->match(samples->index(0, 0), Qt::DisplayRole, QStringLiteral("Task Checklist"), -1,
                       Qt::MatchExactly);
    ASSERT_EQ(checklist.size(), 1);
    sheet->sampleList()->setCurrentIndex(checklist[0]);
    EXPECT_EQ(sheet->detailColumn()->currentIndex(), 1);
    EXPECT_EQ(sheet->nameLabel()->text(), QStringLiteral("Task Checklist"));
    EXPECT_EQ(sheet->snippetHeading()->text(), QStringLiteral("Action Snippet"));
    EXPECT_TRUE(sheet->snippetEditor()->text().contains(QStringLiteral("check.valve")));
    EXPECT_TRUE(sheet->snippetEditor()->isReadOnly());
    EXPECT_EQ(sheet->snippetEditor()->theme(), QLatin1String(SamplesView::snippetTheme));
    EXPECT_TRUE(sheet->addButton()->isVisible());
    // A key-value sample is not JSON: it is shown plain, not as a JSON error.
    const struct {
        const char *sample;
        QString language;
    } snippets[] = {{"Marker Attributes", CodeEditor::plainText()},
                    {"Task Checklist", QStringLiteral("json")}};
    for (const auto &c : snippets) {
        const QModelIndexList row =
            samples->match(samples->index(0, 0), Qt::DisplayRole, QString::fromLatin1(c.sample), -1,
                           Qt::MatchExactly);
        ASSERT_EQ(row.size(), 1) << c.sample;
        sheet->sampleList()->setCurrentIndex(row[0]);
        EXPECT_TRUE(test::waitUntil([&] {
            return sheet->snippetEditor()->language() == c.language;
        })) << c.sample
            << " is shown as " << sheet->snippetEditor()->language().toStdString();
        EXPECT_EQ(sheet->snippetEditor()->lexer() == nullptr, c.language == CodeEditor::plainText())
            << c.sample;
    }

    // Another category keeps the detail; Add inserts and the code view shows it at once.
    sheet->categoryList()->setCurrentItem(
        sheet->categoryList()->findItems(QStringLiteral("Gauge"), Qt::MatchExactly)[0]);
    EXPECT_EQ(sheet->nameLabel()->text(), QStringLiteral("Task Checklist"));
    sheet->addButton()->click();
    EXPECT_TRUE(pane.source().contains(QStringLiteral("check.valve")));
    EXPECT_TRUE(pane.source().contains(QStringLiteral("typed")));
    EXPECT_EQ(pane.source().toStdString(), test::readFile(path("a.json")));
    EXPECT_TRUE(sheet->isVisible());

    sheet->addAndCloseButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !pane.sampleSheet(); }));
    const ARAction saved = ARAction::decode(test::readFile(path("a.json")));
    EXPECT_EQ(saved.items->size(), 4u); // the checklist's two items, twice
    EXPECT_EQ(pane.source().toStdString(), test::readFile(path("a.json")));

    // Every opening starts with nothing chosen; Cancel closes without a change.
    pane.addButton()->click();
    sheet = pane.sampleSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->detailColumn()->currentIndex(), 0);
    sheet->categoryList()->setCurrentItem(
        sheet->categoryList()->findItems(QStringLiteral("Marker"), Qt::MatchExactly)[0]);
    sheet->sampleList()->setCurrentIndex(sheet->sampleList()->model()->index(0, 0));
    sheet->cancelButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !pane.sampleSheet(); }));
    EXPECT_EQ(ARAction::decode(test::readFile(path("a.json"))).items->size(), 4u);
}

// At the window's first size (800 x 650) the toolbar fits the pane: Save is wholly in sight, with
// the widest rows the pane can show, and so is every control of an action's row.
TEST_F(CodeViewTest, TheToolbarFitsThePaneAtTheWindowsFirstSize) {
    ASSERT_EQ(window_->size(), QSize(800, 650));
    settings::setValue(settings::showTheme, true);
    NodePtr action = addFile(QStringLiteral("a.json"), NodeType::action, validAction.toStdString());
    const auto inSight = [](QWidget *control) {
        return control->visibleRegion().boundingRect() == control->rect();
    };
    struct Case {
        const char *what;
        NodePtr node;
        bool editMode;
        bool everyControl; // in sight, not only Save
    } cases[] = {{"an action", action, false, true},
                 {"the README in Edit Mode", project()->nodes()[1], true, false}};
    for (const Case &c : cases) {
        test::CodeViewParts pane = select(c.node);
        ASSERT_TRUE(pane);
        pane.setEditMode(c.editMode);
        // The controls of the row that are shown and not wholly in sight, by their tool tips.
        const auto outOfSight = [&] {
            QStringList names;
            if (!inSight(pane.saveButton()))
                names << pane.saveButton()->toolTip();
            if (!c.everyControl)
                return names;
            QList<QWidget *> controls;
            for (QToolButton *button : pane.toolbarRow()->findChildren<QToolButton *>())
                controls << button;
            for (QComboBox *picker : pane.toolbarRow()->findChildren<QComboBox *>())
                controls << picker;
            for (QWidget *control : controls)
                if (control->isVisibleTo(pane.view()) && !inSight(control))
                    names << control->toolTip() + control->objectName();
            return names;
        };
        EXPECT_TRUE(test::waitUntil([&] { return outOfSight().isEmpty(); }))
            << c.what << ": out of sight: " << outOfSight().join(u", ").toStdString();
    }
}
