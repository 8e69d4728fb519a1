/*
 * Checks the builders of line-shaped nodes: unlit hairlines and polylines, cylinder and cone rods
 * placed by a transform so that their ends land on the given points, groups of segment cylinders
 * that share geometry, a cylinder line that rewrites a node's whole transform, and the north
 * arrow. Each test reads back geometry, material and transform, and checks where a shape ends by
 * carrying its local end points through the node's transform. Some tests also count the lines
 * recorded by SaidLines against the number of segments.
 */
#include "scene/LineNodes.h"
#include "scene/Utils.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using sg::Vec3;

namespace {

// Compares each component against an absolute tolerance that defaults to 1e-6; the cylinder-line
// checks widen it to 1e-5 for the rounding a rotation adds.
void expectNear(const Vec3 &a, const Vec3 &b, double tol = 1e-6) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Where the node's transform carries the local point.
Vec3 placed(const sg::NodePtr &n, const Vec3 &local) {
    // A shape of height h is centred on its origin, so its ends sit at local y = -h/2 and y =
    // +h/2; the tests map those two points and expect p1 and p2.
    return n->transform().transformPoint(local);
}

} // namespace

// A hairline is a two-point mesh with one Lines element of 32-bit indices and one Constant, unlit
// material that carries the colour.
TEST(LineNodes, HairlinesAreUnlitLineElements) {
    const QColor red(Qt::red);
    auto line = makeLine(red, {0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(line->name(), "Line");
    const auto &g = line->geometry();
    ASSERT_TRUE(g);
    ASSERT_EQ(g->mesh().positions.size(), 2u);
    EXPECT_EQ(g->mesh().positions[1], (sg::Vec3f{1, 2, 3}));
    ASSERT_EQ(g->mesh().elements.size(), 1u);
    EXPECT_EQ(g->mesh().elements[0].type, sg::PrimitiveType::Lines);
    EXPECT_EQ(g->mesh().elements[0].indexBytes, 4);
    EXPECT_EQ(g->mesh().elements[0].indices, (std::vector<std::uint32_t>{0, 1}));
    ASSERT_EQ(g->materials.size(), 1u);
    EXPECT_EQ(g->materials[0]->lightingModel, sg::LightingModel::Constant);
    EXPECT_EQ(*g->materials[0]->diffuse.color(), red);

    // Four points give three segments, and each inner point is repeated, so n points yield 2(n-1)
    // indices: 6 here.
    auto poly = makePolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, red);
    EXPECT_EQ(poly->geometry()->mesh().elements[0].indices,
              (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3}));
    // Fewer than two points make no segment: the empty list and the single point both give a node
    // named Line with no geometry.
    for (const auto &few : {std::vector<Vec3>{}, std::vector<Vec3>{{1, 1, 1}}}) {
        auto none = makePolyline(few, red);
        EXPECT_EQ(none->name(), "Line");
        EXPECT_EQ(none->geometry(), nullptr);
    }
}

