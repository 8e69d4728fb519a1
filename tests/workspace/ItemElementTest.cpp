/*
 * Tests ItemElement: the size it derives from its vertices or from a "wxdxh" attribute, the box
 * corners boxVertices lays out, and how the children text splits into ids. It also covers
 * itemTree, which walks those ids into a flat list with parent indices, cutting cycles and
 * stopping at a size limit. Equality and hashing over every field are checked, as is decoding and
 * describing a single item. item() makes a Geometry/Box element with a given id and children text.
 * treeIds() renders each tree entry as "id<parentId", so a tree's order and parentage compare as
 * strings.
 */
#include "workspace/ItemElement.h"
#include "scene/ItemBuildingBlocks.h"
#include "support/TestSupport.h"
#include "workspace/ContentError.h"

#include <gtest/gtest.h>
#include <unordered_set>

using vv::ItemElement;

namespace {

ItemElement item(const std::string &id, std::optional<std::string> children = std::nullopt) {
    ItemElement e;
    e.type = "Geometry";
    e.subtype = "Box";
    e.id = id;
    e.children = std::move(children);
    return e;
}

std::vector<std::string> treeIds(const std::vector<vv::ItemTreeEntry> &tree) {
    std::vector<std::string> out;
    // parent indexes the same vector, and a negative value marks the root; so "d<b" means d's
    // parent entry holds item b.
    for (const auto &entry : tree)
        out.push_back(entry.item->id + "<" + (entry.parent < 0 ? "" : tree[entry.parent].item->id));
    return out;
}

} // namespace

// Vertices take precedence over the attribute wherever they give a value. For
// (0,1,0),(3,1,4),(3,3,4), width is 5 (first to second vertex, a 3-4-5 triangle), depth is 2
// (second to third) and height is 2. With two vertices, depth is not given by them and comes from
// the attribute instead. The attribute must be spelled "wxdxh" with a lowercase x and no blanks
// around it, and may sit among other ';'-separated entries. A value too large for a float reads as
// 0, and a fourth number is ignored.
TEST(ItemElementSize, FromVerticesElseFromTheSizeAttribute) {
    struct Case {
        std::vector<std::vector<float>> vertices;
        const char *attributes;
        float width, depth, height;
    } cases[] = {
        {{{0, 0, 0}, {3, 0, 4}}, "", 5, 0, 0},
        {{{0, 0, 0}, {3, 0, 4}}, "wxdxh: 1x2x3", 5, 2, 0},
        {{{0, 1, 0}, {3, 1, 4}, {3, 3, 4}}, "", 5, 2, 2},
        {{{0, 2, 0}, {0, 0.5f, 0}}, "", 1.5f, 0, -1.5f},
        {{{1, 1, 1}}, "wxdxh: 1x2x3", 1, 2, 3},
        {{}, "wxdxh: 1.2x0.6x2.0", 1.2f, 0.6f, 2.0f},
        {{}, "color: red; wxdxh:1.2x0.6x2.0 ;scale: 2", 1.2f, 0.6f, 2.0f},
        {{}, "wxdxh: 1.2 x 0.6 x 2.0", 0, 0, 0},
        {{}, "wxdxh: 10x20", 10, 20, 0},
        {{}, "wxdxh: 1x2x3", 1, 2, 3},
        {{}, "wxdxh: 1x2", 0, 0, 0},
        {{}, "wxdxh: 1X2X3", 0, 0, 0},
        {{}, "wxdxh: 1xaxx3", 1, 0, 0},
        {{}, "wxdxh: +1x2x-3", 1, 2, -3},
        {{}, "wxdxh: 1e39x2x3", 0, 2, 3},
        {{}, "wxdxh: 1.2x0.6x2.0x9", 1.2f, 0.6f, 2.0f},
        {{}, "size: 1x2x3", 0, 0, 0},
        {{}, "", 0, 0, 0},
        // Vertices written with fewer than three numbers read 0 for the missing ones.
        {{{0}, {3, 4}}, "", 5, 0, 4},
        {{{}, {}, {1}}, "", 0, 1, 0},
    };
    for (const auto &c : cases) {
        ItemElement e = item("i");
        e.vertices = c.vertices;
        e.attributes = c.attributes;
        EXPECT_FLOAT_EQ(e.width(), c.width) << c.attributes << " / " << c.vertices.size();
        EXPECT_FLOAT_EQ(e.depth(), c.depth) << c.attributes << " / " << c.vertices.size();
        EXPECT_FLOAT_EQ(e.height(), c.height) << c.attributes << " / " << c.vertices.size();
    }
}

TEST(ItemElementSize, BoxVerticesStandOnTheFloorCounterClockwise) {
    std::vector<std::vector<float>> expected = {{1, 0, 0.5f},   {-1, 0, 0.5f}, {-1, 0, -0.5f},
                                                {1, 0, -0.5f},  {1, 3, 0.5f},  {-1, 3, 0.5f},
                                                {-1, 3, -0.5f}, {1, 3, -0.5f}};
    // Four floor corners at y 0, then the same four at the height, with x at plus or minus half
    // the width and z at plus or minus half the depth; reading them back gives 2, 1 and 3.
    EXPECT_EQ(vv::boxVertices(2, 1, 3), expected);
    ItemElement box = item("b");
    box.vertices = vv::boxVertices(2, 1, 3);
    EXPECT_FLOAT_EQ(box.width(), 2);
    EXPECT_FLOAT_EQ(box.depth(), 1);
    EXPECT_FLOAT_EQ(box.height(), 3);
}

