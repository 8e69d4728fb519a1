#pragma once
// Highlighting a node: a HighlightFilter named "highlightFilter" among the node's image filters,
// its intensity brought up or down by 0.4 s animations of the key path
// "filters.highlightFilter.inputIntensity". Offered for views that want to draw attention to a
// node; the renderer draws a filtered node over the rest of its frame.
//
// Threads: main thread, with the scene (unhighlight finishes on a later turn of the main loop).

#include "platform/sg/Node.h"

namespace vv {

inline const QString kHighlightFilterName = QStringLiteral("highlightFilter");
inline const QString kHighlightAnimationKey = QStringLiteral("highlightAnimationKey");
inline const QString kDehighlightAnimationKey = QStringLiteral("dehighlightAnimationKey");
constexpr double kHighlightSeconds = 0.4;

// Appends a highlight filter of that intensity and radius unless the node has one already.
void addHighlightFilter(const sg::NodePtr &node, double intensity, double radius);
// Adds the filter; when animated, its intensity rises from 0 to `intensity`.
void highlight(const sg::NodePtr &node, bool animated, double intensity, double radius);
// Adds the filter, its intensity rising from 0 to `intensity` and falling back, for ever.
void pulseHighlight(const sg::NodePtr &node, double intensity, double radius);
// Brings the intensity down to 0 and then takes the filter away. Says "filter NOT found" when the
// node has no highlight filter.
void unhighlight(const sg::NodePtr &node);
// Takes the highlight filter away at once.
void removeHighlightFilter(const sg::NodePtr &node);

} // namespace vv
