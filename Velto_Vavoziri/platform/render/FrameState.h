#pragma once
// One frame of a scene as the renderer and the picker see it: the camera, every visible node with
// geometry in world space (constraints evaluated from this frame's point of view, running scale
// actions applied, opacity multiplied down the tree) and the lights. Built on the CPU, so picking
// and tests use the very transforms that were drawn.
//
// A frame leaves out what cannot be seen or read (FrameDetail): nodes whose box lies wholly
// outside the view, and texts too small on screen to be read. What a frame leaves out is neither
// drawn nor picked.
//
// Threads: main thread (it reads a displayed scene).

#include "platform/render/MeshDetail.h"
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
    // The geometry's box in world space.
    BoundingBox worldBox;
    // Screen pixels per unit of the geometry's own coordinates where the geometry comes nearest
    // the eye (at most: the largest world scale, at the depth of the box's near side); 0 when not
    // worked out (the eye is within the box's reach, or the frame draws every segment).
    double pixelsPerUnit = 0;
    // The innermost filter group the node is drawn in (FrameState::filterGroups); -1: none.
    int filterGroup = -1;
};

// A node with image filters and its subtree: drawn apart from the frame, filtered, and laid over
// it (NodeFilterPass). Groups within a group are filtered first and laid over their outer group.
struct FilterGroup {
    NodePtr node;
    int parent = -1; // the group it lies in; -1: none
};

// Texts whose glyphs come out smaller than this on screen are left out.
constexpr double kMinimumTextPixels = 6;

// What a frame may leave out to draw faster.
struct FrameDetail {
    // Nodes whose geometry's box, in world space, lies wholly outside the view volume (beyond one
    // of its six planes) are left out; a box that straddles a plane is kept.
    bool cull = true;
    // Text geometries (labels) are left out when their glyph size, times the node's largest world
    // scale, comes out under this many pixels on screen at the depth of the text's centre (its
    // distance from the eye along the view direction): there they cannot be read, and hundreds
    // of them cost as much as the rest of the scene. With the vertical field of view f and a
    // viewport h pixels high, a text of glyph size s is left out beyond the depth
    //   s * h / (2 * tan(f / 2) * minimumTextPixels).
    // A text the eye is inside of, or behind, is kept (culling decides). 0 keeps every text.
    double minimumTextPixels = kMinimumTextPixels;
    // Rounded primitives seen small are drawn with fewer segments, their outline within this
    // many pixels of the true one (see MeshDetail.h). Picking keeps testing the true shapes.
    // 0 draws every segment.
    double meshErrorPixels = kMeshErrorPixels;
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
    // The unit direction the camera looks along (its -z axis in world space).
    Vec3 forward() const { return world.transformDirection({0, 0, -1}).normalized(); }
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
    // In the order met (an outer group before the groups within it).
    std::vector<FilterGroup> filterGroups;
    QSize viewport;
    // Nodes with geometry left out by culling, and texts left out for their size.
    int culledNodes = 0;
    int skippedTexts = 0;
    // What FrameDetail::meshErrorPixels was (0: every node draws its full mesh).
    double meshErrorPixels = 0;

    // The camera of `pointOfView` (a node with a camera; null picks a camera that frames the
    // whole scene from the front) for a viewport of `size` pixels.
    static FrameCamera cameraFor(const Scene &scene, const NodePtr &pointOfView, QSize size);
    // Walks the scene. `seconds` is the clock of running actions; `clock` may be null (actions
    // then stand at their start).
    static FrameState build(const Scene &scene, const NodePtr &pointOfView, QSize size,
                            double seconds, ActionClock *clock, const FrameDetail &detail = {});
    // The same, in the memory of `recycled` (a frame no longer needed), of which it keeps none
    // of the contents: a view that draws a large scene frame after frame would otherwise take a
    // megabyte afresh for every frame, and on a heap whose freed blocks are scattered that is a
    // page fault for every page of it.
    static FrameState build(const Scene &scene, const NodePtr &pointOfView, QSize size,
                            double seconds, ActionClock *clock, const FrameDetail &detail,
                            FrameState recycled);
    // A frame with nothing but the memory of `frame`'s lists, for a later build to take: it holds
    // no node, so it keeps no scene alive.
    static FrameState emptied(FrameState frame);

    // Screen pixels per world unit at depth 1 along the view direction: a length s at depth d
    // covers s * pixelsAtUnitDepth() / d pixels.
    double pixelsAtUnitDepth() const;

    // The world-space ray through a viewport point (pixels, origin top-left).
    void ray(QPointF point, Vec3 &origin, Vec3 &direction) const;
};

// A camera orientation looking from `eye` at `target` with y up.
Quaternion lookAtOrientation(const Vec3 &eye, const Vec3 &target);

} // namespace vv::sg
