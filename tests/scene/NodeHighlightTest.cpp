// Highlighting a node: what each operation leaves in the node's filter list and animations, and
// the highlight filter going once it has been brought down.
#include "scene/NodeHighlight.h"
#include "scene/HighlightFilter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vv;

namespace {

// A filter of another kind that a node may carry beside the highlight.
class PlainFilter : public sg::ImageFilter {
public:
    // Named "plain", which is how the expectations tell it apart from the highlight filter in a
    // node's filter list; it passes every image through unchanged and takes no values.
    PlainFilter() : ImageFilter("plain") {}
    std::optional<double> value(const QString &) const override { return std::nullopt; }
    bool setValue(const QString &, double) override { return false; }
    QImage outputImage(const QImage &input) const override { return input; }
    sg::ImageFilterPtr clone() const override { return std::make_shared<PlainFilter>(); }
};

// A case names only the fields it needs, in declaration order: the animations stay empty and pulse
// stays false unless given, so {{hf}, 2, 8} expects one highlight filter at intensity 2 and radius
// 8 with no animation at all.
struct Expected {
    QStringList filters;                           // names, in order
    double intensity = 0, radius = 0;              // of the highlight filter, when there is one
    std::optional<std::pair<double, double>> up{}; // highlightAnimationKey: from, to
    bool pulse = false;                            // ... reversing, for ever
    std::optional<std::pair<double, double>> down{}; // dehighlightAnimationKey: from, to
};

QStringList names(const sg::Node &node) {
    QStringList out;
    for (const auto &f : node.filters())
        out << f->name();
    return out;
}

// Checks the filter names in order, then intensity and radius only when a highlight filter is
// present, then each of the two animation keys: an animation must exist exactly when the case
// gives a from-to pair, and both drive the same intensity key path over 0.4 seconds.
void expectState(const sg::Node &node, const Expected &e, const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(names(node), e.filters);
    if (auto f = std::dynamic_pointer_cast<HighlightFilter>(node.filter(kHighlightFilterName))) {
        EXPECT_EQ(f->intensity(), e.intensity);
        EXPECT_EQ(f->radius(), e.radius);
    }
    const std::string intensityPath = "filters.highlightFilter.inputIntensity";
    for (const auto &[key, fromTo] :
         {std::pair{kHighlightAnimationKey, e.up}, std::pair{kDehighlightAnimationKey, e.down}}) {
        const sg::RunningAnimation *a = node.animation(key);
        // An ASSERT here returns from expectState, so a missing or unexpected animation skips the
        // checks that follow for this case.
        ASSERT_EQ(a != nullptr, fromTo.has_value()) << key.toStdString();
        if (!a)
            continue;
        EXPECT_EQ(a->animation.keyPath.toStdString(), intensityPath);
        EXPECT_EQ(a->animation.from, fromTo->first);
        EXPECT_EQ(a->animation.to, fromTo->second);
        EXPECT_EQ(a->animation.duration, 0.4);
        // Only the highlight animation of a pulsing case reverses and repeats; a dehighlight
        // animation never does.
        const bool pulse = key == kHighlightAnimationKey && e.pulse;
        EXPECT_EQ(a->animation.autoreverses, pulse);
        EXPECT_EQ(a->animation.repeatsForever(), pulse);
    }
}

const QString hf = kHighlightFilterName;

} // namespace

