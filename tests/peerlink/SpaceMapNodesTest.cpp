// The nodes of a space map: plane names, outlines and rectangles, anchors, the feature points as
// one instanced node, and the records that cannot be placed.
#include "peerlink/SpaceMapNodes.h"
#include "peerlink/PartHelpers.h"
#include "platform/sg/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using sg::NodePtr;

namespace {

// Builds an identity 4×4 transform whose values 12 to 14 hold x, y and z, then cuts it or pads it
// with 7s to count values. For example, 15 drops the final 1 and 17 adds one trailing 7, so the
// placement tests can give records transforms that are too short or too long.
std::vector<float> moved(float x, float y, float z, size_t count = 16) {
    std::vector<float> t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    t.resize(count, 7);
    return t;
}

// Every plane gets the same transform, moved to y = -1.2, and the center (0.5, 0, -0.5). The
// default extent {2, 0, 1} gives a rectangle 2 wide and 1 high, which the rectangle test checks
// against the first and third extent values.
ARPlane plane(std::string type, std::string alignment, std::vector<float> points = {},
              std::vector<float> extent = {2, 0, 1}) {
    ARPlane p;
    p.type = std::move(type);
    p.alignment = std::move(alignment);
    p.transform = moved(0, -1.2f, 0);
    p.center = {0.5, 0, -0.5};
    p.extent = std::move(extent);
    p.points = std::move(points);
    return p;
}

// Counts only direct children named "line", which are the outline segments. A bool adds 0 or 1, so
// the rectangle child is never counted.
int lines(const NodePtr &node) {
    int n = 0;
    for (const NodePtr &c : node->children())
        n += c->name() == QLatin1String("line");
    return n;
}

} // namespace

// A name is the type, then the alignment followed by " plane". An empty type drops the first part,
// and an empty alignment drops the plane wording unless both are empty.
TEST(SpaceMapNodes, PlanesAreNamedByTypeAndAlignment) {
    struct Case {
        const char *type, *alignment, *name;
    };
    const Case cases[] = {
        {"floor", "", "⬛️ floor"},
        {"floor", "horizontal", "⬛️ floor, horizontal plane"},
        {"", "vertical", "⬛️ vertical plane"},
        {"", "", "⬛️ plane"},
    };
    for (const Case &c : cases) {
        const NodePtr node = makePlaneNode(plane(c.type, c.alignment));
        ASSERT_TRUE(node) << c.name;
        EXPECT_EQ(node->name(), QString::fromUtf8(c.name));
        // The node's translation comes from values 12 to 14 of the plane's transform.
        EXPECT_EQ(node->transform().translationPart(), sg::Vec3(0, -1.2f, 0)) << c.name;
    }
}

