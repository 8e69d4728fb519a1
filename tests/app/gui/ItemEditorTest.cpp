// The item editor window as a user meets it: opened on an action of a fixture project, an item
// chosen from the list, the outline browsed, the item's picture saved for the documentation, help
// asked for; and what the window shows when the picture cannot be drawn.
#include "app/ItemEditor.h"
#include "app/ToolWindow.h"
#include "app/VavoziriApp.h"
#include "app/ui/NodeOutlineView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/render/SceneView.h"
#include "platform/settings/Settings.h"
#include "scene/NodeOutlineModel.h"
#include "support/ProjectFolder.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;

namespace {

void clickRow(QAbstractItemView *view, const QModelIndex &index) {
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Pressed on its toolbar button, as a user does.
void trigger(QWidget *editor, QAction *action) {
    auto *toolbar = editor->findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);
    QTest::mouseClick(toolbar->widgetForAction(action), Qt::LeftButton);
}

class ItemEditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store_.isValid());
        folder_.project->ensureDefaultNodes();
        action_ = ProjectNode::create(QStringLiteral("tour.json"), NodeType::action);
        action_->setRelPath(QStringLiteral("actions/tour.json"));
        action_->setJson(QString::fromStdString(
            test::readFile(test::fixture(QStringLiteral("app/items/tour.json")))));
        folder_.project->appendNode(action_);
        context_.selection.set(folder_.project, action_);
        app_ = std::make_unique<VavoziriApp>(context_);
    }
    void TearDown() override {
        app_.reset();
        test::processPendingEvents();
    }

    ItemEditor *openEditor() {
        ToolWindow *window = app_->openWindow(QStringLiteral("editor"));
        EXPECT_TRUE(test::windowActive(window));
        return qobject_cast<ItemEditor *>(window->content());
    }

    test::SettingsStore store_;
    test::ProjectFolder folder_;
    NodePtr action_;
    test::TestAppContext context_;
    std::unique_ptr<VavoziriApp> app_;
};

TEST_F(ItemEditorWindow, ChooseAnItemBrowseItsNodesAndSaveItsPicture) {
    ItemEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Activation listed the items; a moment later the first one is chosen and shown.
    EXPECT_EQ(editor->itemList()->model()->rowCount(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return editor->header()->text() == "lamp"; }));
    EXPECT_TRUE(editor->outlineGroup()->isVisible());
    EXPECT_EQ(editor->itemList()->currentIndex().row(), 0);
    EXPECT_EQ(editor->logPane()->toPlainText(), "Hi");

    // The user picks the route; the preview draws it.
    int frames = 0;
    QObject::connect(editor->sceneView(), &sg::SceneView::frameDrawn, [&] { ++frames; });
    clickRow(editor->itemList(), editor->itemList()->model()->index(1, 0));
    EXPECT_EQ(editor->header()->text(), "hallway");
    ASSERT_TRUE(test::waitUntil([&] { return frames > 0; }));
    NodeOutlineModel *outline = editor->outlineModel();
    ASSERT_EQ(outline->rowCount(), 1);
    const QModelIndex top = outline->index(0, 0);
    EXPECT_EQ(outline->data(top).toString(), "Item.Route.Distance:hallway");

    // Opening the item's row lists its nodes; a click describes one in the log pane.
    editor->outline()->expand(top);
    ASSERT_TRUE(test::waitUntil([&] { return outline->rowCount(top) > 0; }));
    clickRow(editor->outline(), top);
    EXPECT_TRUE(editor->logPane()->toPlainText().startsWith(
        "Child Nodes: " + QString::number(outline->rowCount(top))));
    {
        test::SaidLines said;
        QTest::mouseDClick(editor->outline()->viewport(), Qt::LeftButton, {},
                           editor->outline()->visualRect(top).center());
        EXPECT_TRUE(said.contains("double tap"));
    }

    // Save: the picture lands in docs/images under the item's id, drawn and not blank.
    trigger(editor, editor->saveAction());
    EXPECT_EQ(editor->status()->text(), "Saved docs/images/hallway.png");
    EXPECT_TRUE(editor->status()->isVisible());
    const QImage picture(folder_.path("docs/images/hallway.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(128, 128));
    // Far more than the background: the grid, and the route in its own colour.
    QSet<QRgb> colours;
    int orange = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            colours.insert(c.rgb());
            orange += c.red() > 180 && c.green() > 80 && c.green() < 190 && c.blue() < 90;
        }
    // The grid's shades and the route's (17 when this was written; the route's picking rod, hit
    // but not drawn, no longer tints what lies behind it by a level or two).
    EXPECT_GT(colours.size(), 12);
    EXPECT_GT(orange, 10);
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 255);

    // Another item: the earlier result no longer stands beside it.
    clickRow(editor->itemList(), editor->itemList()->model()->index(2, 0));
    EXPECT_EQ(editor->header()->text(), "sign");
    EXPECT_FALSE(editor->status()->isVisible());

    // Help opens the page under the documentation site.
    settings::setValue(settings::documentationSite, "https://docs.example.org");
    trigger(editor, editor->helpAction());
    const auto &opened = context_.fakeDesktop().opened;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(),
              "https://docs.example.org/ar/docu/index.html#event-based-behavior");
}

