// The snapshot inspector window against a simulated device on loopback: a snapshot with its
// screenshot, scene, space map and user data, and a depth snapshot with its screenshot, each shown
// in its panes; the depth readout, search, conditions, the outline and deleting.
#include "DeviceSimulator.h"
#include "app/SnapshotsView.h"
#include "app/ToolWindow.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/ImagePane.h"
#include "app/ui/NodeOutlineView.h"
#include "peerlink/AppSnapshot.h"
#include "platform/render/SceneView.h"
#include "platform/settings/Settings.h"
#include "scene/NodeOutlineModel.h"
#include "support/SettingsStore.h"
#include "support/TestAppContext.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vv;
using namespace std::chrono_literals;
using Layer = InspectorScene::Layer;

namespace {

class InspectorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store_.isValid());
        devsim::Options o;
        o.name = QStringLiteral("Phone");
        device_ = std::make_unique<devsim::DeviceSimulator>(o);
        ASSERT_TRUE(device_->start());
        settings::setValue(settings::acceptedPeers, QStringList{device_->identity()});
        settings::setValue(settings::peerUnicastTargets,
                           QStringLiteral("127.0.0.1:%1").arg(device_->beaconPort()));
        view_ = std::make_unique<SnapshotsView>(context_);
        view_->resize(1200, 900);
        view_->show();
        ASSERT_TRUE(test::windowExposed(view_.get()));
    }
    void TearDown() override {
        view_.reset();
        device_.reset();
        test::processPendingEvents();
    }

    void connect() {
        context_.link.start();
        // Involved and with its session open: commands reach it from now on.
        ASSERT_TRUE(test::waitUntil([this] {
            return context_.link.isConnected() &&
                   context_.link.session()->isConnected(device_->peerId()) &&
                   !device_->connectedPeers().empty();
        }));
    }

    // Clicks the middle of a list row.
    void clickRow(int row) {
        QAbstractItemView *list = view_->snapshotList();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    int rows() const { return view_->snapshotList()->model()->rowCount(); }

    bool visible(QWidget *w) const { return w->isVisibleTo(view_.get()); }

    test::SettingsStore store_;
    test::TestAppContext context_;
    std::unique_ptr<devsim::DeviceSimulator> device_;
    std::unique_ptr<SnapshotsView> view_;
};

} // namespace

TEST_F(InspectorWindow, EmptyListShowsNothingAndOnlyDeleteElementIsDisabled) {
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(visible(view_->emptyDetail()));
    EXPECT_FALSE(view_->deleteButton()->isEnabled());
    for (QToolButton *b : {view_->snapButton(), view_->depthButton(), view_->deleteAllButton()})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(visible(view_->outlineSection()));
    EXPECT_FALSE(visible(view_->jumpButton()));
    // Without a device the buttons send nothing.
    test::SaidLines said;
    QTest::mouseClick(view_->snapButton(), Qt::LeftButton);
    QTest::mouseClick(view_->depthButton(), Qt::LeftButton);
    EXPECT_FALSE(said.containsText("encodeAndSend"));

    view_->helpAction()->trigger();
    ASSERT_EQ(context_.fakeDesktop().opened.size(), 1u);
    EXPECT_TRUE(context_.fakeDesktop().opened.front().toString().endsWith(
        QStringLiteral("/ar/docu/index.html")));
}