TEST(NodeHighlight, EachOperationLeavesItsFilterAndAnimation) {
    using Steps = std::function<void(const sg::NodePtr &)>;
    const struct {
        const char *what;
        Steps steps;
        Expected expected;
    } cases[] = {
        {"added", [](auto n) { addHighlightFilter(n, 2, 8); }, {{hf}, 2, 8}},
        {"added twice keeps the first",
         [](auto n) {
             addHighlightFilter(n, 2, 8);
             // The second call finds the filter already there, so 5 and 1 are dropped and 2 and 8
             // stay.
             addHighlightFilter(n, 5, 1);
         },
         {{hf}, 2, 8}},
        {"added after a filter of another kind",
         [](auto n) {
             n->setFilters({std::make_shared<PlainFilter>()});
             addHighlightFilter(n, 1, 3);
         },
         {{"plain", hf}, 1, 3}},
        {"highlighted at once", [](auto n) { highlight(n, false, 2, 8); }, {{hf}, 2, 8}},
        {"highlighted, animated",
         [](auto n) { highlight(n, true, 2, 8); },
         {{hf}, 2, 8, std::pair(0.0, 2.0)}},
        {"pulsing",
         [](auto n) { pulseHighlight(n, 3, 5); },
         {{hf}, 3, 5, std::pair(0.0, 3.0), true}},
        {"being taken away",
         [](auto n) {
             highlight(n, true, 2, 8);
             // Unhighlighting sets intensity to 0 but keeps radius 8 and the rising animation, and
             // starts a falling one from 2 to 0.
             unhighlight(n);
         },
         {{hf}, 0, 8, std::pair(0.0, 2.0), false, std::pair(2.0, 0.0)}},
        {"highlighted again while being taken away",
         [](auto n) {
             highlight(n, false, 2, 8);
             unhighlight(n);
             // Highlighting again drops the pending dehighlight animation and takes the new values
             // 4 and 6.
             highlight(n, true, 4, 6);
         },
         {{hf}, 4, 6, std::pair(0.0, 4.0)}},
        {"removed, the other filter kept",
         [](auto n) {
             n->setFilters({std::make_shared<PlainFilter>()});
             pulseHighlight(n, 3, 5);
             // The filter goes but the pulsing animation stays on the node, which is why the case
             // still expects it.
             removeHighlightFilter(n);
         },
         {{"plain"}, 0, 0, std::pair(0.0, 3.0), true}},
        {"removed without one", [](auto n) { removeHighlightFilter(n); }, {{}}},
    };
    for (const auto &c : cases) {
        auto node = sg::Node::make();
        c.steps(node);
        expectState(*node, c.expected, c.what);
    }
    // Without a node nothing happens and nothing fails.
    highlight(nullptr, true, 1, 1);
    pulseHighlight(nullptr, 1, 1);
    removeHighlightFilter(nullptr);
}

TEST(NodeHighlight, UnhighlightSaysWhenThereIsNoFilterAndOtherwiseTakesItAwayWhenDown) {
    {
        test::SaidLines said;
        auto bare = sg::Node::make();
        bare->setFilters({std::make_shared<PlainFilter>()});
        // With only another kind of filter, unhighlight says so and changes neither the filters
        // nor the animations.
        unhighlight(bare);
        EXPECT_TRUE(said.contains("filter NOT found"));
        EXPECT_EQ(names(*bare), QStringList{"plain"});
        EXPECT_EQ(bare->animations().size(), 0u);
        unhighlight(nullptr);
        // Two lines: one for the bare node and one for the null node.
        EXPECT_EQ(said.lines().size(), 2u);
    }

    // One node is highlighted again while its highlight goes; another's simply goes. Their
    // removals come due in the order they were asked for.
    auto kept = sg::Node::make();
    auto gone = sg::Node::make();
    pulseHighlight(kept, 2, 8);
    pulseHighlight(gone, 2, 8);
    unhighlight(kept);
    // Highlighting kept again before its removal comes due must keep its filter alive.
    highlight(kept, true, 3, 8);
    unhighlight(gone);
    ASSERT_TRUE(test::waitUntil([&] { return gone->filters().empty(); }));
    EXPECT_EQ(gone->animations().size(), 0u);
    // Kept's removal was asked before gone's, so once gone's has run kept's would have too; the
    // filter still being there, at the second highlight's intensity 3, shows that highlight
    // cancelled the removal.
    EXPECT_EQ(names(*kept), QStringList{hf});
    EXPECT_EQ(std::dynamic_pointer_cast<HighlightFilter>(kept->filter(hf))->intensity(), 3);
}
