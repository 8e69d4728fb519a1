// The node outline as a tree view sees it: rows listed lazily, names as shown, nodes that arrive
// or leave after listing, and rows that outlive their node's place in the scene. Qt's model tester
// watches every change for broken model invariants.
#include "scene/NodeOutlineModel.h"

#include "platform/sg/Light.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <gtest/gtest.h>

#include <functional>

using namespace vv;

namespace {

sg::NodePtr withCamera(const QString &name) {
    auto node = sg::Node::make(name);
    node->setCamera(std::make_shared<sg::Camera>());
    return node;
}

sg::NodePtr withLight(const QString &name) {
    auto node = sg::Node::make(name);
    node->setLight(std::make_shared<sg::Light>());
    return node;
}

QStringList titles(const NodeOutlineModel &model, const QModelIndex &parent = {}) {
    QStringList list;
    for (int r = 0; r < model.rowCount(parent); ++r)
        list << model.data(model.index(r, 0, parent)).toString();
    return list;
}

struct Outline {
    NodeOutlineModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    // The tests list rows themselves: the tester's own listing, run while it still counts a reset
    // as under way, would take the rows inserted then for a second change at once.
    Outline() { tester.setUseFetchMore(false); }
};

} // namespace

TEST(NodeOutline, RowsAreListedWhenAskedAndNamedAsShown) {
    // item: [unnamed, camera, light, camera+light, leaf "panel" with a child]
    auto item = sg::Node::make("Item.Spot.Info:a");
    auto unnamed = sg::Node::make();
    auto camera = withCamera("cam");
    auto light = withLight("lamp");
    auto both = withCamera("both");
    both->setLight(std::make_shared<sg::Light>());
    auto panel = sg::Node::make("panel");
    panel->addChild(sg::Node::make("text"));
    for (const auto &child : {unnamed, camera, light, both, panel})
        item->addChild(child);

    Outline o;
    o.model.setRoots({NodeItem{item}});
    ASSERT_EQ(o.model.rowCount(), 1);
    const QModelIndex top = o.model.index(0, 0);
    EXPECT_EQ(o.model.data(top).toString(), "Item.Spot.Info:a");
    EXPECT_TRUE(o.model.hasChildren(top));
    // Nothing below is listed (or renamed) before a view asks.
    EXPECT_EQ(o.model.rowCount(top), 0);
    EXPECT_EQ(camera->name(), "cam");
    ASSERT_TRUE(o.model.canFetchMore(top));

    o.model.fetchMore(top);
    EXPECT_FALSE(o.model.canFetchMore(top));
    EXPECT_EQ(titles(o.model, top),
              (QStringList{"SCNNode", "🎥 Camera", "💡 Light", "💡 Light", "panel"}));
    EXPECT_EQ(camera->name(), "🎥 Camera"); // the renaming stays with the node
    EXPECT_EQ(o.model.item(o.model.index(0, 0, top)).node, unnamed);
    EXPECT_EQ(o.model.data(top, Qt::ToolTipRole).toString(), "Item.Spot.Info:a");

    // A leaf shows no disclosure; a row with children does until it is listed.
    EXPECT_FALSE(o.model.hasChildren(o.model.index(0, 0, top)));
    EXPECT_FALSE(o.model.canFetchMore(o.model.index(0, 0, top)));
    const QModelIndex panelRow = o.model.index(4, 0, top);
    EXPECT_TRUE(o.model.hasChildren(panelRow));
    EXPECT_EQ(o.model.indexOf(panel), panelRow);
    EXPECT_EQ(o.model.parent(panelRow), top);
    EXPECT_FALSE(o.model.indexOf(panel->children()[0]).isValid()); // not listed yet
    EXPECT_FALSE(o.model.indexOf(sg::Node::make()).isValid());
    EXPECT_FALSE(o.model.item(QModelIndex()).node);
}