TEST(LineNodes, CylinderAndConeSegmentsLieAlongTheSegment) {
    vv::test::SaidLines said;
    // Segments along +y, along +x, on a slant and along -z, so the rod is turned from its own y
    // axis in several directions, including the opposite one.
    const struct {
        Vec3 p1, p2;
    } segments[] = {{{0, 0, 0}, {0, 1, 0}},
                    {{0, 0, 0}, {1, 0, 0}},
                    {{1, 2, 3}, {-2, 0, 5}},
                    {{0, 0, 0}, {0, 0, -2}}};
    for (const auto &s : segments) {
        auto cyl = makeCylinderSegment(s.p1, s.p2, 0.1);
        EXPECT_EQ(cyl->name(), "Line");
        const sg::Cylinder *c = cyl->geometry()->as<sg::Cylinder>();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->radialSegmentCount, 6);
        // A unit cylinder stretched to the length: rods of one radius share one mesh.
        EXPECT_EQ(c->height, 1);
        // The length goes into the y scale. For (1,2,3) to (-2,0,5) the distance is sqrt(9+4+4) =
        // sqrt(17), about 4.12, and the position is the midpoint (-0.5, 1, 4).
        EXPECT_EQ(cyl->scale(), Vec3(1, vectorDistance(s.p1, s.p2), 1));
        expectNear(cyl->position(), (s.p1 + s.p2) * 0.5);
        expectNear(placed(cyl, {0, -c->height / 2, 0}), s.p1);
        expectNear(placed(cyl, {0, c->height / 2, 0}), s.p2);

        auto cone = makeConeSegment(s.p1, s.p2, 0.2);
        EXPECT_EQ(cone->name(), "Cone");
        const sg::Cone *k = cone->geometry()->as<sg::Cone>();
        ASSERT_TRUE(k);
        // topRadius 0 closes the cone to a point, so only its tip, at local y = +height/2, is
        // checked against p2.
        EXPECT_EQ(k->topRadius, 0);
        EXPECT_EQ(k->radialSegmentCount, 16);
        expectNear(placed(cone, {0, k->height / 2, 0}), s.p2); // the tip
    }
    EXPECT_EQ(said.lines().size(), std::size(segments)); // one line per cylinder segment

    // A zero-length segment has a finite placement.
    auto dot = makeCylinderSegment({1, 1, 1}, {1, 1, 1}, 0.1);
    // With both ends equal there is no direction to turn towards; the node still gets a finite
    // transform, no stretch (scale 1, 1, 1) and a cylinder of height 0.
    EXPECT_TRUE(dot->transform().isFinite());
    EXPECT_EQ(dot->scale(), Vec3(1, 1, 1));
    EXPECT_EQ(dot->geometry()->as<sg::Cylinder>()->height, 0);
    EXPECT_TRUE(makeConeSegment({1, 1, 1}, {1, 1, 1}, 0.1)->transform().isFinite());
}

TEST(LineNodes, LineSegmentsGroupOneCylinderPerPairSharingOneGeometry) {
    vv::test::SaidLines said;
    const QColor blue(Qt::blue);
    // Points 2 and 3 coincide, so of the four consecutive pairs the third has length zero; the
    // others have lengths 1, 1 and sqrt(27), about 5.2.
    const std::vector<Vec3> points{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {-2, 3, 4}};
    auto group = makeLineSegments(points, blue, 0.05);
    EXPECT_TRUE(group->name().isEmpty());
    // Each consecutive pair gets a child, the zero-length one included, so five points give four
    // children.
    ASSERT_EQ(group->children().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const sg::NodePtr &c = group->children()[i];
        EXPECT_EQ(c->name(), "Line Segment");
        EXPECT_EQ(*c->geometry()->materials[0]->diffuse.color(), blue);
        const sg::Cylinder *cylinder = c->geometry()->as<sg::Cylinder>();
        ASSERT_TRUE(cylinder);
        EXPECT_EQ(cylinder->radius, 0.05);
        // The ends of the drawn cylinder lie on the points, whatever the geometry's own height.
        expectNear(placed(c, {0, -cylinder->height / 2, 0}), points[i]);
        expectNear(placed(c, {0, cylinder->height / 2, 0}), points[i + 1]);
        EXPECT_TRUE(c->transform().isFinite());
    }
    // Segments of any length share one geometry (one mesh to upload, drawn as instances); the
    // segment of no length keeps one of its own, unstretched.
    const auto &kids = group->children();
    EXPECT_EQ(kids[0]->geometry(), kids[1]->geometry());
    EXPECT_EQ(kids[0]->geometry(), kids[3]->geometry());
    // Pair 2 joins (1,0,1) to itself, so it is the one left with its own geometry.
    EXPECT_NE(kids[2]->geometry(), kids[0]->geometry());
    EXPECT_EQ(kids[2]->scale(), Vec3(1, 1, 1));
    EXPECT_EQ(said.lines().size(), 4u); // one line of angles per segment

    // A single point or no points give an empty group rather than a failure.
    EXPECT_TRUE(makeLineSegments({{1, 1, 1}}, blue, 0.05)->children().empty());
    EXPECT_TRUE(makeLineSegments({}, blue, 0.05)->children().empty());
}

