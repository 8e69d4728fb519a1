// What one frame may upload: the first upload of every frame, then more while the frame has time
// and bytes left; a new frame starts afresh; without limits, everything; a view's frame less what
// building it took.
#include "platform/render/UploadBudget.h"

#include <gtest/gtest.h>

#include <vector>

using vv::sg::UploadBudget;

namespace {

struct Upload {
    double elapsedMs;
    std::size_t bytes;
};

} // namespace

TEST(UploadBudget, LetsUploadsInWhileTheFrameHasTimeAndBytesLeft) {
    struct Case {
        const char *name;
        UploadBudget::Limits limits;
        std::vector<Upload> uploads; // asked in this order, each uploaded when allowed
        std::vector<bool> allowed;
        int heldBack;
    };
    const Case cases[] = {
        {"unlimited lets everything in",
         {},
         {{0, 1 << 30}, {500, 1 << 30}, {900, 1}},
         {1, 1, 1},
         0},
        {"within time and bytes", {10, 100}, {{0, 40}, {4, 40}, {9.9, 19}}, {1, 1, 1}, 0},
        {"time spent holds the rest back", {10, 100}, {{0, 1}, {10, 1}, {11, 1}}, {1, 0, 0}, 2},
        {"bytes spent hold the rest back", {10, 100}, {{0, 60}, {1, 40}, {2, 1}}, {1, 1, 0}, 1},
        {"the first upload goes in beyond both", {10, 100}, {{50, 500}, {51, 1}}, {1, 0}, 1},
        {"a zero budget still uploads one a frame", {0, 0}, {{0, 1}, {0, 1}}, {1, 0}, 1},
    };
    for (const Case &c : cases) {
        UploadBudget budget(c.limits);
        budget.startFrame();
        for (std::size_t i = 0; i < c.uploads.size(); ++i) {
            const bool allowed = budget.allows(c.uploads[i].elapsedMs);
            EXPECT_EQ(allowed, c.allowed[i]) << c.name << ", upload " << i;
            if (allowed)
                budget.spent(c.uploads[i].bytes);
        }
        EXPECT_EQ(budget.heldBack(), c.heldBack) << c.name;
    }
}

TEST(UploadBudget, EveryFrameStartsAfresh) {
    UploadBudget budget({10, 100});
    budget.startFrame();
    budget.spent(100);
    EXPECT_FALSE(budget.allows(20));
    EXPECT_EQ(budget.heldBack(), 1);
    budget.startFrame();
    EXPECT_EQ(budget.heldBack(), 0);
    EXPECT_EQ(budget.uploads(), 0);
    EXPECT_TRUE(budget.allows(0));
    budget.spent(10);
    EXPECT_TRUE(budget.allows(1));
}

// A view's frame that spent its time building what it draws uploads less, down to a floor that
// keeps a large scene filling in.
TEST(UploadBudget, AViewFrameUploadsWhatTimeItsBuildingLeft) {
    const double full = UploadBudget::kViewFrame.milliseconds,
                 least = UploadBudget::kLeastViewFrameMs;
    ASSERT_GT(full, least + 2);
    struct Case {
        const char *name;
        double spentMs, expectedMs;
    };
    const Case cases[] = {
        {"nothing spent", 0, full},
        {"a clock that went back", -5, full},
        {"some spent", 2, full - 2},
        {"all but the floor spent", full - least, least},
        {"more than the frame's time spent", full * 3, least},
    };
    for (const Case &c : cases) {
        const UploadBudget::Limits limits = UploadBudget::viewFrameAfter(c.spentMs);
        EXPECT_DOUBLE_EQ(limits.milliseconds, c.expectedMs) << c.name;
        EXPECT_EQ(limits.bytes, UploadBudget::kViewFrame.bytes) << c.name;
    }
}
