/*
 * Tests for the helper scene nodes built by factory functions (axis, avatar, grid and a two-point
 * line geometry), for the NodeItem wrapper that lists a node's children, and for the multi-line
 * text that nodeInfoText writes about a node. Each test builds its own nodes, calls the function
 * under test, and checks names, vertex data, shared materials or the exact text. SaidLines
 * collects the lines the code under test says, so a test can check how much it printed. The tests
 * share no state.
 */
#include "scene/HelperNodes.h"
#include "scene/NodeItem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vv;
using sg::Vec3;

// The axis has no parent and its bounding box reaches 1 on each axis. The avatar's body runs from
// y 0 to about 1.74. Building either one says nothing.
TEST(HelperNodes, AxisAndAvatarAreBuiltWithTheirNames) {
    vv::test::SaidLines said;
    auto axis = makeAxisNode();
    EXPECT_EQ(axis->name(), QStringLiteral("— Axis"));
    EXPECT_EQ(axis->parent(), nullptr);
    const sg::BoundingBox box = axis->boundingBox();
    EXPECT_NEAR(box.max.x, 1, 1e-9);
    EXPECT_NEAR(box.max.y, 1, 1e-9);
    EXPECT_NEAR(box.max.z, 1, 1e-9);

    auto avatar = makeAvatarNode();
    EXPECT_EQ(avatar->name(), QStringLiteral("👤 Avatar"));
    const sg::BoundingBox body = avatar->boundingBox();
    EXPECT_NEAR(body.min.y, 0, 1e-9); // stands on its origin
    EXPECT_NEAR(body.max.y, 1.74, 0.02);
    EXPECT_TRUE(said.lines().empty());
}

