#include "scene/ItemBuildingBlocks.h"
#include "scene/SystemColours.h"

#include "platform/sg/Geometry.h"
#include "platform/sg/OutlineMesh.h"
#include "support/TestSupport.h"

#include "support/VectorExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vv;
using sg::Vec3;
using test::expectNear;

namespace {

using sg::kPi;

// The signed area of the flattened outline (positive counter-clockwise, x right, y up), summed
// over its contours.
double signedArea(const sg::Outline &outline) {
    double area = 0;
    for (const sg::Contour &c : sg::flattenPath(outline.path, outline.flatness)) {
        for (std::size_t i = 0; i < c.size(); ++i) {
            const QPointF &a = c[i];
            const QPointF &b = c[(i + 1) % c.size()];
            area += a.x() * b.y() - b.x() * a.y();
        }
    }
    return area / 2;
}

} // namespace

TEST(ItemBuildingBlocks, RelativePointsStartAtTheOrigin) {
    EXPECT_TRUE(relativePoints({}).empty());
    EXPECT_EQ(relativePoints({{1, 2, 3}, {2, 2, 5}, {0, 0, 0}}),
              (std::vector<Vec3>{{0, 0, 0}, {1, 0, 2}, {-1, -2, -3}}));
}

TEST(ItemBuildingBlocks, ArcPathTurnsCounterClockwiseBetweenTheRadii) {
    const struct Case {
        double angle, r1, r2, area;
    } cases[] = {
        {2 * kPi, 1, 0.5, kPi * (1 - 0.25)}, // a whole ring
        {kPi / 2, 2, 1, kPi * (4 - 1) / 4},  // a quarter ring
        {kPi, 1, 0, kPi / 2},                // a half disc
        {0, 1, 0.5, 0},                      // nothing
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.angle);
        const sg::Outline arc = makeArcPath(k.angle, k.r1, k.r2);
        // Positive area: the outer arc runs counter-clockwise in a y-up plane.
        EXPECT_NEAR(signedArea(arc), k.area, k.area * 0.01 + 1e-6);
    }
    // A quarter arc starts on +x and ends on +y.
    const sg::Outline quarter = makeArcPath(kPi / 2, 1, 0.5);
    const QPointF start = quarter.path.pointAtPercent(0);
    EXPECT_NEAR(start.x(), 1, 1e-9);
    EXPECT_NEAR(start.y(), 0, 1e-9);
    const QRectF box = quarter.path.boundingRect();
    EXPECT_NEAR(box.top(), 0, 1e-9);
    EXPECT_NEAR(box.bottom(), 1, 1e-9);
    EXPECT_NEAR(box.left(), 0, 1e-9);
    // The shape extrudes to a solid ring.
    auto ring = sg::Geometry::shape(makeArcPath(2 * kPi, 1, 0.5), 0.1);
    EXPECT_FALSE(ring->mesh().positions.empty());
    expectNear(ring->boundingBox().max, {1, 1, 0.05}, 1e-3);
}

TEST(ItemBuildingBlocks, PathFromPointsIsTheFloorProjection) {
    const std::vector<Vec3> low{{1, 0, 1}, {3, 0, 1}, {3, 0, 2}};
    const std::vector<Vec3> high{{1, 5, 1}, {3, -2, 1}, {3, 9, 2}};
    const sg::Outline a = pathFromPoints(low);
    EXPECT_EQ(a.path, pathFromPoints(high).path);
    EXPECT_EQ(a.path.elementCount(), 4); // move, two lines, close
    EXPECT_EQ(QPointF(a.path.elementAt(0)), QPointF(0, 0));
    EXPECT_EQ(QPointF(a.path.elementAt(1)), QPointF(2, 0));
    EXPECT_EQ(QPointF(a.path.elementAt(2)), QPointF(2, 1));
    EXPECT_NEAR(std::abs(signedArea(a)), 1.0, 1e-9);
    EXPECT_TRUE(pathFromPoints({}).path.isEmpty());
    EXPECT_EQ(zoneOutlineColor(), systemColour(SystemColour::Orange));
}

