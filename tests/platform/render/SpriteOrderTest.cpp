// The order sprites go to the GPU in: every point exactly once, whatever its coordinates, and
// points near each other in space near each other in the list.
#include "platform/render/SpriteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace vv::sg;

namespace {

double meanStep(const std::vector<Vec3> &points, const std::vector<std::uint32_t> &order) {
    double sum = 0;
    for (std::size_t k = 1; k < order.size(); ++k)
        sum += (points[order[k]] - points[order[k - 1]]).length();
    return sum / double(order.size() - 1);
}

} // namespace

TEST(SpriteOrder, EveryPointComesOnceWhateverItsCoordinates) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        std::vector<Vec3> points;
    } cases[] = {
        {"none", {}},
        {"one", {{1, 2, 3}}},
        {"all in one place", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"flat (no height)", {{0, 0, 0}, {5, 0, 1}, {2, 0, 4}, {1, 0, 1}}},
        {"not finite", {{nan, 0, 0}, {1, 2, 3}, {inf, 0, 0}, {0, -inf, 0}, {-1, 0, 1}}},
        {"far apart", {{-1e30, 0, 0}, {1e30, 0, 0}, {0, 0, 0}, {1e-30, 0, 0}}},
        {"a box too large for a double", {{-1e308, 1, 0}, {1e308, 0, 0}, {1e308, 2, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> order = spriteOrder(c.points);
        ASSERT_EQ(order.size(), c.points.size());
        std::sort(order.begin(), order.end());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i);
    }
}

TEST(SpriteOrder, NeighboursInSpaceComeTogether) {
    // A room's grid of points in shuffled order, as a scan may give them.
    std::vector<Vec3> points;
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 10; ++y)
            for (int z = 0; z < 40; ++z)
                points.push_back({x * 0.25, y * 0.25, z * 0.25 - 3});
    std::shuffle(points.begin(), points.end(), std::mt19937(3));
    std::vector<std::uint32_t> asGiven(points.size());
    for (std::uint32_t i = 0; i < asGiven.size(); ++i)
        asGiven[i] = i;
    const double shuffled = meanStep(points, asGiven);
    const double ordered = meanStep(points, spriteOrder(points));
    // Along a Z-order curve most steps go to a neighbouring cell; shuffled, a step crosses about
    // half the room.
    EXPECT_LT(ordered, 0.5) << "against " << shuffled;
    EXPECT_GT(shuffled, 3.0);
}

TEST(SpriteOrder, PointsNotFiniteComeFirstAndPointsOfOnePlaceKeepTheirOrder) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<Vec3> points = {{1, 1, 1}, {nan, 0, 0}, {0, 0, 0}, {1, 1, 1},
                                      {inf, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(spriteOrder(points), (std::vector<std::uint32_t>{1, 4, 2, 5, 0, 3, 6}));
}
