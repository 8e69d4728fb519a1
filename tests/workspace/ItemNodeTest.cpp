// The preview tree of an item: the generator's node renamed "Item.<type>.<subtype>:<id>" with the
// trees of its child items below it, or below its only child.
#include "workspace/ItemElement.h"

#include "platform/sg/Geometry.h"
#include "scene/Item.h"
#include "scene/ItemLimits.h"
#include "support/ItemLoadsRecorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vv;

namespace {

ItemElement item(const std::string &id, const std::string &type, const std::string &subtype,
                 std::vector<std::vector<float>> vertices = {},
                 std::optional<std::string> children = std::nullopt,
                 const std::string &attributes = "") {
    ItemElement e;
    e.type = type;
    e.subtype = subtype;
    e.id = id;
    e.name = id;
    e.vertices = std::move(vertices);
    e.attributes = attributes;
    e.children = std::move(children);
    return e;
}

QStringList names(const std::vector<sg::NodePtr> &nodes) {
    QStringList out;
    for (const auto &n : nodes)
        out << n->name();
    return out;
}

} // namespace

TEST(ItemNode, NamedAfterTypeSubtypeAndId) {
    test::ItemLoadsRecorder recorder;
    const ItemEnvironment environment = recorder.environment();
    const struct Case {
        ItemElement item;
        const char *name;
    } cases[] = {
        {item("k1", "Geometry", "Box"), "Item.Geometry.Box:k1"},
        {item("o", "Overlay", "Map"), "Item.Overlay.Map:o"},
        {item("b", "Spot", "Info", {{0, 0, 0}}, std::nullopt, "billboard: 1"), "Item.Spot.Info:b"},
        {item("r", "Route", "Line", {{0, 0, 0}, {1, 0, 0}}), "Item.Route.Line:r"},
        {item("", "", ""), "Item..:"},
    };
    for (const Case &k : cases) {
        auto node = k.item.makeNode({k.item}, environment);
        EXPECT_EQ(node->name(), k.name);
    }
    // The billboard keeps its constraint under the item's name.
    auto billboard = cases[2].item.makeNode({}, environment);
    EXPECT_EQ(billboard->constraints().size(), 1u);
}

TEST(ItemNode, ChildItemsHangBelowTheNodeOrItsOnlyChild) {
    test::ItemLoadsRecorder recorder;
    test::SaidLines said;
    const ItemEnvironment environment = recorder.environment();
    // Anchors are items no branch builds: their nodes have no children of their own.
    const std::vector<ItemElement> items = {
        item("box", "Anchor", "Box", {}, " b,,c, nobody"),
        item("b", "Anchor", "Box", {}, "d"),
        item("c", "Anchor", "Box"),
        item("d", "Anchor", "Box"),
        item("route", "Route", "Line", {{0, 0, 0}, {1, 0, 0}}, "c"),
        item("loop", "Anchor", "Box", {}, "loop, c"),
        item("shape", "Geometry", "Sphere", {}, "c"),
    };
    // A node without children of its own takes the child items itself, in order.
    auto box = items[0].makeNode(items, environment);
    EXPECT_EQ(names(box->children()), (QStringList{"Item.Anchor.Box:b", "Item.Anchor.Box:c"}));
    EXPECT_EQ(names(box->children()[0]->children()), QStringList{"Item.Anchor.Box:d"});

    // A route has one child, its container: the child items go below it.
    auto route = items[4].makeNode(items, environment);
    ASSERT_EQ(route->children().size(), 1u);
    EXPECT_EQ(names(route->children()[0]->children()).last(), "Item.Anchor.Box:c");
    // So has a geometry item, its shape.
    auto shape = items[6].makeNode(items, environment);
    ASSERT_EQ(shape->children().size(), 1u);
    EXPECT_EQ(names(shape->children()[0]->children()), QStringList{"Item.Anchor.Box:c"});

    // An item listing itself is not built again inside itself.
    auto loop = items[5].makeNode(items, environment);
    EXPECT_EQ(names(loop->children()), QStringList{"Item.Anchor.Box:c"});
    EXPECT_TRUE(said.containsText("lists loop among its children"));
}

TEST(ItemNode, LoadsOfChildItemsLandBelowThem) {
    test::ItemLoadsRecorder recorder;
    auto scene = sg::Node::make();
    const ItemEnvironment environment = recorder.environment(scene);
    const std::vector<ItemElement> items = {
        item("top", "Anchor", "Box", {}, "spot"),
        item("spot", "Spot", "Warning", {{1, 0, 0}}),
    };
    auto top = items[0].makeNode(items, environment);
    scene->addChild(top);
    recorder.finish();
    auto spot = top->childNode(QStringLiteral("Item.Spot.Warning:spot"), false);
    ASSERT_TRUE(spot);
    EXPECT_TRUE(spot->childNode(QStringLiteral("warning"), false));
}

TEST(ItemNode, APreviewTakesChildItemsOnlyWhileItStaysDrawable) {
    test::ItemLoadsRecorder recorder;
    test::SaidLines said;
    const ItemEnvironment environment = recorder.environment();
    // Thirty labels of the longest text: some hundred thousand vertices each.
    std::vector<ItemElement> items = {item("top", "Anchor", "Box")};
    std::string ids;
    for (int i = 0; i < 30; ++i) {
        items.push_back(item("label" + std::to_string(i), "Spot", "Text", {{float(i), 0, 0}}));
        items.back().name = std::string(kMaxLabelCharacters, 'W');
        ids += items.back().id + ",";
    }
    items[0].children = ids;
    const auto top = items[0].makeNode(items, environment);
    std::size_t vertices = 0;
    top->walk([&](const sg::NodePtr &node) {
        if (node->geometry())
            vertices += node->geometry()->vertexEstimate();
        return true;
    });
    const std::size_t labels = top->children().size();
    EXPECT_GT(labels, 1u);
    EXPECT_LT(labels, 30u);
    // Past the budget by the last item taken at most.
    EXPECT_LE(vertices, kMaxPreviewVertices + vertices / labels);
    EXPECT_TRUE(said.containsText("item top: its preview holds more than 5000 nodes or 250000 "
                                  "vertices: the items from label" +
                                  std::to_string(labels) + " on are left out"));
}