TEST(SpaceMapNodes, OutlinesCloseThePolygonAndTheRectangleComesLast) {
    struct Case {
        const char *name;
        std::vector<float> points;
        int lines;
    };
    // Outline points are read as whole triples, and each vertex gets one segment to the next,
    // wrapping round. Four values give one vertex, which closes on itself. Two values give no
    // vertex and no segment. Two vertices give two segments: there and back.
    const Case cases[] = {
        {"four vertices", {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, 4},
        {"one vertex: a single closing segment of no length", {1, 2, 3, 4}, 1},
        {"two values: no outline", {1, 2}, 0},
        {"two vertices: there and back", {0, 0, 0, 1, 0, 0}, 2},
    };
    for (const Case &c : cases) {
        const NodePtr node = makePlaneNode(plane("floor", "", c.points));
        ASSERT_TRUE(node) << c.name;
        EXPECT_EQ(lines(node), c.lines) << c.name;
        // Besides the segments there is exactly one more child, the rectangle. Checking that the
        // last child is not a line pins it to the end.
        ASSERT_EQ(node->children().size(), size_t(c.lines + 1)) << c.name;
        EXPECT_NE(node->children().back()->name(), QLatin1String("line")) << c.name;
    }
    // The closing segment joins the last vertex to the first; all segments share one material.
    const NodePtr square = makePlaneNode(plane("floor", "", cases[0].points));
    // With four vertices, children 0 to 3 are the segments in vertex order. Child 3 runs from the
    // fourth vertex (0, 0, 1) back to the first (0, 0, 0).
    const sg::Mesh &closing = square->children()[3]->geometry()->mesh();
    EXPECT_EQ(closing.positions[0], sg::Vec3f(0, 0, 1));
    EXPECT_EQ(closing.positions[1], sg::Vec3f(0, 0, 0));
    EXPECT_EQ(square->children()[0]->geometry()->materials[0],
              square->children()[3]->geometry()->materials[0]);
    const NodePtr single = makePlaneNode(plane("floor", "", cases[1].points));
    const sg::Mesh &dot = single->children()[0]->geometry()->mesh();
    // The one-vertex outline's closing segment starts and ends at the same point.
    EXPECT_EQ(dot.positions[0], dot.positions[1]);
}

TEST(SpaceMapNodes, TheRectangleTakesTheExtentAndItsTurn) {
    struct Case {
        const char *name;
        std::vector<float> extent;
        double turn;
    };
    // The extent's first and third values give the rectangle's width and height. An optional
    // fourth value is its turn about y, and a missing fourth value counts as no turn. NaN is
    // passed through unchanged rather than rejected.
    const Case cases[] = {
        {"three values", {2, 0, 1}, 0},
        {"a turn of 0", {2, 0, 1, 0}, 0},
        {"a turn of half a radian", {2, 0, 1, 0.5f}, 0.5f},
        {"a turn that is no number", {2, 0, 1, NAN}, NAN},
    };
    for (const Case &c : cases) {
        const NodePtr node = makePlaneNode(plane("floor", "", {}, c.extent));
        ASSERT_TRUE(node) << c.name;
        const NodePtr rectangle = node->children().back();
        const auto *shape = rectangle->geometry()->as<sg::Plane>();
        ASSERT_TRUE(shape) << c.name;
        EXPECT_EQ(shape->width, 2) << c.name;
        EXPECT_EQ(shape->height, 1) << c.name;
        // Every rectangle is turned a quarter turn back about x, whatever its extent.
        EXPECT_NEAR(rectangle->eulerAngles().x, -sg::kHalfPi, 1e-9) << c.name;
        // NaN never compares equal or near to anything, so a NaN turn can only be checked with
        // isnan.
        if (std::isnan(c.turn))
            EXPECT_TRUE(std::isnan(rectangle->eulerAngles().y)) << c.name;
        else
            EXPECT_NEAR(rectangle->eulerAngles().y, c.turn, 1e-9) << c.name;
        // The rectangle sits at the plane's center, which is relative to the plane node's own
        // transform.
        EXPECT_EQ(rectangle->position(), sg::Vec3(0.5, 0, -0.5)) << c.name;
    }
}

TEST(SpaceMapNodes, RecordsThatCannotBePlacedAreLeftOut) {
    // A plane needs at least 16 transform values, 3 center values and 3 extent values. A 17-value
    // transform is still placed, and its translation comes from values 12 to 14. An anchor
    // likewise needs 16 transform values.
    ARPlane shortTransform = plane("floor", "");
    shortTransform.transform = moved(0, 0, 0, 15);
    ARPlane shortCenter = plane("floor", "");
    shortCenter.center = {1, 2};
    ARPlane shortExtent = plane("floor", "", {}, {2, 0});
    ARPlane longTransform = plane("wall", "");
    longTransform.transform = moved(3, 4, 5, 17);
    ARSpaceAnchor anchor{"", "id", "type", moved(1, 2, 3)};
    ARSpaceAnchor shortAnchor{"short", "id", "type", moved(1, 2, 3, 15)};
    ARSpaceAnchor named{"Door", "id", "type", moved(0, 0, 0)};

    EXPECT_FALSE(makePlaneNode(shortTransform));
    EXPECT_FALSE(makePlaneNode(shortCenter));
    EXPECT_FALSE(makePlaneNode(shortExtent));
    ASSERT_TRUE(makePlaneNode(longTransform));
    EXPECT_EQ(makePlaneNode(longTransform)->transform().translationPart(), sg::Vec3(3, 4, 5));
    EXPECT_FALSE(makeAnchorNode(shortAnchor));

    ARSpaceMap map;
    // The records that cannot be placed are dropped and the rest keep their order. Of these four
    // planes only the wall and the last floor remain, with the wall first.
    map.planes = {shortTransform, longTransform, shortCenter, plane("floor", "")};
    map.anchors = {anchor, shortAnchor, named};
    const SpaceMapNodes nodes = makeSpaceMapNodes(map);
    ASSERT_EQ(nodes.planes.size(), 2u);
    EXPECT_EQ(nodes.planes[0]->name(), QString::fromUtf8("⬛️ wall"));
    ASSERT_EQ(nodes.anchors.size(), 2u);
    // An anchor with an empty name is called Anchor.
    EXPECT_EQ(nodes.anchors[0]->name(), QString::fromUtf8("📌 Anchor"));
    EXPECT_EQ(nodes.anchors[1]->name(), QString::fromUtf8("📌 Door"));
    EXPECT_EQ(nodes.anchors[0]->transform().translationPart(), sg::Vec3(1, 2, 3));
    const auto *sphere = nodes.anchors[0]->geometry()->as<sg::Sphere>();
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->radius, 0.05);
    EXPECT_EQ(sphere->segmentCount, 16);
    // Both anchors point at one shared sphere geometry rather than two equal ones.
    EXPECT_EQ(nodes.anchors[0]->geometry(), nodes.anchors[1]->geometry()); // drawn in one call
    // A map with no feature point values gets no points node at all.
    EXPECT_FALSE(nodes.points);
}