TEST(NodeOutline, RefreshListsNodesThatArrivedAndDropsNodesThatLeft) {
    auto item = sg::Node::make("item");
    auto label = sg::Node::make("label");
    item->addChild(label);
    Outline o;
    o.model.setRoots({NodeItem{item}});
    const QModelIndex top = o.model.index(0, 0);
    o.model.fetchMore(top);
    const QPersistentModelIndex labelRow = o.model.index(0, 0, top);

    // A load attaches a panel later: it gets a row after the ones that were there.
    auto panel = sg::Node::make("panel");
    panel->addChild(withCamera("c"));
    item->addChild(panel);
    o.model.refresh();
    EXPECT_EQ(titles(o.model, top), (QStringList{"label", "panel"}));
    EXPECT_TRUE(labelRow.isValid());
    EXPECT_EQ(labelRow.row(), 0);

    // Listed levels below are refreshed too.
    const QModelIndex panelRow = o.model.index(1, 0, top);
    o.model.fetchMore(panelRow);
    panel->addChild(sg::Node::make("more"));
    o.model.refresh();
    EXPECT_EQ(titles(o.model, panelRow), (QStringList{"🎥 Camera", "more"}));

    // A node that left: its level is listed afresh.
    label->removeFromParent();
    o.model.refresh();
    EXPECT_EQ(titles(o.model, top), (QStringList{"panel"}));
    EXPECT_FALSE(labelRow.isValid());

    // Every child gone: the row becomes a leaf.
    item->removeAllChildren();
    o.model.refresh();
    EXPECT_EQ(o.model.rowCount(top), 0);
    EXPECT_FALSE(o.model.hasChildren(top));
}

// A view keeps what it was told of a row that is not open: whether the row can be opened. A row
// whose node gains its first child (or loses its last) while closed must make the views ask again.
TEST(NodeOutline, AClosedRowThatGainsOrLosesAllItsChildrenIsAnnounced) {
    auto root = sg::Node::make("root");
    auto captured = sg::Node::make("captured");
    root->addChild(captured);
    Outline o;
    o.model.setRoots({NodeItem{root}});
    const QModelIndex top = o.model.index(0, 0);
    o.model.fetchMore(top);
    const QModelIndex capturedRow = o.model.index(0, 0, top);
    int layouts = 0;
    QObject::connect(&o.model, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });

    const struct {
        const char *what;
        std::function<void()> change;
        bool hasChildren;
        int layouts;
    } steps[] = {
        {"nothing changed", [] {}, false, 0},
        {"first child", [&] { captured->addChild(sg::Node::make("planes")); }, true, 1},
        {"a second child", [&] { captured->addChild(sg::Node::make("points")); }, true, 1},
        {"every child gone", [&] { captured->removeAllChildren(); }, false, 2},
    };
    for (const auto &step : steps) {
        step.change();
        o.model.refresh();
        EXPECT_EQ(layouts, step.layouts) << step.what;
        // What the views ask now.
        EXPECT_EQ(o.model.hasChildren(capturedRow), step.hasChildren) << step.what;
    }
}

TEST(NodeOutline, RowsHoldTheirNodesUntilTheOutlineIsReplaced) {
    Outline o;
    std::weak_ptr<sg::Node> watched;
    {
        auto scene = sg::Node::make();
        auto item = sg::Node::make("item");
        item->addChild(sg::Node::make("child"));
        scene->addChild(item);
        watched = item;
        o.model.setRoots({NodeItem{item}});
        o.model.fetchMore(o.model.index(0, 0));
        item->removeFromParent();
    }
    // The scene and every other owner are gone; the rows still read their nodes.
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(o.model.data(o.model.index(0, 0)).toString(), "item");
    EXPECT_EQ(titles(o.model, o.model.index(0, 0)), QStringList{"child"});

    o.model.setRoots({NodeItem{sg::Node::make()}});
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(titles(o.model), QStringList{"SCNNode"});
    EXPECT_FALSE(o.model.hasChildren(o.model.index(0, 0)));
}
