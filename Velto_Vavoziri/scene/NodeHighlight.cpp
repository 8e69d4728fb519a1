/*
 * Keeps at most one highlight filter in a node's filter list and animates its intensity. highlight
 * and pulseHighlight make sure the filter is there with fresh values, call off any pending fade,
 * and then animate under the highlight key. unhighlight sets the intensity to 0, animates the fall
 * under the dehighlight key, and after kHighlightSeconds removes the filter. The removal only
 * happens if the fade it stamped is still running, so a highlight or a second unhighlight in
 * between keeps the filter.
 */
#include "scene/NodeHighlight.h"

#include "platform/log/Say.h"
#include "scene/HighlightFilter.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace vv {

namespace {

sg::NumberAnimation intensityAnimation(double from, double to) {
    sg::NumberAnimation a;
    a.keyPath = sg::filterKeyPath(kHighlightFilterName, QStringLiteral("inputIntensity"));
    a.from = from;
    a.to = to;
    a.duration = kHighlightSeconds;
    return a;
}

// Gives the node a highlight filter with the intensity and radius asked for. A highlight asked for
// while an earlier one is being taken away keeps its filter: the pending removal is called off.
void showHighlightFilter(const sg::NodePtr &node, double intensity, double radius) {
    // This is a no-op when the filter is already present, which is why the values are set again
    // below.
    addHighlightFilter(node, intensity, radius);
    // Removing the fade means the delayed removal in unhighlight finds no matching animation and
    // leaves the filter alone.
    node->removeAnimation(kDehighlightAnimationKey);
    if (const sg::ImageFilterPtr filter = node->filter(kHighlightFilterName)) {
        filter->setValue(QStringLiteral("inputIntensity"), intensity);
        filter->setValue(QStringLiteral("inputRadius"), radius);
    }
}

} // namespace

void addHighlightFilter(const sg::NodePtr &node, double intensity, double radius) {
    // A node that already has a highlight filter is left unchanged, so its intensity and radius
    // stay as they were.
    if (!node || node->filter(kHighlightFilterName))
        return;
    std::vector<sg::ImageFilterPtr> filters = node->filters();
    filters.push_back(std::make_shared<HighlightFilter>(kHighlightFilterName, intensity, radius));
    node->setFilters(std::move(filters));
}

void highlight(const sg::NodePtr &node, bool animated, double intensity, double radius) {
    if (!node)
        return;
    showHighlightFilter(node, intensity, radius);
    if (animated)
        node->addAnimation(kHighlightAnimationKey, intensityAnimation(0, intensity));
}

void pulseHighlight(const sg::NodePtr &node, double intensity, double radius) {
    if (!node)
        return;
    showHighlightFilter(node, intensity, radius);
    sg::NumberAnimation pulse = intensityAnimation(0, intensity);
    pulse.autoreverses = true;
    // A repeat count of the largest float, with autoreverse, makes the pulse rise and fall without
    // end.
    pulse.repeatCount = std::numeric_limits<float>::max();
    node->addAnimation(kHighlightAnimationKey, pulse);
}

void unhighlight(const sg::NodePtr &node) {
    const sg::ImageFilterPtr filter = node ? node->filter(kHighlightFilterName) : nullptr;
    if (!filter) {
        say("filter NOT found");
        return;
    }
    const QString intensity = QStringLiteral("inputIntensity");
    // A filter without an intensity value fades from 0.
    const double previous = filter->value(intensity).value_or(0);
    // The model value is set to 0 before animating, so the intensity stays at 0 once the animation
    // ends.
    filter->setValue(intensity, 0);
    node->addAnimation(kDehighlightAnimationKey, intensityAnimation(previous, 0));
    // The fade's start time identifies this particular unhighlight. A later fade gets a different
    // start, and a highlight removes the fade entirely.
    const double started = node->animation(kDehighlightAnimationKey)->start;
    // Once the intensity is down the filter goes, unless a highlight came in between.
    QTimer::singleShot(int(kHighlightSeconds * 1000), [weak = std::weak_ptr(node), started] {
        const sg::NodePtr node = weak.lock();
        if (!node)
            return;
        const sg::RunningAnimation *fading = node->animation(kDehighlightAnimationKey);
        if (!fading || fading->start != started)
            return;
        node->removeAnimation(kDehighlightAnimationKey);
        node->removeAnimation(kHighlightAnimationKey);
        removeHighlightFilter(node);
    });
}

void removeHighlightFilter(const sg::NodePtr &node) {
    if (!node)
        return;
    std::vector<sg::ImageFilterPtr> filters = node->filters();
    // Only the first filter with the name is erased; addHighlightFilter never appends a second
    // one.
    const auto first = std::find_if(filters.begin(), filters.end(), [](const auto &f) {
        return f && f->name() == kHighlightFilterName;
    });
    if (first == filters.end())
        return;
    filters.erase(first);
    node->setFilters(std::move(filters));
}

} // namespace vv
