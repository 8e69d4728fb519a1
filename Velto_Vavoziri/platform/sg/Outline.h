#pragma once
// A flat outline in its own x-y plane (x to the right, y up) together with the flatness its
// curves are drawn with: the largest distance, in the outline's units, between a curve and the
// straight pieces that stand for it. Plain value: any thread.

#include <QPainterPath>

namespace vv::sg {

// The flatness an outline gets unless its maker sets another.
inline constexpr double kDefaultFlatness = 0.6;

struct Outline {
    QPainterPath path;
    double flatness = kDefaultFlatness;
};

} // namespace vv::sg
