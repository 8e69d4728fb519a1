#pragma once
// Picking: the nodes whose triangles a ray through a viewport point meets, nearest first. Lines
// and points are not hit. Works on the CPU meshes and the frame's transforms (constraints and
// actions as drawn); what the frame left out (culled, or a text too small to read) is not hit.
// An instanced geometry is hit through its nearest instance, whose index the hit names: a mesh
// instance by its triangles, a sprite by the sphere it shows, at least as large as drawn (a
// distant point stays as easy to hit as it is to see). Main thread.

#include "platform/render/FrameState.h"

#include <vector>

namespace vv::sg {

struct HitResult {
    NodePtr node;
    Vec3 worldCoordinates;
    double distance = 0; // from the ray's origin on the near plane, world units
    // The index of the instance hit in an instanced geometry; -1 for other geometries.
    int instance = -1;
};

std::vector<HitResult> hitTest(const FrameState &frame, QPointF point);
// The same for a world-space ray.
std::vector<HitResult> hitTestRay(const FrameState &frame, const Vec3 &origin,
                                  const Vec3 &direction);

} // namespace vv::sg
