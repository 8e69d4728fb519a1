// What a part of a frame expects each batch to cost: the cost it had when last drawn, this frame
// or the one before, and nothing for a batch not drawn since; and whether a part goes on to it.
#include "platform/render/BatchCosts.h"

#include <gtest/gtest.h>

using vv::sg::BatchCosts;

namespace {

const int meshA = 0, meshB = 0, lines = 0;
const BatchCosts::Key roomMesh{&meshA, 0, 0}, roomOtherElement{&meshA, 1, 0},
    roomInstanced{&meshA, 0, 1}, points{&meshB, 0, 1}, outlines{&lines, 0, 2};

} // namespace

TEST(BatchCosts, ABatchIsExpectedToCostWhatItCostLastTimeForTwoFrames) {
    BatchCosts costs;
    costs.startFrame();
    EXPECT_EQ(costs.expected(roomMesh), 0) << "nothing drawn yet";
    costs.record(roomMesh, 6.5);
    costs.record(points, 4);
    EXPECT_EQ(costs.expected(roomMesh), 6.5);
    // Another element, or the same mesh drawn another way, is another batch.
    EXPECT_EQ(costs.expected(roomOtherElement), 0);
    EXPECT_EQ(costs.expected(roomInstanced), 0);

    costs.startFrame();
    EXPECT_EQ(costs.expected(roomMesh), 6.5) << "known from the frame before";
    costs.record(roomMesh, 7);
    EXPECT_EQ(costs.expected(roomMesh), 7) << "the newest cost stands";
    EXPECT_EQ(costs.expected(points), 4);

    // The points were not drawn in this frame or the one before: forgotten.
    costs.startFrame();
    costs.record(outlines, 3);
    EXPECT_EQ(costs.expected(points), 0);
    EXPECT_EQ(costs.expected(roomMesh), 7);
    costs.startFrame();
    costs.startFrame();
    EXPECT_EQ(costs.expected(roomMesh), 0);
    EXPECT_EQ(costs.expected(outlines), 0);
}

TEST(BatchCosts, APartGoesOnWhileTheNextBatchFitsInWhatIsLeft) {
    BatchCosts costs;
    costs.startFrame();
    costs.record(roomMesh, 6);
    struct Case {
        const char *name;
        double spentMs;
        BatchCosts::Key next;
        double partMs;
        bool fits;
    };
    const Case cases[] = {
        {"a known batch with room to spare", 2, roomMesh, 10, true},
        {"a known batch that would pass the time", 5, roomMesh, 10, false},
        {"exactly the time left is too much", 4, roomMesh, 10, false},
        {"an unknown batch while time is left", 9.9, points, 10, true},
        {"an unknown batch once the time is spent", 10, points, 10, false},
        {"no time at all", 0, points, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(costs.fits(c.spentMs, c.next, c.partMs), c.fits) << c.name;
}