TEST_F(InspectorWindow, ShowsEachPaneOfWhatTheDeviceSent) {
    connect();
    QTest::mouseClick(view_->snapButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &list = context_.snapshots.list();
        return list.size() == 1 && list[0]->screen() && list[0]->scene() && list[0]->map() &&
               list[0]->user;
    }));
    QTest::mouseClick(view_->depthButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &list = context_.snapshots.list();
        return list.size() == 2 && list[1]->depth() && list[1]->screen();
    }));
    EXPECT_EQ(rows(), 2);
    // A new snapshot does not take the selection.
    EXPECT_TRUE(visible(view_->emptyDetail()));

    // The snapshot with a scene: JSON, switches, conditions, log, 3D view and screenshot; its
    // scene in the outline.
    clickRow(0);
    const auto app = context_.snapshots.list()[0];
    ASSERT_EQ(view_->inspector().selectedShot(), app);
    EXPECT_EQ(view_->jsonPane()->text(), QString::fromStdString(app->json()));
    // No longer the newest, it rested until selected: its parts are made again.
    ASSERT_TRUE(test::waitUntil([&] {
        return app->screen() && app->scene() && app->mapNodes() && visible(view_->sceneView());
    }));
    EXPECT_TRUE(visible(view_->imageRow()));
    EXPECT_TRUE(visible(view_->sceneColumn()));
    EXPECT_TRUE(visible(view_->sceneView()));
    EXPECT_FALSE(visible(view_->depthImage()));
    EXPECT_TRUE(visible(view_->screenshot()));
    EXPECT_EQ(view_->screenshot()->image().size(), QSize(64, 128));
    EXPECT_EQ(view_->sceneView()->scene()->rootNode, app->scene());
    EXPECT_EQ(app->scene()->childNode(QStringLiteral("\U0001F4CD Auxiliary"), false)->parent(),
              app->scene());
    ASSERT_TRUE(visible(view_->outlineSection()));
    NodeOutlineModel *outline = view_->outline()->outlineModel();
    ASSERT_EQ(outline->rowCount(), 1);
    EXPECT_EQ(outline->data(outline->index(0, 0)).toString(), QStringLiteral("\U0001F3E0 Scene"));
    EXPECT_TRUE(test::waitUntil([&] { return view_->sceneView()->isValid(); }));

    // The planes of the map show with their switch; the floor carries the grid.
    view_->layerSwitch(Layer::planes)->click();
    const auto planes = view_->inspector().scene().planesNode();
    EXPECT_EQ(planes->parent(), view_->inspector().scene().capturedNode());
    ASSERT_EQ(planes->children().size(), 1u);
    EXPECT_EQ(planes->children().front()->name(),
              QStringLiteral("\u2B1B\uFE0F floor, horizontal plane"));
    view_->layerSwitch(Layer::points)->click();
    EXPECT_EQ(view_->inspector().scene().pointsNode()->children().size(), 1u);
    EXPECT_NEAR(view_->inspector().scene().gridNode()->position().y, -1.4, 1e-6);

    // The outline's open rows follow the switches.
    auto rowNames = [&](const QModelIndex &parent) {
        QStringList names;
        for (int i = 0; i < outline->rowCount(parent); ++i)
            names << outline->data(outline->index(i, 0, parent)).toString();
        return names;
    };
    const QModelIndex top = outline->index(0, 0);
    view_->outline()->expand(top);
    const int capturedRow = int(rowNames(top).indexOf(QStringLiteral("\U0001F4D0 Captured")));
    ASSERT_GE(capturedRow, 0) << rowNames(top).join(", ").toStdString();
    const QModelIndex captured = outline->index(capturedRow, 0, top);
    view_->outline()->expand(captured);
    const QString planesRow = QStringLiteral("\u2B1B\uFE0F Planes");
    EXPECT_EQ(rowNames(captured),
              QStringList({planesRow, QStringLiteral("\u22F0 Feature points")}));
    view_->layerSwitch(Layer::planes)->click();
    EXPECT_EQ(rowNames(captured), QStringList({QStringLiteral("\u22F0 Feature points")}));
    view_->layerSwitch(Layer::planes)->click();
    EXPECT_TRUE(rowNames(captured).contains(planesRow));

    // A condition against the snapshot's context.
    QTest::keyClicks(view_->expressionField(), "session.state == 'normal'");
    EXPECT_TRUE(view_->evaluateButton()->isEnabled());
    QTest::keyClick(view_->expressionField(), Qt::Key_Return);
    EXPECT_EQ(view_->logPane()->toPlainText(), QStringLiteral("true"));

    // Search selects in the editor's own positions, after the "ü" of the city too.
    QTest::keyClicks(view_->searchField(), "worldMapping");
    EXPECT_EQ(view_->jsonPane()->selectedText(), QStringLiteral("worldMapping"));
    // The context has walls: the jump menu selects the first occurrence of a key.
    ASSERT_TRUE(test::waitUntil([&] { return visible(view_->jumpButton()); }));
    QMenu *jump = view_->jumpButton()->menu();
    const auto keys = jump->actions();
    ASSERT_EQ(keys.size(), 11);
    for (QAction *key : keys)
        if (key->text() == QStringLiteral("walls"))
            key->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return view_->jsonPane()->selectedText() == "walls"; }));

    // The phone stands at the viewer's pose: the user data carries a view matrix.
    const auto device = view_->inspector().scene().deviceNode();
    ASSERT_EQ(device->children().size(), 1u);
    EXPECT_NE(device->childNode(QStringLiteral("Phone"), true), nullptr);
    EXPECT_EQ(device->transform(), app->scene()->children().front()->worldTransform());

    // An outline click describes the node in the log pane.
    const QModelIndex root = outline->index(0, 0);
    QTest::mouseClick(view_->outline()->viewport(), Qt::LeftButton, {},
                      view_->outline()->visualRect(root).center());
    EXPECT_TRUE(test::waitUntil([&] { return view_->logPane()->toPlainText() != "true"; }));
    // A double click is only said: the row stays open.
    {
        test::SaidLines said;
        QTest::mouseDClick(view_->outline()->viewport(), Qt::LeftButton, {},
                           view_->outline()->visualRect(root).center());
        EXPECT_TRUE(said.contains("double tap"));
        EXPECT_TRUE(view_->outline()->isExpanded(root));
    }

    // The depth snapshot: JSON, the depth image with its readout, and the screenshot.
    clickRow(1);
    EXPECT_TRUE(visible(view_->depthImage()));
    EXPECT_TRUE(visible(view_->depthColumn()));
    EXPECT_FALSE(visible(view_->sceneColumn()));
    EXPECT_FALSE(visible(view_->outlineSection()));
    EXPECT_EQ(view_->jsonPane()->text(), QStringLiteral("Depth Map"));
    EXPECT_TRUE(test::waitUntil([&] { return !visible(view_->jumpButton()); }));
    EXPECT_EQ(view_->depthImage()->image().size(), QSize(32, 24));
    // The simulated depth image grows from 0 at the left to 255 at the right.
    ASSERT_TRUE(test::waitUntil([&] { return !view_->depthImage()->imageRect().isEmpty(); }));
    const QRectF drawn = view_->depthImage()->imageRect();
    QTest::mouseClick(view_->depthImage(), Qt::LeftButton, {},
                      (drawn.topLeft() + QPointF(1, 1)).toPoint());
    EXPECT_EQ(view_->distanceField()->text(), QStringLiteral("0.0 m"));
    QTest::mouseClick(view_->depthImage(), Qt::LeftButton, {},
                      (drawn.topRight() + QPointF(-1, 1)).toPoint());
    EXPECT_EQ(view_->distanceField()->text(), QStringLiteral("> 5 m"));
    // A click outside the picture's pixels reads no depth.
    QTest::mouseClick(view_->depthImage(), Qt::LeftButton, {},
                      (drawn.bottomLeft() + QPointF(1, 5)).toPoint());
    if (view_->depthImage()->height() > drawn.height() + 6) {
        EXPECT_EQ(view_->distanceField()->text(), QStringLiteral("-1.0 m"));
    }

    // Deleting the shown snapshot keeps it in the detail until another row is selected.
    const auto shown = view_->inspector().selectedShot();
    ASSERT_TRUE(view_->deleteButton()->isEnabled());
    QTest::mouseClick(view_->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(visible(view_->emptyDetail()));
    EXPECT_FALSE(view_->deleteButton()->isEnabled());
    QTest::mouseClick(view_->deleteAllButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(visible(view_->emptyDetail()));
    EXPECT_EQ(view_->inspector().selectedShot(), shown);
    EXPECT_EQ(view_->jsonPane()->text(), QString::fromStdString(shown->json()));
}

// What the window needs at least, once its layouts took in what changed.
static QSize leastSize(QWidget *window) {
    // Each round lays out one level more: a pane's new minimum reaches the window a few levels up.
    for (int level = 0; level < 16; ++level)
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    test::processPendingEvents();
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

// The window opens at its size in the top trailing corner and keeps both whatever the selected
// snapshot shows; the text takes the larger share of the height, the repeat button stays where it
// is when the jump menu comes and goes, and text that is not JSON is shown without highlighting.
TEST_F(InspectorWindow, TheWindowKeepsItsSizePlaceAndLayout) {
    ToolWindow window(*ToolWindow::scene(QStringLiteral("inspector")), view_.release());
    auto *view = static_cast<SnapshotsView *>(window.content());
    view_.reset(); // the window owns it now
    window.show();
    ASSERT_TRUE(test::windowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    const QRect opened = window.frameGeometry();
    EXPECT_EQ(window.size(), QSize(520, 800));
    EXPECT_EQ(opened.topLeft(), QPoint(area.right() + 1 - 520, area.top()));

    connect();
    QTest::mouseClick(view->snapButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &list = context_.snapshots.list();
        return list.size() == 1 && list[0]->screen() && list[0]->scene();
    })) << "waited for a snapshot with its scene";
    QTest::mouseClick(view->depthButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &list = context_.snapshots.list();
        return list.size() == 2 && list[1]->depth() && list[1]->screen();
    })) << "waited for a depth snapshot with its screenshot";

    auto *toolbar = view->findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);
    QWidget *repeat = toolbar->widgetForAction(view->repeatAction());
    ASSERT_NE(repeat, nullptr);
    QList<QRect> repeatPlaces;
    auto *json = view->jsonPane();
    for (int row : {1, 0, 1}) {
        SCOPED_TRACE(row == 0 ? "the snapshot with its scene" : "the depth snapshot");
        QAbstractItemView *list = view->snapshotList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        ASSERT_EQ(view->inspector().selectedShot(), context_.snapshots.list()[row]);
        ASSERT_TRUE(test::waitUntil([&] { return view->jumpButton()->isVisible() == (row == 0); }))
            << "waited for the jump menu to " << (row == 0 ? "show" : "hide");
        // The snapshot with its scene rests while the other one is shown: its parts come back.
        ASSERT_TRUE(test::waitUntil([&] {
            return view->imageRow()->isVisible() && view->sceneColumn()->isVisible() == (row == 0);
        })) << "waited for the pictures"
            << (row == 0 ? " and the scene" : "");
        const QSize least = leastSize(&window);
        EXPECT_EQ(window.frameGeometry(), opened);
        EXPECT_LE(least.width(), 520);
        EXPECT_LE(least.height(), 800);
        EXPECT_GT(json->height(), view->imageRow()->height());
        // Nothing in the row is cut: each column has at least the width its controls need.
        for (QWidget *column : {view->sceneColumn(), view->depthColumn()}) {
            if (column->isVisible()) {
                EXPECT_GE(column->width(), column->minimumSizeHint().width());
            }
        }
        repeatPlaces.append(QRect(repeat->mapTo(&window, QPoint(0, 0)), repeat->size()));

        const bool isJson = row == 0;
        EXPECT_EQ(json->language(), isJson ? QStringLiteral("json") : CodeEditor::plainText());
        EXPECT_EQ(json->lexer() != nullptr, isJson);
        if (!isJson) {
            // "Depth Map": no character in a style of its own, such as the lexer's error.
            long styled = 0;
            while (styled < json->length() &&
                   json->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, styled) == 0)
                ++styled;
            EXPECT_EQ(styled, json->length()) << "a style of its own from character " << styled;
        }
    }
    EXPECT_EQ(repeatPlaces[1], repeatPlaces[0]);
    EXPECT_EQ(repeatPlaces[2], repeatPlaces[0]);
}

