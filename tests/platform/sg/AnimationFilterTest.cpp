// Number animations and image filters on nodes: the value an animation gives over time, how a
// node keeps its animations by key, the filter inputs the renderer shows while they run, and
// copies of nodes keeping filters of their own.
#include "platform/sg/Animation.h"
#include "platform/sg/ImageFilter.h"
#include "platform/sg/Node.h"

#include "support/TestImageFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vv::sg;

namespace {

// A filter with one input, "inputLevel", that paints every pixel in that grey.
std::shared_ptr<vv::test::TestFilter> levelFilter(QString name, double level) {
    return std::make_shared<vv::test::TestFilter>(
        std::move(name),
        [](QImage in, double level) {
            in.fill(QColor(int(level), int(level), int(level)));
            return in;
        },
        level);
}

NumberAnimation levelAnimation(const QString &filter, double from, double to) {
    NumberAnimation a;
    a.keyPath = filterKeyPath(filter, "inputLevel");
    a.from = from;
    a.to = to;
    a.duration = 0.4;
    return a;
}

} // namespace

TEST(NumberAnimation, ValuesOverTimeThereAndBackAndWhenItEnds) {
    NumberAnimation once;
    once.from = 0, once.to = 2, once.duration = 0.4;
    NumberAnimation pulse = once;
    pulse.autoreverses = true;
    pulse.repeatCount = std::numeric_limits<float>::max();
    NumberAnimation twice = pulse;
    twice.repeatCount = 2;
    const double none = std::nan("");
    const struct {
        const char *what;
        const NumberAnimation &animation;
        double seconds, value; // NaN: no value (not started or finished)
    } cases[] = {
        {"once", once, -0.1, none},       {"once", once, 0, 0},
        {"once", once, 0.1, 0.5},         {"once", once, 0.3, 1.5},
        {"once", once, 0.4, none},        {"once", once, 5, none},
        {"pulse", pulse, 0.2, 1},         {"pulse", pulse, 0.6, 1},
        {"pulse", pulse, 0.7, 0.5},       {"pulse", pulse, 0.8, 0},
        {"pulse", pulse, 1e6 + 0.1, 0.5}, {"twice", twice, 1.1, 1.5},
        {"twice", twice, 1.5, 0.5},       {"twice", twice, 1.6, none},
    };
    for (const auto &c : cases) {
        const std::optional<double> v = c.animation.valueAt(c.seconds);
        if (std::isnan(c.value))
            EXPECT_FALSE(v.has_value()) << c.what << " at " << c.seconds;
        else {
            ASSERT_TRUE(v.has_value()) << c.what << " at " << c.seconds;
            EXPECT_NEAR(*v, c.value, 1e-9) << c.what << " at " << c.seconds;
        }
    }
    EXPECT_TRUE(pulse.repeatsForever());
    EXPECT_TRUE(std::isinf(pulse.activeDuration()));
    EXPECT_NEAR(twice.activeDuration(), 1.6, 1e-12);
    // No time at all: the end value at once, and then finished.
    NumberAnimation instant = once;
    instant.duration = 0;
    EXPECT_FALSE(instant.valueAt(0).has_value());
}

TEST(NodeAnimations, AKeyHoldsOneAnimationAndFinishedOnesGoAsOthersCome) {
    auto node = Node::make();
    node->addAnimation("a", levelAnimation("f", 0, 1), 10);
    node->addAnimation("b", levelAnimation("f", 1, 0), 10);
    node->addAnimation("a", levelAnimation("f", 0, 5), 10.1);
    ASSERT_EQ(node->animations().size(), 2u);
    EXPECT_EQ(node->animation("a")->animation.to, 5);
    EXPECT_EQ(node->animation("a")->start, 10.1);
    // "b" ended at 10.4: adding another at 11 drops it.
    node->addAnimation("c", levelAnimation("f", 0, 1), 11);
    EXPECT_EQ(node->animation("b"), nullptr);
    node->removeAnimation("c");
    EXPECT_EQ(node->animation("c"), nullptr);
    EXPECT_EQ(node->animations().size(), 0u); // "a" had ended by 11 as well
}

TEST(NodeFilters, AnimatedInputsShowOnCopiesAndTheLastAnimationAddedWins) {
    auto node = Node::make();
    auto glow = levelFilter("glow", 100);
    auto other = levelFilter("other", 7);
    node->setFilters({glow, other});
    EXPECT_EQ(node->filter("other"), other);
    EXPECT_EQ(node->filter("missing"), nullptr);

    const double start = 50;
    node->addAnimation("up", levelAnimation("glow", 0, 200), start);
    node->addAnimation("down", levelAnimation("glow", 40, 0), start + 0.2);
    // Paths that lead nowhere are passed over.
    node->addAnimation("lost", levelAnimation("missing", 0, 1), start);
    NumberAnimation wrongInput = levelAnimation("other", 0, 1);
    wrongInput.keyPath = filterKeyPath("other", "inputNothing");
    node->addAnimation("wrong", wrongInput, start);

    const struct {
        double now, glow;
    } cases[] = {
        {start + 0.1, 50},  // only "up" runs
        {start + 0.3, 30},  // "down" came later and wins
        {start + 0.5, 10},  // "up" ended; "down" still runs
        {start + 0.7, 100}, // both ended: the filter's own value
    };
    for (const auto &c : cases) {
        const std::vector<ImageFilterPtr> shown = presentedFilters(*node, c.now);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_NEAR(*shown[0]->value("inputLevel"), c.glow, 1e-9) << c.now - start;
        EXPECT_EQ(shown[1], other) << "not animated: the node's own filter";
    }
    // The node's filter itself never changed.
    EXPECT_EQ(*glow->value("inputLevel"), 100);
}

TEST(NodeFilters, ACopyOfANodeHasFiltersOfItsOwn) {
    auto node = Node::make("n");
    node->setFilters({levelFilter("glow", 3)});
    node->addAnimation("up", levelAnimation("glow", 0, 1), 1);
    const NodePtr copy = node->clone();
    ASSERT_EQ(copy->filters().size(), 1u);
    EXPECT_NE(copy->filter("glow"), node->filter("glow"));
    copy->filter("glow")->setValue("inputLevel", 9);
    EXPECT_EQ(*node->filter("glow")->value("inputLevel"), 3);
    EXPECT_NE(copy->animation("up"), nullptr);
}