TEST(ItemBuildingBlocks, OutlineNodes) {
    test::SaidLines said; // the rods print their angles
    const QColor orange = zoneOutlineColor();
    const struct Case {
        std::vector<Vec3> points;
        std::size_t rods;
    } cases[] = {
        {{{1, 0, 1}}, 1},                       // one rod of length 0
        {{{1, 0, 1}, {2, 0, 1}}, 2},            // there and back
        {{{1, 0, 1}, {2, 0, 1}, {2, 0, 3}}, 3}, // a closed triangle
        {{}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.points.size());
        auto outline = makeOutlineNode(k.points, false, orange);
        EXPECT_EQ(outline->name(), "Outline");
        ASSERT_EQ(outline->children().size(), k.rods);
        for (const auto &rod : outline->children()) {
            EXPECT_EQ(rod->name(), "Line");
            ASSERT_TRUE(rod->geometry()->as<sg::Cylinder>());
            EXPECT_EQ(rod->geometry()->as<sg::Cylinder>()->radius, 0.0075);
            EXPECT_EQ(*rod->geometry()->materials[0]->diffuse.color(), orange);
            EXPECT_TRUE(rod->transform().isFinite());
        }
    }
    // Rods run relative to the first point: the triangle's last rod ends at the origin.
    auto triangle = makeOutlineNode({{1, 0, 1}, {2, 0, 1}, {2, 0, 3}}, false, orange);
    const auto &first = triangle->children()[0];
    expectNear(first->position(), {0.5, 0, 0}, 1e-9);
    expectNear(first->localMatrix().transformPoint({0, 0.5, 0}), {1, 0, 0}, 1e-9);
    expectNear(first->localMatrix().transformPoint({0, -0.5, 0}), {0, 0, 0}, 1e-9);
    const auto &last = triangle->children()[2];
    expectNear(last->position(), {0.5, 0, 1}, 1e-9);

    // Filled: an extruded slab; the colour is left to the caller.
    auto path = makeOutlineNode({{1, 0, 1}, {3, 0, 1}, {3, 0, 2}}, true, orange);
    EXPECT_EQ(path->name(), "Path");
    ASSERT_TRUE(path->geometry() && path->geometry()->as<sg::Shape>());
    EXPECT_EQ(path->geometry()->as<sg::Shape>()->extrusionDepth, 0.01);
    EXPECT_EQ(*path->geometry()->materials[0]->diffuse.color(), QColor(Qt::white));
    EXPECT_TRUE(path->children().empty());
}

TEST(ItemBuildingBlocks, TextNodeStandsOnItsBottomCentre) {
    for (const QString &text : {QStringLiteral("Door"), QStringLiteral("gy"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        auto node = makeTextNode(text, 0.02);
        EXPECT_EQ(node->name(), QStringLiteral("Text:") + text);
        const auto &g = node->geometry();
        ASSERT_TRUE(g && g->as<sg::Text>());
        EXPECT_EQ(g->as<sg::Text>()->extrusionDepth, 0.02);
        EXPECT_EQ(g->as<sg::Text>()->flatness, 0.5);
        EXPECT_EQ(g->as<sg::Text>()->font.pointSizeF(), 10);
        EXPECT_EQ(g->materials[0]->lightingModel, sg::LightingModel::Constant);
        EXPECT_EQ(*g->materials[0]->diffuse.color(), QColor(Qt::white));
        EXPECT_EQ(node->position(), Vec3(0, 0, -0.025));
        EXPECT_EQ(node->scale(), Vec3(0.014f, 0.014f, 0.014f));
        EXPECT_EQ(node->eulerAngles(), Vec3(0, kPi, 0));
        EXPECT_EQ(node->renderingOrder(), 1);
        // After the pivot the text is centred across and in depth and its lowest point is at 0.
        const sg::BoundingBox box = g->boundingBox().transformed(node->pivot().inverted());
        EXPECT_NEAR(box.min.y, 0, 1e-9);
        EXPECT_NEAR(box.min.x + box.max.x, 0, 1e-9);
        EXPECT_NEAR(box.min.z + box.max.z, 0, 1e-9);
        if (!text.isEmpty()) {
            // One unit per point of a 10-point font.
            EXPECT_GT(box.max.y, 5);
            EXPECT_LT(box.max.y, 15);
        }
    }
}
