/*
 * Checks the scene's helper functions: float vector lengths that stay finite for huge vectors,
 * signed angles and turn sense in the x-z plane, Euler angles that swing the y axis onto a
 * direction, 4 × 4 matrices built from float arrays, polygon, star, rounded, triangle and arrow
 * outlines with their flatness, and a pre-order search for the first node with geometry.
 */
#include "scene/Utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vv;
using sg::Vec3;

namespace {

using sg::kPi;

// Any cubic curve element marks an outline with rounded corners; straight-edged polygons have
// none.
bool hasCurves(const QPainterPath &path) {
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).type == QPainterPath::CurveToElement)
            return true;
    return false;
}

} // namespace

TEST(VectorFunctions, LengthsAndAngles) {
    EXPECT_EQ(vectorLength({3, 4, 0}), 5.0f);
    EXPECT_EQ(vectorDistance({1, 1, 1}, {4, 5, 1}), 5.0f);
    // Single precision: the length of (0.1, 0, 0) is the float nearest 0.1.
    EXPECT_EQ(vectorLength({0.1, 0, 0}), 0.1f);
    // Far apart points: the square exceeds a float, the length does not.
    EXPECT_EQ(vectorLength({2e36, -1e36, 0}), float(std::sqrt(5e72)));
    EXPECT_EQ(vectorLength({3e38, 0, 0}), 3e38f);
    const Vec3 n = normalizedVector({0, 0, 2});
    EXPECT_EQ(n, Vec3(0, 0, 1));
    EXPECT_EQ(normalizedVector({0, 0, 0}), Vec3()); // finite, not NaN

    const struct {
        Vec3 a, b;
        double degrees;
    } angles[] = {
        {{0, 0, 1}, {1, 0, 0}, 90},
        {{1, 0, 0}, {0, 0, 1}, -90},
        {{1, 5, 0}, {1, -3, 0}, 0},
        {{-1, 0, -0.0001}, {-1, 0, 0.0001}, 0.0114591559},
        {{-1, 0, 0.0001}, {-1, 0, -0.0001}, -0.0114591559},
        {{0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto &c : angles)
        EXPECT_NEAR(signedAngleXZ(c.a, c.b), c.degrees, 1e-6) << c.a.x << " " << c.a.z;

    const struct {
        Vec3 a, b, c;
        bool positive;
    } turns[] = {
        {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, true}, // along x, then towards +z
        {{1, 0, 0}, {1, 0, -1}, {0, 0, 0}, false},
        {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}, false}, // straight
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false}, // no legs at all
    };
    for (const auto &t : turns)
        EXPECT_EQ(isPositiveTurnXZ(t.a, t.b, t.c), t.positive);
}

// The property that pins the Euler order: a cylinder (axis y) turned by these angles points
// along d.
TEST(VectorFunctions, DirectionEulerAnglesTurnYOntoTheDirection) {
    const Vec3 directions[] = {{1, 0, 0}, {0, 1, 0},    {0, 0, 1},     {0, 0, -1},  {0, -1, 0},
                               {1, 2, 3}, {-3, 0.5, 2}, {0.2, -1, -4}, {-1, -1, -1}};
    for (const Vec3 &d : directions) {
        const Vec3 e = directionEulerAngles(d);
        // Every direction gives an x angle of exactly π/2, so only y and z vary from one direction
        // to another.
        EXPECT_EQ(e.x, kPi / 2);
        sg::Node node;
        node.setEulerAngles(e);
        // The unit y axis mapped through the node's transform must match the normalised direction
        // within 1e-6, which also covers straight down, (0, -1, 0).
        const Vec3 axis = node.transform().transformDirection({0, 1, 0});
        const Vec3 want = d.normalized();
        EXPECT_NEAR(axis.x, want.x, 1e-6) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(axis.y, want.y, 1e-6) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(axis.z, want.z, 1e-6) << d.x << " " << d.y << " " << d.z;
    }
    const Vec3 zero = directionEulerAngles({0, 0, 0});
    // A zero direction has no answer, but the angles must still be finite.
    EXPECT_TRUE(zero.isFinite());
}

