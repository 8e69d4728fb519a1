/*
 * Tests the scene-graph node tree: how parenting moves and refuses children, how name search and
 * pre-order walks run, what a clone shares with its source, and how a node's box gathers its
 * children. Walks return false as soon as the visitor does. Boxes are in the node's own frame, so
 * its own transform is left out while each child's transform is applied.
 */
#include "platform/sg/Node.h"
#include "platform/sg/Scene.h"

#include <gtest/gtest.h>

using namespace vv::sg;

namespace {

// Keeps vector order, so child order can be checked as one list.
QStringList names(const std::vector<NodePtr> &nodes) {
    QStringList out;
    for (const NodePtr &n : nodes)
        out << n->name();
    return out;
}

} // namespace

TEST(NodeTree, AddingMovesAChildAndLoopsAreRefused) {
    auto a = Node::make("a"), b = Node::make("b"), c = Node::make("c");
    ASSERT_TRUE(a->addChild(c));
    ASSERT_TRUE(b->addChild(c));
    EXPECT_TRUE(a->children().empty());
    EXPECT_EQ(c->parent(), b);
    EXPECT_FALSE(c->addChild(b)); // b is c's parent
    EXPECT_FALSE(c->addChild(c));
    EXPECT_FALSE(a->addChild(nullptr));
    // Builds a → b → c, so the loop check below must look past c's direct parent.
    a->addChild(b);
    EXPECT_FALSE(c->addChild(a)); // a grandparent
    c->removeFromParent();
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_TRUE(b->children().empty());
    // Inserting at index 0 each time puts the later node first: y, then x.
    b->insertChild(Node::make("x"), 0);
    b->insertChild(Node::make("y"), 0);
    EXPECT_EQ(names(b->children()), (QStringList{"y", "x"}));
    b->removeAllChildren();
    EXPECT_TRUE(b->children().empty());

    Node unowned; // not held by a shared_ptr: could never be found as a parent
    EXPECT_FALSE(unowned.addChild(c));
    EXPECT_TRUE(unowned.children().empty());
    // Childless and unowned, the walk is never stopped and so reports true.
    EXPECT_TRUE(unowned.walk([](const NodePtr &) { return true; }));
}

TEST(NodeTree, FindsByNameDepthFirstAndWalksInPreOrder) {
    auto root = Node::make("root");
    auto first = Node::make("first"), second = Node::make("target");
    auto deep = Node::make("target");
    root->addChild(first);
    root->addChild(second);
    first->addChild(deep);
    // With recursion the search goes depth-first into "first" and finds the deep node before the
    // later sibling; without it only direct children are looked at.
    EXPECT_EQ(root->childNode("target", true), deep);
    EXPECT_EQ(root->childNode("target", false), second);
    EXPECT_EQ(root->childNode("nothing", true), nullptr);
    EXPECT_EQ(root->childNode("root", true), nullptr); // the node itself is not searched

    QStringList order;
    root->walk([&](const NodePtr &n) {
        order << n->name();
        return true;
    });
    EXPECT_EQ(order, (QStringList{"root", "first", "target", "target"}));
    int visited = 0;
    // The visitor returns false on its second call, so the walk stops after two nodes and returns
    // false.
    EXPECT_FALSE(root->walk([&](const NodePtr &) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2);
    // The predicate search also reaches the deep "target", giving both.
    EXPECT_EQ(names(root->childNodes([](const Node &n) { return n.name() == "target"; })).size(),
              2);
}

TEST(NodeTree, ClonesShareGeometryButNothingElse) {
    auto geometry = Geometry::make(Box{1, 2, 3, 0});
    auto root = Node::make(geometry, "root");
    root->setPosition({1, 2, 3});
    root->setConstraints({Constraint::billboard(AxisY)});
    auto child = Node::make("child");
    root->addChild(child);

    NodePtr copy = root->clone();
    EXPECT_EQ(copy->geometry(), geometry);
    EXPECT_EQ(copy->name(), "root");
    EXPECT_EQ(copy->position(), Vec3(1, 2, 3));
    EXPECT_EQ(copy->constraints().size(), 1u);
    ASSERT_EQ(copy->children().size(), 1u);
    // The child is a new node, parented to the copy rather than to root.
    EXPECT_NE(copy->children()[0], child);
    EXPECT_EQ(copy->children()[0]->parent(), copy);
    EXPECT_EQ(copy->parent(), nullptr);

    copy->setPosition({0, 0, 0});
    copy->setName("copy");
    copy->children()[0]->setName("other");
    copy->addChild(Node::make());
    EXPECT_EQ(root->position(), Vec3(1, 2, 3));
    EXPECT_EQ(root->name(), "root");
    EXPECT_EQ(child->name(), "child");
    EXPECT_EQ(root->children().size(), 1u);
}

TEST(NodeTree, BoundingBoxCoversGeometryAndTransformedChildren) {
    auto empty = Node::make();
    // A node with no geometry and no children gives a zero box at the origin.
    EXPECT_EQ(empty->boundingBox().min, Vec3());
    EXPECT_EQ(empty->boundingBox().max, Vec3());

    auto root = Node::make(Geometry::make(Box{1, 1, 1, 0}));
    root->setScale({10, 10, 10}); // the node's own transform does not count
    auto child = Node::make(Geometry::make(Sphere{0.5, 16}));
    child->setPosition({3, 0, 0});
    child->setScale({2, 2, 2});
    root->addChild(child);
    auto emptyChild = Node::make();
    emptyChild->setPosition({-50, 0, 0}); // contributes nothing
    root->addChild(emptyChild);
    // The unit box spans -0.5..0.5. The sphere of radius 0.5, scaled by 2 and moved to x = 3,
    // spans 2..4 in x and -1..1 in y and z. Together that gives -0.5..4 in x.
    const BoundingBox box = root->boundingBox();
    EXPECT_EQ(box.min, Vec3(-0.5, -1, -1));
    EXPECT_EQ(box.max, Vec3(4, 1, 1));
}

TEST(NodeTree, SceneStartsWithAnUnnamedRoot) {
    auto scene = Scene::make();
    ASSERT_NE(scene->rootNode, nullptr);
    EXPECT_TRUE(scene->rootNode->name().isEmpty());
}
