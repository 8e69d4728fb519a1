#pragma once
// Simple node actions: a sequence of scalings, run once or repeated for ever. The renderer asks
// for the factor at the time since the action started and multiplies the node's scale by it.
// Plain values: any thread.

#include <QString>
#include <vector>

namespace vv::sg {

enum class Timing { Linear, EaseIn, EaseOut, EaseInEaseOut };

struct ScaleStep {
    double factor = 1;   // the scale is multiplied by this over the step
    double duration = 0; // seconds
    Timing timing = Timing::Linear;
};

struct ScaleAction {
    QString key;
    std::vector<ScaleStep> steps;
    bool repeatForever = false;

    // Seconds of one run through the steps.
    double duration() const;
    // The factor by which the node's starting scale is multiplied `seconds` after the start.
    double factorAt(double seconds) const;
};

// The eased progress 0..1 of a step at the linear progress t (0..1).
double easedProgress(Timing timing, double t);

} // namespace vv::sg