TEST(SpaceMapNodes, FeaturePointsAreOneNodeWithAnInstancePerWholeTriple) {
    struct Case {
        std::vector<float> values;
        size_t instances; // 0: no node
    };
    // Only whole triples count. Eight values make two instances and the last two values are
    // dropped. Exactly three make one, while two or none make no node.
    const Case cases[] = {{{1, 2, 3, 4, 5, 6, 7, 8}, 2}, {{1, 2}, 0}, {{}, 0}, {{1, 2, 3}, 1}};
    for (const Case &c : cases) {
        auto container = sg::Node::make();
        // makePointNodes adds at most one child to the container it is given.
        makePointNodes(c.values, container);
        if (c.instances == 0) {
            EXPECT_TRUE(container->children().empty()) << c.values.size() << " values";
            continue;
        }
        ASSERT_EQ(container->children().size(), 1u);
        const NodePtr points = container->children()[0];
        EXPECT_EQ(points->name(), QString::fromUtf8("∙ Point"));
        const auto *in = points->geometry()->as<sg::Instanced>();
        ASSERT_TRUE(in);
        // Each point is a small cyan sphere drawn as a sprite instance. Every instance shares one
        // prototype and differs only in its transform.
        EXPECT_EQ(in->style, sg::InstanceStyle::Sprite);
        ASSERT_EQ(in->transforms.size(), c.instances);
        EXPECT_EQ(in->transforms[0].translationPart(), sg::Vec3(1, 2, 3));
        if (c.instances > 1) {
            EXPECT_EQ(in->transforms[1].translationPart(), sg::Vec3(4, 5, 6));
        }
        const auto *sphere = in->prototype->as<sg::Sphere>();
        ASSERT_TRUE(sphere);
        EXPECT_EQ(sphere->radius, 0.01);
        EXPECT_EQ(sphere->segmentCount, 8);
        EXPECT_EQ(*points->geometry()->materials[0]->diffuse.color(), QColor(Qt::cyan));
    }
}

// The nodes are built where the map is decoded, off the thread that draws: they come with every
// mesh they draw made, so the first frame that shows a map makes none of thousands of them. Built
// in parts on helper threads, they are the same nodes in the same order.
TEST(SpaceMapNodes, AMapsNodesComeWithTheirMeshesMade) {
    ARSpaceMap map;
    // The floor's three vertices give three segments and the wall's two give two, while the table
    // has no outline. Each of the three planes adds a rectangle, each anchor a sphere, and the
    // points one instanced node. That makes 11 geometries.
    map.planes = {plane("floor", "horizontal", {0, 0, 0, 1, 0, 0, 1, 0, 1}),
                  plane("wall", "vertical", {0, 0, 0, 0, 1, 0}), plane("table", "horizontal")};
    map.anchors = {{"Door", "id", "type", moved(0, 0, 0)}, {"Bed", "id", "type", moved(1, 0, 0)}};
    map.points = {0, 0, 0, 1, 1, 1};
    vv::PartHelpers helpers(3);
    // Builds once with no helpers and once with three, so the same checks show that building in
    // parts changes neither the meshes nor the order.
    for (vv::PartHelpers *with : {static_cast<vv::PartHelpers *>(nullptr), &helpers}) {
        SCOPED_TRACE(with ? "built with helpers" : "built on one thread");
        const SpaceMapNodes nodes = makeSpaceMapNodes(map, with);
        std::vector<NodePtr> all = nodes.planes;
        all.insert(all.end(), nodes.anchors.begin(), nodes.anchors.end());
        all.push_back(nodes.points);
        std::vector<QString> names;
        int geometries = 0;
        for (const NodePtr &top : all) {
            names.push_back(top->name());
            top->walk([&](const NodePtr &node) {
                if (const auto &g = node->geometry()) {
                    ++geometries;
                    const auto *in = g->as<sg::Instanced>();
                    // For an instanced node the mesh that gets drawn is its prototype's, so that
                    // is the one that must already be made.
                    const sg::Geometry &drawn = in ? *in->prototype : *g;
                    EXPECT_FALSE(drawn.meshPending())
                        << node->name().toStdString() << " (" << drawn.kindName() << ")";
                }
                return true;
            });
        }
        // outline segments, rectangles, anchors, points
        EXPECT_EQ(geometries, (3 + 2) + 3 + 2 + 1);
        // The top-level names come out in the map's order: planes, then anchors, then the points
        // node, with or without helpers.
        EXPECT_EQ(names,
                  (std::vector<QString>{QString::fromUtf8("⬛️ floor, horizontal plane"),
                                        QString::fromUtf8("⬛️ wall, vertical plane"),
                                        QString::fromUtf8("⬛️ table, horizontal plane"),
                                        QString::fromUtf8("📌 Door"), QString::fromUtf8("📌 Bed"),
                                        QString::fromUtf8("∙ Point")}));
    }
}