TEST_F(ItemEditorWindow, ActivationReloadsTheListAndKeepsTheChoiceForTheSameAction) {
    ItemEditor *editor = openEditor();
    ASSERT_TRUE(test::waitUntil([&] { return editor->header()->text() == "lamp"; }));
    clickRow(editor->itemList(), editor->itemList()->model()->index(2, 0));
    ASSERT_EQ(editor->header()->text(), "sign");

    // The action gains an item while another window is in front.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::windowActive(&other));
    QString text = *action_->json();
    text.replace(R"("items" : [)",
                 R"("items" : [ {"id" : "new", "type" : "Spot", "subtype" : "Info"},)");
    action_->setJson(text);
    QWidget *window = editor->window();
    window->activateWindow();
    ASSERT_TRUE(test::windowActive(window));
    EXPECT_EQ(editor->itemList()->model()->rowCount(), 4);
    // The same action: "sign" stays chosen (in its new row), nothing else is chosen later. A
    // mark set after the load with the same delay comes due after the load's own choice.
    bool due = false;
    onMainAfter(ItemEditorController::firstItemDelay, nullptr, [&] { due = true; });
    ASSERT_TRUE(test::waitUntil([&] { return due; }));
    EXPECT_EQ(editor->header()->text(), "sign");
    EXPECT_EQ(editor->itemList()->currentIndex().row(), 3);
}

TEST_F(ItemEditorWindow, APictureThatCannotBeDrawnIsNotSavedAndTheWindowSaysSo) {
    ItemEditorMemory memory;
    ItemEditorController::Environment environment;
    environment.selectedNode = [this] { return context_.selection.node(); };
    environment.selectedProject = context_.selection.projectProvider();
    environment.renderer = [](const sg::Scene &, const sg::NodePtr &, QSize, int) {
        return QImage();
    };
    ItemEditor editor(memory, environment, context_.desktop());
    editor.resize(480, 600);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(test::windowActive(&editor));
    ASSERT_TRUE(test::waitUntil([&] { return editor.header()->text() == "lamp"; }));
    editor.saveImgToDocu();
    EXPECT_EQ(editor.status()->text(),
              "The picture was not saved: The picture could not be drawn.");
    EXPECT_TRUE(editor.status()->isVisible());
    EXPECT_FALSE(folder_.exists("docs/images"));
}

TEST_F(ItemEditorWindow, TheBackgroundFollowsTheAppearance) {
    ItemEditor *editor = openEditor();
    ASSERT_TRUE(test::waitUntil([&] { return editor->header()->text() == "lamp"; }));
    const QPalette light = QApplication::palette();
    const struct {
        QColor window;
        double grey;
    } cases[] = {{QColor(30, 30, 30), 0.25}, {QColor(240, 240, 240), 0.5}};
    for (const auto &c : cases) {
        QPalette palette = light;
        palette.setColor(QPalette::Window, c.window);
        QApplication::setPalette(palette);
        ASSERT_TRUE(test::waitUntil([&] {
            return std::abs(editor->controller().scene()->background.redF() - c.grey) < 0.003;
        })) << c.grey;
    }
    QApplication::setPalette(light);
}

} // namespace