TEST(ItemElementChildren, IdsAreCutAtCommasAndTrimmedOfBlanksAndTabs) {
    struct Case {
        std::optional<std::string> children;
        std::vector<std::string> ids;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {" b,,c", {"b", "c"}},
        {"\ta , b\t,  ,c d", {"a", "b", "c d"}},
        {",", {}},
        {"b\n", {"b\n"}},
    };
    // Empty pieces are dropped and blanks inside an id are kept; a newline is not trimmed, so
    // "b\n" stays as it is.
    for (const auto &c : cases)
        EXPECT_EQ(item("x", c.children).childIds(), c.ids) << c.children.value_or("<none>");
}

TEST(ItemElementChildren, TreeFollowsChildIdsInOrderAndSkipsUnknownIds) {
    std::vector<ItemElement> items = {item("a", " b,,c, nobody"), item("b", "d"), item("c"),
                                      item("d"), item("b", "c")};
    // Depth first: b's subtree comes before c, the empty id is ignored, and "nobody" matches no
    // item and is skipped.
    auto tree = vv::itemTree(items[0], items);
    // The first item with an id wins: b holds d, not c.
    EXPECT_EQ(treeIds(tree), (std::vector<std::string>{"a<", "b<a", "d<b", "c<a"}));
    EXPECT_EQ(treeIds(vv::itemTree(items[2], items)), (std::vector<std::string>{"c<"}));
}

TEST(ItemElementChildren, CyclesAreCutAndReportedOnce) {
    vv::test::SaidLines said;
    std::vector<ItemElement> items = {item("a", "b"), item("b", "a, b, c"), item("c", "a")};
    // b lists its parent a and itself, and c lists a: all three references are cut, yet the log
    // gets a single line.
    auto tree = vv::itemTree(items[0], items);
    EXPECT_EQ(treeIds(tree), (std::vector<std::string>{"a<", "b<a", "c<b"}));
    EXPECT_EQ(said.lines().size(), 1u);
    EXPECT_TRUE(said.containsText("lists a among its children"));
    // An item may appear twice in a tree when it is not its own ancestor.
    std::vector<ItemElement> diamond = {item("top", "l, r"), item("l", "x"), item("r", "x"),
                                        item("x")};
    EXPECT_EQ(treeIds(vv::itemTree(diamond[0], diamond)),
              (std::vector<std::string>{"top<", "l<top", "x<l", "r<top", "x<r"}));
}

TEST(ItemElementChildren, ExponentialFanOutStopsAtTheLimit) {
    vv::test::SaidLines said;
    // Each level lists the next one twice: 2^40 paths without the limit.
    std::vector<ItemElement> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(item("n" + std::to_string(i),
                             "n" + std::to_string(i + 1) + ",n" + std::to_string(i + 1)));
    // An explicit limit of 500 stops the tree at exactly 500 entries and says so; without the
    // argument, itemTreeLimit caps it.
    auto tree = vv::itemTree(items[0], items, 500);
    EXPECT_EQ(tree.size(), 500u);
    EXPECT_TRUE(said.containsText("more than 500 items"));
    EXPECT_EQ(vv::itemTree(items[0], items).size(), vv::itemTreeLimit);
}

TEST(ItemElementIdentity, EqualityCoversEveryFieldAndHashingFollowsIt) {
    ItemElement a = item("i", "c");
    a.vertices = {{0, 1, 2}};
    ItemElement b = a;
    b.vertices = {{-0.0f, 1, 2}};
    // -0.0 equals 0.0 and hashes the same, so the two vertex lists count as one value.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ItemElement>()(a), std::hash<ItemElement>()(b));
    std::vector<std::function<void(ItemElement &)>> changes = {
        [](ItemElement &e) { e.type = "X"; },         [](ItemElement &e) { e.subtype = "X"; },
        [](ItemElement &e) { e.id = "X"; },           [](ItemElement &e) { e.name = "X"; },
        [](ItemElement &e) { e.content = "X"; },      [](ItemElement &e) { e.setup = ""; },
        [](ItemElement &e) { e.vertices[0][2] = 3; }, [](ItemElement &e) { e.asset = "X"; },
        [](ItemElement &e) { e.attributes = "X"; },   [](ItemElement &e) { e.isLocked = true; },
        [](ItemElement &e) { e.children.reset(); },
    };
    std::unordered_set<ItemElement> set{a};
    for (const auto &change : changes) {
        ItemElement c = a;
        change(c);
        EXPECT_NE(a, c);
        set.insert(c);
    }
    // Each of the eleven changes, including setup set to an empty string instead of unset, gives
    // an element unequal to a and to the others, so the set holds twelve.
    EXPECT_EQ(set.size(), changes.size() + 1);
}

TEST(ItemElementCoding, OneItemReadsAloneAndDescribesItselfOnOneLine) {
    std::vector<std::string> dropped;
    ItemElement e = ItemElement::decode(
        R"({"id":"p","type":"Text","subtype":"Label","vertices":[[0,1.5,-2]],"size":3})", &dropped);
    // Keys the decoder does not know are not an error; they come back through dropped.
    EXPECT_EQ(dropped, std::vector<std::string>{"size"});
    EXPECT_EQ(e.description(),
              R"(ItemElement(type: "Text", subtype: "Label", id: "p", name: "", content: "", )"
              R"(setup: nil, vertices: [[0.0, 1.5, -2.0]], asset: "", attributes: "", )"
              R"(isLocked: false, children: nil))");
    // A record lacking keys that the first one had fails, as does text whose top level is an
    // array; floats are described with a decimal point and unset optionals as nil.
    EXPECT_THROW(ItemElement::decode(R"({"id":"p","type":"Text"})"), vv::ContentError);
    EXPECT_THROW(ItemElement::decode(R"([])"), vv::ContentError);
}
