/*
 * Checks scale actions, the upright and billboard constraints and the number formatters against
 * values worked out by hand, giving each call fixed inputs and comparing the result exactly or
 * within a tolerance.
 */
#include "platform/sg/Action.h"
#include "platform/sg/Constraint.h"
#include "platform/sg/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace vv::sg;

TEST(ScaleActionTest, RepeatingPulseSwingsBetweenFullAndHalf) {
    ScaleAction pulse;
    pulse.repeatForever = true;
    // The step factors chain: ×0.5 over the first half second, then ×2 over the next, so a cycle
    // lasts 1 s and ends back at 1, and 10 s is a whole number of cycles.
    pulse.steps = {{0.5, 0.5, Timing::EaseInEaseOut}, {2.0, 0.5, Timing::EaseInEaseOut}};
    const struct {
        double t, factor;
    } cases[] = {{0, 1}, {0.25, 0.75}, {0.5, 0.5}, {0.75, 0.75}, {1.0, 1}, {1.5, 0.5}, {10.0, 1}};
    // At 0.25 s the first step is half done, and the expected 0.75 lies exactly midway between 1
    // and 0.5, so the easing keeps the midpoint.
    for (const auto &c : cases)
        EXPECT_NEAR(pulse.factorAt(c.t), c.factor, 1e-12) << c.t;
    // Eased: slower at the start than linear.
    EXPECT_GT(pulse.factorAt(0.05), 1 - 0.5 * 0.1);

    ScaleAction once = pulse;
    once.repeatForever = false;
    // With one linear step to 3 over 1 s, the factor at 0.5 s is 1 + (3 − 1) × 0.5 = 2, and past
    // the end it holds at 3.
    once.steps = {{3, 1, Timing::Linear}};
    EXPECT_NEAR(once.factorAt(0.5), 2, 1e-12);
    EXPECT_EQ(once.factorAt(5), 3);
    EXPECT_EQ(ScaleAction{}.factorAt(1), 1);
}

TEST(ConstraintTest, UprightKeepsOnlyTheTurnAboutY) {
    const Quaternion yaw = Quaternion::fromAxisAngle({0, 1, 0}, 0.8);
    const Quaternion tilted = yaw * Quaternion::fromAxisAngle({1, 0, 0}, 0.0);
    const Quaternion q = uprightOrientation(tilted);
    EXPECT_NEAR(q.y, yaw.y, 1e-12);
    EXPECT_NEAR(q.w, yaw.w, 1e-12);
    const Quaternion rolled = uprightOrientation(Quaternion::fromEuler({0.3, 0.8, 0.2}));
    // Any pitch and roll is dropped, so only y and w remain, at unit length.
    EXPECT_EQ(rolled.x, 0);
    EXPECT_EQ(rolled.z, 0);
    EXPECT_NEAR(rolled.x * rolled.x + rolled.y * rolled.y + rolled.w * rolled.w, 1, 1e-12);
    // A pure half turn about x leaves nothing: the identity, not NaN.
    EXPECT_EQ(uprightOrientation({1, 0, 0, 0}), Quaternion::identity());
}

TEST(ConstraintTest, BillboardAboutYFacesTheViewer) {
    const Quaternion q =
        billboardOrientation(AxisY, {0, 0, 0}, {}, {5, 3, 0}, Quaternion::identity());
    // With only y free, the +z front turns level toward the viewer at (5, 3, 0), which gives the
    // direction (1, 0, 0).
    const Vec3 front = q.rotate({0, 0, 1});
    EXPECT_NEAR(front.x, 1, 1e-12);
    EXPECT_NEAR(front.y, 0, 1e-12);
    const Quaternion all =
        billboardOrientation(AxisAll, {0, 0, 0}, {}, {5, 3, 0}, Quaternion::fromEuler({1, 2, 3}));
    EXPECT_EQ(all, Quaternion::fromEuler({1, 2, 3}));
    const Quaternion look = billboardOrientation(AxisX | AxisY, {0, 0, 0}, {}, {0, 4, 4}, {});
    const Vec3 f = look.rotate({0, 0, 1});
    // With x and y free, the front aims straight at (0, 4, 4), which normalises to (0, √0.5,
    // √0.5).
    EXPECT_NEAR(f.y, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(f.z, std::sqrt(0.5), 1e-12);
    // The viewer at the node's place keeps the orientation it had.
    const Quaternion keep = Quaternion::fromEuler({0, 1, 0});
    EXPECT_EQ(billboardOrientation(AxisY, {1, 0, 1}, keep, {1, 5, 1}, {}), keep);
}

TEST(FormatTest, NumbersAreWrittenInTheCLocale) {
    const struct {
        double value;
        const char *text;
    } fixed[] = {{0, "0.00"}, {1, "1.00"}, {-1.255, "-1.25"}, {0.125, "0.12"}, {1234.5, "1234.50"}};
    for (const auto &c : fixed)
        EXPECT_EQ(fixed2(c.value), QString::fromLatin1(c.text)) << c.value;
    EXPECT_EQ(fixed2(Vec3{1, -2, 0.5}), "1.00 -2.00 0.50");
    const struct {
        float value;
        const char *text;
    } shortest[] = {{1.0f, "1.0"},   {0.5f, "0.5"},     {0.1f, "0.1"},
                    {-3.0f, "-3.0"}, {0.014f, "0.014"}, {1e20f, "1e+20"}};
    for (const auto &c : shortest)
        EXPECT_EQ(shortestFloat(c.value), QString::fromLatin1(c.text)) << c.value;
    EXPECT_EQ(shortestFloat(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(shortestDouble(2), "2.0");
    EXPECT_EQ(shortestDouble(0.1), "0.1");
}