TEST(LineNodes, CylinderLineReplacesTheWholeTransform) {
    const QColor yellow(Qt::yellow);
    auto node = sg::Node::make("keep");
    node->setScale({3, 3, 3});
    // The preset scale of 3 must not survive: only the name is kept, and the transform is rebuilt
    // from the two points.
    makeCylinderLine(node, yellow, {0, 0, 0}, {0, 2, 0}, 0.01);
    EXPECT_EQ(node->name(), "keep");
    const sg::Matrix4 &m = node->transform();
    // A diagonal of -1, 1, -1 with zero off-diagonal terms is a half turn about y. The translation
    // is the midpoint of (0,0,0) and (0,2,0), and the height of 2 sits in the geometry rather than
    // in a scale.
    EXPECT_EQ(m.m[0][0], -1);
    EXPECT_EQ(m.m[1][1], 1);
    EXPECT_EQ(m.m[2][2], -1);
    EXPECT_EQ(m.m[0][1], 0);
    EXPECT_EQ(m.m[1][2], 0);
    EXPECT_EQ(m.translationPart(), Vec3(0, 1, 0));
    EXPECT_EQ(node->geometry()->as<sg::Cylinder>()->height, 2);
    EXPECT_EQ(*node->geometry()->firstMaterial()->diffuse.color(), yellow);

    const struct {
        Vec3 p1, p2;
    } segments[] = {{{0, 0, 0}, {2, 0, 0}},
                    {{1, 1, 1}, {1, -3, 1}},
                    {{0, 0, 0}, {0, 0, -10}},
                    {{-1, 2, 0.5}, {3, 0, -1}}};
    for (const auto &s : segments) {
        makeCylinderLine(node, yellow, s.p1, s.p2, 0.01);
        const double h = node->geometry()->as<sg::Cylinder>()->height;
        expectNear(placed(node, {0, h / 2, 0}), s.p2, 1e-5);
        expectNear(placed(node, {0, -h / 2, 0}), s.p1, 1e-5);
        EXPECT_NEAR(node->scale().x, 1, 1e-6); // a pure turn, no scale left over
    }

    // When both ends coincide, the node shows a sphere of the given radius at that point instead
    // of a cylinder.
    makeCylinderLine(node, yellow, {4, 5, 6}, {4, 5, 6}, 0.3);
    EXPECT_TRUE(node->geometry()->is<sg::Sphere>());
    EXPECT_EQ(node->geometry()->as<sg::Sphere>()->radius, 0.3);
    EXPECT_EQ(node->position(), Vec3(4, 5, 6));
}

TEST(LineNodes, QuiverPointsNorthAlongMinusZ) {
    auto quiver = makeQuiver(0.15, 0.3, 0);
    EXPECT_EQ(quiver->name(), "North direction");
    ASSERT_EQ(quiver->children().size(), 2u);
    const auto &shaft = quiver->children()[0];
    const auto &head = quiver->children()[1];
    EXPECT_EQ(shaft->name(), "Quiver");
    EXPECT_EQ(head->name(), "Arrow");
    const sg::Box *box = shaft->geometry()->as<sg::Box>();
    ASSERT_TRUE(box);
    // The shaft's width and height stay equal, and its chamfer is half of that side; the first
    // argument, 0.15, gives the box's length.
    EXPECT_NEAR(box->width, 0.0009, 1e-12);
    EXPECT_NEAR(box->height, 0.0009, 1e-12);
    EXPECT_EQ(box->length, 0.15);
    EXPECT_NEAR(box->chamferRadius, 0.00045, 1e-12);
    // The shaft is centred at half its length, z = -0.075, so it runs from the origin to z =
    // -0.15, where the head is placed.
    expectNear(shaft->position(), {0, 0, -0.075});
    expectNear(head->position(), {0, 0, -0.15});
    const sg::Cone *cone = head->geometry()->as<sg::Cone>();
    ASSERT_TRUE(cone);
    // The head's tip lies 0.01 beyond the shaft end, at z = -0.16, so the cone is turned to point
    // along -z.
    expectNear(head->transform().transformPoint({0, cone->height / 2, 0}), {0, 0, -0.16});
    EXPECT_EQ(shaft->geometry()->firstMaterial()->diffuse.color()->green() > 150, true);
    // The third argument becomes the y of the head's position: 0.5 here, against 0 above.
    EXPECT_EQ(makeQuiver(1, 1, 0.5f)->children()[1]->position().y, 0.5);
}