TEST(MatrixFunctions, SixteenFloatsFillRowsInOrder) {
    // The values are read row by row, so the last row (2, 3, 4, 1) holds the translation.
    const std::vector<float> values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
    const auto m = matrix4FromFloatArray(values);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->translationPart(), Vec3(2, 3, 4));
    // Floats past the sixteenth are ignored, and index 1 lands in m[0][1] as the float widened to
    // double.
    std::vector<float> seventeen = values;
    seventeen.push_back(99);
    seventeen[1] = 0.1f;
    const auto m17 = matrix4FromFloatArray(seventeen);
    ASSERT_TRUE(m17);
    EXPECT_EQ(m17->m[0][1], static_cast<double>(0.1f)); // widened, not re-rounded
    EXPECT_EQ(m17->m[3][3], 1);
    // Fifteen floats, an absent array or any NaN give no matrix.
    EXPECT_FALSE(matrix4FromFloatArray(std::vector<float>(values.begin(), values.end() - 1)));
    EXPECT_FALSE(matrix4FromFloatArray(std::optional<std::vector<float>>{}));
    std::vector<float> bad = values;
    bad[5] = NAN;
    EXPECT_FALSE(matrix4FromFloatArray(bad));
}

TEST(OutlineFunctions, CornersPolygonsAndStars) {
    // A start angle of π/2 puts the first corner at (0, 1); the rest follow counter-clockwise in
    // quarter turns. Fewer than three corners give none.
    const auto square = polygonCorners(4, 1, kPi / 2, {0, 0});
    const QPointF want[] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    ASSERT_EQ(square.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(square[i].x(), want[i].x(), 1e-12);
        EXPECT_NEAR(square[i].y(), want[i].y(), 1e-12);
    }
    EXPECT_TRUE(polygonCorners(2, 1, 0, {0, 0}).empty());
    // A start angle of zero puts the first corner at the centre plus the radius along x: (5 + 2,
    // 5).
    EXPECT_EQ(polygonCorners(3, 2, 0, {5, 5})[0], QPointF(7, 5));

    EXPECT_TRUE(polygonPath(2, 1, 0).path.isEmpty());
    // Rounding of 0.04 keeps straight edges and the default flatness; from 0.05 on, the corners
    // are curved, and 0.06 uses a flatness of 0.005.
    EXPECT_FALSE(hasCurves(polygonPath(5, 1, 0.04).path));
    EXPECT_EQ(polygonPath(5, 1, 0.04).flatness, sg::kDefaultFlatness);
    EXPECT_TRUE(hasCurves(polygonPath(5, 1, 0.05).path));
    EXPECT_EQ(polygonPath(5, 1, 0.06).flatness, 0.005);

    const sg::Outline star = starPath(5, 1, 0.4);
    // Ten corners plus the closing point back at the top.
    const QPainterPath &p = star.path;
    ASSERT_EQ(p.elementCount(), 11);
    EXPECT_NEAR(p.elementAt(0).x, 0, 1e-12);
    EXPECT_NEAR(p.elementAt(0).y, 1, 1e-12);
    // Counts below three, above kMaxCorners or near the int limit give empty outlines, while
    // kMaxCorners itself is still allowed.
    for (int n : {-1, 0, 1, 2, kMaxCorners + 1, 2000000000}) {
        EXPECT_TRUE(starPath(n, 1, 0.5).path.isEmpty()) << n;
        EXPECT_TRUE(polygonPath(n, 1, 0.5).path.isEmpty()) << n;
        EXPECT_TRUE(polygonCorners(n, 1, 0, {0, 0}).empty()) << n;
    }
    EXPECT_EQ(polygonCorners(kMaxCorners, 1, 0, {0, 0}).size(), size_t(kMaxCorners));
}