TEST_F(InspectorWindow, TheRepeatButtonStartsAndStopsTheSeries) {
    connect();
    view_->repeatAction()->trigger();
    EXPECT_TRUE(context_.link.isRepeating());
    EXPECT_EQ(view_->repeatAction()->toolTip(), QStringLiteral("Stop"));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto c = device_->commands();
        return std::count(c.begin(), c.end(), QStringLiteral("GET FLASHSHOT")) >= 1;
    }));
    view_->repeatAction()->trigger();
    EXPECT_FALSE(context_.link.isRepeating());
    EXPECT_EQ(view_->repeatAction()->toolTip(),
              QStringLiteral("Start repetitive Velto VR Snapshots"));
}

// A long series: each new snapshot adds its own row to the list, at a cost that does not grow with
// the list (a list rebuilt for every snapshot took 1.7 s a snapshot at 1,000 rows), and the row
// the user selected stays selected.
TEST_F(InspectorWindow, ANewSnapshotInsertsOneRowAndTheSelectionStays) {
    std::vector<std::shared_ptr<AppSnapshot>> series;
    for (int i = 0; i < 1000; ++i)
        series.push_back(context_.snapshots.make(SnapshotType::app));
    context_.snapshots.setList(series);
    ASSERT_EQ(rows(), 1000);
    clickRow(3);
    ASSERT_EQ(view_->inspector().selectedShot(), series[3]);

    QAbstractItemModel *model = view_->snapshotList()->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    auto next = context_.snapshots.make(SnapshotType::depth);
    context_.snapshots.append(next);

    EXPECT_EQ(rows(), 1001);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.front().at(1).toInt(), 1000);
    EXPECT_EQ(inserted.front().at(2).toInt(), 1000);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(model->index(1000, 0).data().toString(), QStringLiteral("Depth"));
    EXPECT_EQ(view_->inspector().selectedShot(), series[3]);
    const QModelIndexList selected = view_->snapshotList()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 3);

    // Deleting a row before the selected one moves the selection with its snapshot.
    context_.snapshots.remove(series[0]);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(view_->snapshotList()->selectionModel()->selectedRows().value(0).row(), 2);
    EXPECT_EQ(view_->inspector().selectedShot(), series[3]);
}
