#pragma once
// One frame of a scene as the renderer and the picker see it: the camera, every visible node with
// geometry in world space (constraints evaluated from this frame's point of view, running scale
// actions applied, opacity multiplied down the tree) and the lights. Built on the CPU, so picking
// and tests use the very transforms that were drawn.
//
// Threads: main thread (it reads a displayed scene).

#include "platform/sg/Light.h"
#include "platform/sg/Matrix4.h"
#include "platform/sg/Node.h"
#include "platform/sg/Scene.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QSize>

#include <memory>
#include <unordered_map>
#include <vector>

namespace vv::sg {

struct DrawNode {
    NodePtr node;
    Matrix4 world;
    double opacity = 1;
};

struct FrameLight {
    Light light;
    Vec3 position;
    Vec3 direction; // the light node's -z axis in world space
};

struct FrameCamera {
    Matrix4 world; // the point of view's world transform
    double fieldOfView = 60, zNear = 0.1, zFar = 100;
    QMatrix4x4 view, projection; // column-vector matrices, as GL takes them
    Vec3 position() const { return world.translationPart(); }
};

// Start times of running scale actions, kept from frame to frame.
class ActionClock {
public:
    // Seconds since `node` was first seen by this clock.
    double elapsed(const NodePtr &node, double now);

private:
    std::unordered_map<const Node *, std::pair<std::weak_ptr<Node>, double>> start_;
    size_t pruneAt_ = 256;
};

struct FrameState {
    FrameCamera camera;
    std::vector<DrawNode> nodes;
    std::vector<FrameLight> lights;
    QSize viewport;

    // The camera of `pointOfView` (a node with a camera; null picks a camera that frames the
    // whole scene from the front) for a viewport of `size` pixels.
    static FrameCamera cameraFor(const Scene &scene, const NodePtr &pointOfView, QSize size);
    // Walks the scene. `seconds` is the clock of running actions; `clock` may be null (actions
    // then stand at their start).
    static FrameState build(const Scene &scene, const NodePtr &pointOfView, QSize size,
                            double seconds, ActionClock *clock);

    // The world-space ray through a viewport point (pixels, origin top-left).
    void ray(QPointF point, Vec3 &origin, Vec3 &direction) const;
};

// A camera orientation looking from `eye` at `target` with y up.
Quaternion lookAtOrientation(const Vec3 &eye, const Vec3 &target);

} // namespace vv::sg