TEST(HelperNodes, LineGeometryHasTwoVerticesAndNoMaterial) {
    // A line geometry keeps its two endpoints as positions and has one Lines element with 4-byte
    // indices 0 and 1. It has no materials and no normals.
    auto g = makeLineGeometry({1, 2, 3}, {4, 5, 6});
    ASSERT_EQ(g->mesh().positions.size(), 2u);
    EXPECT_EQ(g->mesh().positions[0], (sg::Vec3f{1, 2, 3}));
    EXPECT_EQ(g->mesh().elements[0].type, sg::PrimitiveType::Lines);
    EXPECT_EQ(g->mesh().elements[0].indexBytes, 4);
    EXPECT_EQ(g->mesh().elements[0].indices, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(g->materials.empty());
    EXPECT_TRUE(g->mesh().normals.empty());
}

TEST(HelperNodes, GridAlternatesLinesParallelToXAndZ) {
    const QColor black(Qt::black);
    auto grid = makeGridNode(5, black, 1.0f);
    EXPECT_EQ(grid->name(), "||| Grid");
    // Size 5 gives eleven coordinates from -5 to 5, each with one line along X and one along Z, so
    // there are 22 children.
    ASSERT_EQ(grid->children().size(), 22u);
    std::unordered_set<const sg::Material *> materials;
    for (size_t k = 0; k < grid->children().size(); ++k) {
        const auto &line = grid->children()[k];
        EXPECT_EQ(line->name(), "line");
        const auto &g = line->geometry();
        materials.insert(g->materials.at(0).get());
        const auto &p = g->mesh().positions;
        // Child k belongs to coordinate k/2 - 5. For example, k = 7 gives 3 - 5 = -2, and being
        // odd it runs along Z at x = -2, from z = -5 to z = 5.
        const float c = static_cast<float>(static_cast<int>(k / 2) - 5);
        if (k % 2 == 0) {
            EXPECT_EQ(p[0], (sg::Vec3f{-5, 0, c}));
            EXPECT_EQ(p[1], (sg::Vec3f{5, 0, c}));
        } else {
            EXPECT_EQ(p[0], (sg::Vec3f{c, 0, -5}));
            EXPECT_EQ(p[1], (sg::Vec3f{c, 0, 5}));
        }
    }
    // The set collects materials by address, so a size of one means every line points to the same
    // material object.
    ASSERT_EQ(materials.size(), 1u); // one shared material
    const sg::Material &m = **materials.begin();
    EXPECT_EQ(m.lightingModel, sg::LightingModel::Constant);
    EXPECT_EQ(*m.diffuse.color(), black);

    // Size 0 leaves the single coordinate 0, which gives two zero-length lines at the origin. A
    // negative size gives no lines at all.
    auto tiny = makeGridNode(0, black, 1.0f);
    ASSERT_EQ(tiny->children().size(), 2u);
    for (const auto &line : tiny->children()) {
        EXPECT_EQ(line->geometry()->mesh().positions[0], (sg::Vec3f{0, 0, 0}));
        EXPECT_EQ(line->geometry()->mesh().positions[1], (sg::Vec3f{0, 0, 0}));
    }
    EXPECT_TRUE(makeGridNode(-2, black, 1.0f)->children().empty());
}

TEST(NodeItemTest, ChildrenAreAbsentForLeavesAndRenameCamerasAndLights) {
    auto leaf = sg::Node::make("leaf");
    // A node without children gives no list, not an empty one.
    EXPECT_FALSE(NodeItem{leaf}.children().has_value());

    auto root = sg::Node::make("root");
    auto cam = sg::Node::make("c");
    cam->setCamera(std::make_shared<sg::Camera>());
    auto light = sg::Node::make("l");
    light->setLight(std::make_shared<sg::Light>());
    auto both = sg::Node::make("b");
    both->setCamera(std::make_shared<sg::Camera>());
    both->setLight(std::make_shared<sg::Light>());
    auto plain = sg::Node::make("plain");
    for (const auto &n : {cam, light, both, plain})
        root->addChild(n);

    // The names below are read after children() has been called. A node with both a camera and a
    // light ends up named as a light, and a plain node keeps its own name.
    const auto items = NodeItem{root}.children();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ((*items)[0].node, cam);
    EXPECT_EQ(cam->name(), QStringLiteral("🎥 Camera"));
    EXPECT_EQ(light->name(), QStringLiteral("💡 Light"));
    EXPECT_EQ(both->name(), QStringLiteral("💡 Light"));
    EXPECT_EQ(plain->name(), "plain");

    // Identity is the node object.
    EXPECT_EQ(NodeItem{plain}, (*items)[3]);
    // Equality and hashing follow the node object, not its contents. A clone is a different item,
    // and the three-element set holds only two items.
    EXPECT_FALSE(NodeItem{plain} == NodeItem{plain->clone()});
    std::unordered_set<NodeItem> set{NodeItem{plain}, (*items)[3], NodeItem{cam}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(NodeInfo, DescribesTransformAndGeometry) {
    vv::test::SaidLines said;
    auto node = sg::Node::make();
    node->addChild(sg::Node::make());
    node->addChild(sg::Node::make());
    // Vectors print with two decimals and opacity with one. The Visibility line appears only while
    // the node is hidden.
    EXPECT_EQ(nodeInfoText(node), "Child Nodes: 2\nPosition: 0.00 0.00 0.00\n"
                                  "Rotation: 0.00 0.00 0.00\nScaling: 1.00 1.00 1.00\n"
                                  "Opacity: 1.0");
    // Describing the node said exactly one line.
    EXPECT_EQ(said.lines().size(), 1u); // the node's own description

    node->setHidden(true);
    node->setOpacity(0.5);
    node->setPosition({1.234, -2, 0.005});
    node->setRotation({0, 1, 0, 0.5});
    // 1.234 prints as 1.23, 0.005 as 0.01 and -2 as -2.00. Rotation {0, 1, 0, 0.5} prints as 0.00
    // 1.00 0.00.
    EXPECT_EQ(nodeInfoText(node), "Child Nodes: 2\nPosition: 1.23 -2.00 0.01\n"
                                  "Rotation: 0.00 1.00 0.00\nScaling: 1.00 1.00 1.00\n"
                                  "Opacity: 0.5\nVisibility: hidden");

    sg::Mesh mesh;
    mesh.positions.assign(12, {0, 0, 0});
    mesh.positions[5] = {1, 2, 3};
    sg::MeshElement triangles{sg::PrimitiveType::Triangles, 2, {}};
    triangles.indices.assign(36, 0); // twelve triangles
    mesh.elements.push_back(triangles);
    auto g = sg::Geometry::custom(mesh);
    g->materials = {sg::Material::withColor(QColor(255, 0, 0))};
    auto withGeometry = sg::Node::make(g);
    // The bounding box comes from the positions, so the one nonzero vertex sets bbox max to 1 2 3.
    // The red material is listed under 1st with its colour.
    EXPECT_EQ(nodeInfoText(withGeometry),
              "Child Nodes: 0\nPosition: 0.00 0.00 0.00\nRotation: 0.00 0.00 0.00\n"
              "Scaling: 1.00 1.00 1.00\nOpacity: 1.0\nVertices: 12\nPolygons: 4\n"
              "Materials: 1\n  1st: Optional(sRGB 1.0 0.0 0.0 1.0)\n"
              "bbox min: 0.00 0.00 0.00\nbbox max: 1.00 2.00 3.00");

    // Lines count two vertices each and no polygons.
    auto line = sg::Node::make(makeLineGeometry({0, 0, 0}, {1, 0, 0}));
    // For a line geometry no Polygons line appears between Vertices and Materials.
    EXPECT_TRUE(nodeInfoText(line).contains("\nVertices: 2\nMaterials: 0\n"));
}

TEST(NodeInfo, TextureLinesFollowTheMaterials) {
    auto g = sg::Geometry::make(sg::Box{});
    auto image = sg::Material::make();
    image->diffuse.contents = QImage(2, 2, QImage::Format_RGB32);
    g->materials = {image};
    // Image contents are listed as Texture in the materials list, with no separate Texture: line.
    QString text = nodeInfoText(sg::Node::make(g));
    EXPECT_TRUE(text.contains("\n  1st: Texture\n"));
    EXPECT_FALSE(text.contains("\nTexture: "));

    auto path = sg::Material::make();
    path->diffuse.contents = QStringLiteral("assets/img/wall.png");
    auto colour = sg::Material::withColor(Qt::blue);
    auto url = sg::Material::make();
    url->diffuse.contents = QUrl("https://example.invalid/x/y/photo.jpg");
    g->materials = {path, colour, url};
    text = nodeInfoText(sg::Node::make(g));
    // The first material shows as Texture. Texture lines follow, naming files by their last path
    // component, and the box's bounding box, half a unit each way, comes after them.
    EXPECT_TRUE(text.contains("\n  1st: Texture\nTexture: wall.png\nTexture: wall.png\n"
                              "Texture: photo.jpg\nbbox min: -0.50 -0.50 -0.50"))
        << text.toStdString();
}
