// Which sprites a frame draws, in which pass: what cannot show is left out, what may show is
// kept (however little of it reaches into the view), and each kept point is in one pass, the
// one its size on screen calls for.
#include "platform/render/SpriteSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vv::sg;

namespace {

// A camera at the origin looking down -z, 60 degrees up and down, 200 x 100 pixels, planes at
// 0.1 and 10: 86.6 pixels per unit at clip w = 1.
SpriteView view(float scale = 1) {
    QMatrix4x4 projection;
    projection.perspective(60, 2, 0.1f, 10);
    SpriteView v;
    v.clipFromLocal = projection;
    v.pixelsPerUnit = 100 * projection(1, 1) / 2;
    v.scale = scale;
    v.viewport = QSize(200, 100);
    return v;
}

enum class Pass { Left, Smallest, Larger };

Pass passOf(const SpriteSplit &split, std::uint32_t i) {
    for (std::uint32_t k : split.smallest)
        if (k == i)
            return Pass::Smallest;
    for (std::uint32_t k : split.larger)
        if (k == i)
            return Pass::Larger;
    return Pass::Left;
}

} // namespace

TEST(SpriteSplit, EachPointGoesToThePassItsSizeCallsForOrIsLeftOut) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // At depth d a sprite of radius r is 173.2 r / d pixels across. The view reaches 1.155 d
    // across and 0.577 d up; a pixel there is 0.01155 d.
    const struct {
        const char *name;
        SpritePoint point;
        Pass pass;
    } cases[] = {
        {"far in the middle: two pixels", {0, 0, -5, 0.01f}, Pass::Smallest},
        {"near in the middle: larger", {0, 0, -2, 0.05f}, Pass::Larger},
        {"just under the smallest size", {0, 0, -8.7f, 0.1f}, Pass::Smallest},
        {"just over the smallest size", {0, 0, -8.6f, 0.1f}, Pass::Larger},
        {"behind the eye", {0, 0, 2, 0.01f}, Pass::Left},
        {"behind the eye, large", {0, 0, 1, 5}, Pass::Left},
        {"between the eye and the near plane", {0, 0, -0.05f, 0.0001f}, Pass::Left},
        {"just past the near plane", {0, 0, -0.11f, 0.0001f}, Pass::Smallest},
        {"just before the far plane", {0, 0, -9.9f, 0.01f}, Pass::Smallest},
        {"beyond the far plane", {0, 0, -10.1f, 0.01f}, Pass::Left},
        {"centre on the right edge", {5.77f, 0, -5, 0.01f}, Pass::Smallest},
        {"centre half a pixel past the left edge", {-5.8f, 0, -5, 0.01f}, Pass::Smallest},
        {"three pixels past the top edge", {0, 3.1f, -5, 0.01f}, Pass::Left},
        {"far off to the side", {40, 0, -5, 0.01f}, Pass::Left},
        {"large, centre outside, its edge reaching in", {6.2f, 0, -5, 0.5f}, Pass::Larger},
        {"large, wholly outside", {7.5f, 0, -5, 0.5f}, Pass::Left},
        {"large, below, its edge reaching in", {0, -3.3f, -5, 0.5f}, Pass::Larger},
        {"not a number", {nan, 0, -5, 0.01f}, Pass::Left},
        {"depth not a number", {0, 0, nan, 0.01f}, Pass::Left},
    };
    std::vector<SpritePoint> points;
    for (const auto &c : cases)
        points.push_back(c.point);
    SpriteSplit split;
    splitSprites(points, view(), split);
    for (std::uint32_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(passOf(split, i), cases[i].pass) << cases[i].name;
    // In the points' order, each once.
    EXPECT_TRUE(std::is_sorted(split.smallest.begin(), split.smallest.end()));
    EXPECT_TRUE(std::is_sorted(split.larger.begin(), split.larger.end()));
}

TEST(SpriteSplit, TheNodesScaleAndTransformCount) {
    const std::vector<SpritePoint> points = {{0, 0, -5, 0.01f}, {3, 0, 0, 0.01f}};
    SpriteSplit split;
    // Scaled up twenty times: the far sprite is no longer the smallest.
    splitSprites(points, view(20), split);
    EXPECT_EQ(split.larger, std::vector<std::uint32_t>{0});
    // Moved 6 back: the second point comes into the view, the first passes the far plane.
    SpriteView moved = view();
    moved.clipFromLocal.translate(0, 0, -6);
    splitSprites(points, moved, split);
    EXPECT_EQ(split.smallest, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(split.larger.empty());
    // The lists are made anew each time, not added to.
    splitSprites({}, view(), split);
    EXPECT_TRUE(split.smallest.empty() && split.larger.empty());
}
