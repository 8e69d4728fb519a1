#pragma once
// Picking: the nodes whose triangles a ray through a viewport point meets, nearest first. Lines
// and points are not hit. Works on the CPU meshes and the frame's transforms (constraints and
// actions as drawn). Main thread.

#include "platform/render/FrameState.h"

#include <vector>

namespace vv::sg {

struct HitResult {
    NodePtr node;
    Vec3 worldCoordinates;
    double distance = 0; // from the ray's origin on the near plane, world units
};

std::vector<HitResult> hitTest(const FrameState &frame, QPointF point);
// The same for a world-space ray.
std::vector<HitResult> hitTestRay(const FrameState &frame, const Vec3 &origin,
                                  const Vec3 &direction);

} // namespace vv::sg
