// The 3D view's samples per pixel as frames are timed: down while frames are too dear, back up
// while they are cheap, never back to a level that proved too dear (until a resize) or that the
// driver refused.
#include "platform/render/MultisampleChoice.h"

#include <gtest/gtest.h>

#include <vector>

using vv::sg::MultisampleChoice;

namespace {

// Feeds one settle period and one window of frames that each take `ms`; gives the samples then.
int window(MultisampleChoice &choice, double ms, double budget = 16) {
    for (int i = 0; i < MultisampleChoice::kSettle + MultisampleChoice::kWindow; ++i)
        choice.frameTimed(ms, budget);
    return choice.samples();
}

} // namespace

TEST(MultisampleChoice, StartsAtWhatIsWantedAndTheDriverOffers) {
    struct Case {
        int wanted, driver, samples;
    };
    const Case cases[] = {{4, 4, 4}, {4, 8, 4}, {8, 4, 4}, {4, 0, 0},
                          {0, 8, 0}, {3, 8, 2}, {1, 8, 0}, {4, 2, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(MultisampleChoice(c.wanted, c.driver).samples(), c.samples)
            << c.wanted << " wanted, driver " << c.driver;
}

TEST(MultisampleChoice, FollowsWhatFramesCost) {
    struct Case {
        const char *name;
        std::vector<double> windows; // the cost of every frame in each window, in ms
        std::vector<int> samples;    // the samples after each window
    };
    const Case cases[] = {
        {"cheap frames keep 4", {2, 2, 2}, {4, 4, 4}},
        {"dear frames step down to none", {40, 40, 40, 40}, {2, 0, 0, 0}},
        {"a level that fits is kept", {20, 10, 10}, {2, 2, 2}},
        {"between a third and the whole budget: stay", {20, 8, 8}, {2, 2, 2}},
        {"a level that proved too dear is not tried again", {20, 30, 3, 3}, {2, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        MultisampleChoice choice(4, 8);
        for (size_t i = 0; i < c.windows.size(); ++i)
            EXPECT_EQ(window(choice, c.windows[i]), c.samples[i]) << c.name << ", window " << i;
    }
}

TEST(MultisampleChoice, ASoftwareRasteriserStartsWithoutAndGainsSamplesOnlyWhileCheap) {
    struct Case {
        const char *name;
        std::vector<double> windows;
        std::vector<int> samples;
    };
    const Case cases[] = {
        {"dear frames stay without", {40, 40}, {0, 0}},
        {"cheap frames step up", {2, 2, 2}, {2, 4, 4}},
        {"a level that proves too dear is left again", {2, 20, 2}, {2, 0, 0}},
    };
    for (const Case &c : cases) {
        MultisampleChoice choice(4, 8, true);
        EXPECT_EQ(choice.samples(), 0) << c.name;
        for (size_t i = 0; i < c.windows.size(); ++i)
            EXPECT_EQ(window(choice, c.windows[i]), c.samples[i]) << c.name << ", window " << i;
    }
    EXPECT_EQ(MultisampleChoice(0, 8, true).samples(), 0);

    struct Renderer {
        const char *name;
        bool software;
    };
    const Renderer renderers[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Intel(R) UHD Graphics 620", false},
        {"Software Rasterizer", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
        {nullptr, false},
    };
    for (const Renderer &r : renderers)
        EXPECT_EQ(MultisampleChoice::isSoftwareRasteriser(r.name), r.software)
            << (r.name ? r.name : "none");
}

TEST(MultisampleChoice, ASlowFrameAmongFastOnesChangesNothing) {
    MultisampleChoice choice(4, 4);
    for (int i = 0; i < MultisampleChoice::kSettle; ++i)
        choice.frameTimed(500, 16); // uploads and shader builds: not judged
    for (int i = 0; i < MultisampleChoice::kWindow; ++i)
        EXPECT_FALSE(choice.frameTimed(i % 4 == 0 ? 100 : 4, 16));
    EXPECT_EQ(choice.samples(), 4);
}

TEST(MultisampleChoice, ANewSceneIsJudgedOnItsOwnFrames) {
    struct Case {
        const char *name;
        bool software;
        double before, after; // ms a frame of the scene before and of the new one
        int samples;          // once the new scene's first window is judged
    };
    const Case cases[] = {
        {"cheap frames before do not raise the samples for a dear scene", true, 2, 40, 0},
        {"dear frames before do not lower them for a cheap one", false, 40, 3, 4},
        {"cheap after cheap still steps up", true, 2, 2, 2},
    };
    for (const Case &c : cases) {
        MultisampleChoice choice(4, 4, c.software);
        const int start = choice.samples();
        // A window all but full of the scene shown before.
        for (int i = 0; i < MultisampleChoice::kSettle + MultisampleChoice::kWindow - 1; ++i)
            EXPECT_FALSE(choice.frameTimed(c.before, 16)) << c.name;
        choice.sceneChanged();
        // The new scene's first frame pays for its uploads; none of them may change the
        // samples before its settle is over.
        for (int i = 0; i < MultisampleChoice::kSettle; ++i)
            EXPECT_FALSE(choice.frameTimed(i == 0 ? 300 : c.after, 16)) << c.name;
        EXPECT_EQ(choice.samples(), start) << c.name;
        for (int i = 0; i < MultisampleChoice::kWindow; ++i)
            choice.frameTimed(c.after, 16);
        EXPECT_EQ(choice.samples(), c.samples) << c.name;
    }
}

TEST(MultisampleChoice, ResizingLiftsCostBarsButNotRefusals) {
    MultisampleChoice choice(4, 4);
    EXPECT_EQ(window(choice, 20), 2); // 4 too dear
    choice.resized();
    EXPECT_EQ(window(choice, 3), 4); // the smaller view affords 4 again

    MultisampleChoice refusing(4, 4);
    refusing.refused(); // no framebuffer with 4 samples
    EXPECT_EQ(refusing.samples(), 2);
    refusing.resized();
    EXPECT_EQ(window(refusing, 1), 2);
    refusing.refused();
    refusing.refused(); // refusing none changes nothing
    EXPECT_EQ(refusing.samples(), 0);
}