TEST(OutlineFunctions, RoundedCornersCutHalfEdges) {
    // c = 1 rounds each corner to the middle of its edges: the path starts at an edge middle.
    const sg::Outline rounded = roundedPolygonPath({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1);
    // The point (0, 1) is the middle of the left edge, which runs from (0, 2) to (0, 0).
    EXPECT_EQ(QPointF(rounded.path.elementAt(0).x, rounded.path.elementAt(0).y), QPointF(0, 1));
    EXPECT_EQ(rounded.flatness, 0.005);
    // c = 0 keeps sharp corners; the triangle takes the curved form even then.
    const sg::Outline sharp = trianglePath(0);
    EXPECT_EQ(QPointF(sharp.path.elementAt(0).x, sharp.path.elementAt(0).y), QPointF(0, 0.5));
    const QRectF box = trianglePath(0).path.boundingRect();
    // The triangle's outline fills the unit square centred on the origin.
    EXPECT_EQ(box, QRectF(-0.5, -0.5, 1, 1));
    EXPECT_TRUE(roundedPolygonPath({}, 0.5).path.isEmpty());
    // The rounded path is a closed, fillable outline.
    EXPECT_TRUE(rounded.path.contains(QPointF(1, 1)));
    // (0.05, 0.05) lies in the corner that the rounding cuts away.
    EXPECT_FALSE(rounded.path.contains(QPointF(0.05, 0.05)));
}

TEST(OutlineFunctions, ArrowPointsFromStartToEnd) {
    // The arguments are the start, the end, then widths and a head length. The first point's y of
    // 0.05 gives a shaft 0.1 wide, the shoulders at y 0.15 give a head 0.3 wide, and the shoulders
    // at x 0.5 − 0.2 = 0.3 give a head 0.2 long.
    const sg::Outline arrow = makeArrowPath({-0.5, 0}, {0.5, 0}, 0.1, 0.3, 0.2);
    const QPainterPath &p = arrow.path;
    ASSERT_GE(p.elementCount(), 7);
    auto at = [&](int i) { return QPointF(p.elementAt(i).x, p.elementAt(i).y); };
    EXPECT_EQ(at(3), QPointF(0.5, 0));  // tip
    EXPECT_NEAR(at(2).x(), 0.3, 1e-12); // shoulders of the head
    EXPECT_NEAR(at(2).y(), 0.15, 1e-12);
    EXPECT_NEAR(at(4).x(), 0.3, 1e-12);
    EXPECT_EQ(at(0), QPointF(-0.5, 0.05));
    // Turned: from the origin straight up.
    const QPainterPath up = makeArrowPath({0, 0}, {0, 2}, 0.1, 0.3, 0.2).path;
    EXPECT_NEAR(up.elementAt(3).x, 0, 1e-12);
    EXPECT_NEAR(up.elementAt(3).y, 2, 1e-12);
    // A start equal to the end gives no direction, so the arrow is empty.
    EXPECT_TRUE(makeArrowPath({1, 1}, {1, 1}, 0.1, 0.3, 0.2).path.isEmpty());
}

TEST(NodeSearch, FirstGeometryNodeIsPreOrder) {
    auto root = sg::Node::make("root");
    auto first = sg::Node::make("first");
    auto grandchild = sg::Node::make(sg::Geometry::make(sg::Box{}), "grandchild");
    auto second = sg::Node::make(sg::Geometry::make(sg::Box{}), "second");
    root->addChild(first);
    root->addChild(second);
    first->addChild(grandchild);
    // The search is depth first in child order: first has no geometry but its grandchild does, and
    // that grandchild comes before second.
    EXPECT_EQ(firstGeometryNode(root), grandchild);
    EXPECT_EQ(firstGeometryNode(second), second);
    // A node without geometry and no children, or a null node, gives null.
    EXPECT_EQ(firstGeometryNode(sg::Node::make()), nullptr);
    EXPECT_EQ(firstGeometryNode(nullptr), nullptr);
}
