/*
 * Checks that frameBox sets up a camera whose view holds a whole bounding box: the target sits at
 * the box's centre, the eye stands on the requested side, and boxSeen confirms that the box
 * reaches close to the edge of the view. Degenerate boxes and directions must still give finite
 * points, a minimum eye distance and a usable depth range.
 */
#include "platform/sg/Framing.h"

#include "support/BoxInView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace vv::sg;

namespace {

// One framing input: a label, the box to frame, the side to look from, and the view's
// width-to-height aspect.
struct FramingCase {
    const char *what;
    BoundingBox box;
    Vec3 direction;
    double aspect;
};

} // namespace

TEST(Framing, TheWholeBoxIsInsideTheViewAndFillsAGoodPartOfIt) {
    const Vec3 editor{0, 1.7, 2.5}, inspector{0, 1, 1.2}, side{1, 0.2, 0};
    const FramingCase cases[] = {
        {"a marker standing high", BoundingBox::of({-0.1, 1.5, -0.1}, {0.1, 1.7, 0.1}), editor, 1},
        {"a panel above the floor", BoundingBox::of({-0.6, 1.4, 0}, {0.6, 2.2, 0.01}), editor, 1},
        {"a long flat route", BoundingBox::of({-4, 0, -12}, {6, 0.1, 3}), editor, 1.5},
        {"a tall tower in a narrow pane", BoundingBox::of({-1, 0, -1}, {1, 30, 1}), editor, 0.4},
        {"a wide wall in a low pane", BoundingBox::of({-20, 0, 0}, {20, 3, 0.2}), editor, 3},
        {"a small thing far away", BoundingBox::of({40, -2, -60}, {40.2, -1.8, -59.8}), side, 1},
        {"a room seen from above", BoundingBox::of({-3, -1, -4}, {5, 2.5, 2}), inspector, 1.3},
    };
    // The same field of view goes to both frameBox and boxSeen, so the framing and the check agree
    // on the view.
    const double field = 60;
    for (const FramingCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Framing f = frameBox(c.box, c.direction, field, c.aspect);
        EXPECT_NEAR((f.target - c.box.center()).length(), 0, 1e-9);
        // The camera stands on the side it was asked to look from.
        EXPECT_GT((f.eye - f.target).normalized().dot(c.direction.normalized()), 0.999);
        const vv::test::BoxSeen seen = vv::test::boxSeen(c.box, f, field, c.aspect);
        EXPECT_TRUE(seen.whole);
        // Not so far away that the box shrinks: the corner that limits it is near the edge.
        EXPECT_GT(seen.reach, 0.8);
    }
}

TEST(Framing, DegenerateBoxesAndDirectionsStillGiveAUsableCamera) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        BoundingBox box;
        Vec3 direction;
    };
    const Case cases[] = {
        {"an empty box", BoundingBox{}, {0, 1, 1}},
        {"a point", BoundingBox::of({0, 2, 0}, {0, 2, 0}), {0, 1, 1}},
        {"an endless box", BoundingBox::of({-inf, 0, 0}, {1, 1, 1}), {0, 1, 1}},
        {"no direction", BoundingBox::of({0, 0, 0}, {1, 1, 1}), {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fifth argument, 0.5, is the least eye distance checked below. An empty box, a point,
        // an endless box or a zero direction must not leave the eye, the target or the depths
        // infinite or NaN.
        const Framing f = frameBox(c.box, c.direction, 60, 1, 0.5);
        EXPECT_TRUE(f.eye.isFinite());
        EXPECT_TRUE(f.target.isFinite());
        EXPECT_GE((f.eye - f.target).length(), 0.5 - 1e-9);
        EXPECT_GT(f.zNear, 0);
        // A positive near plane that lies before the far plane is what a perspective projection
        // needs.
        EXPECT_LT(f.zNear, f.zFar);
    }
}
