/*
 * Builds a FrameState by walking the scene graph from its root. cameraFor first picks the camera.
 * Walker::visit then descends depth first: it composes each node's local matrix, with scale
 * actions and constraints applied, onto its parent's world matrix, multiplies opacity down the
 * tree and records filter groups and lights. It also adds every geometry that survives frustum
 * culling and small-text skipping. ActionClock keeps each node's action start time from frame to
 * frame. build reuses a recycled frame's list memory through emptied, and ray inverts the same
 * matrices for picking.
 */
#include "platform/render/FrameState.h"

#include "platform/memory/Prefetch.h"
#include "platform/sg/Constraint.h"

#include <algorithm>
#include <cmath>

namespace vv::sg {

double ActionClock::elapsed(const NodePtr &node, double now) {
    auto it = start_.find(node.get());
    // Entries are keyed by raw address, and the weak pointer confirms the entry still belongs to
    // this node; a new node at a freed node's address starts again from 0.
    if (it != start_.end() && it->second.first.lock() == node)
        return now - it->second.second;
    // Expired entries are swept only when the map reaches pruneAt_; the next threshold is twice
    // the survivors, at least 256. For example, 300 live entries after a sweep put the next sweep
    // at 600.
    if (start_.size() >= pruneAt_) {
        std::erase_if(start_, [](const auto &entry) { return entry.second.first.expired(); });
        pruneAt_ = std::max<size_t>(256, start_.size() * 2);
    }
    // The first sighting records `now`, so a node's actions start at t = 0 on the frame it first
    // appears.
    start_[node.get()] = {node, now};
    return 0;
}

Quaternion lookAtOrientation(const Vec3 &eye, const Vec3 &target) {
    // z points from the target back to the eye because the camera looks along its -z.
    Vec3 z = (eye - target).normalized(); // the camera looks along its -z
    if (z.length() == 0)
        return {};
    Vec3 up{0, 1, 0};
    // Within about 2.6 degrees of looking straight up or down, y would lie almost along z and the
    // cross product would vanish, so up switches to a z axis on the far side.
    if (std::abs(z.dot(up)) > 0.999)
        up = {0, 0, z.y > 0 ? -1.0 : 1.0};
    const Vec3 x = up.cross(z).normalized();
    const Vec3 y = z.cross(x);
    // The camera's axes become the columns of the rotation.
    const double r[3][3] = {{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}};
    return Quaternion::fromRotation(r).normalized();
}

FrameCamera FrameState::cameraFor(const Scene &scene, const NodePtr &pointOfView, QSize size) {
    FrameCamera cam;
    if (pointOfView && pointOfView->camera()) {
        cam.world = pointOfView->worldTransform();
        cam.fieldOfView = pointOfView->camera()->fieldOfView;
        cam.zNear = pointOfView->camera()->zNear;
        cam.zFar = pointOfView->camera()->zFar;
    } else {
        // No camera: look at the whole scene from the front, as a viewer of a new file expects.
        BoundingBox box = scene.rootNode->boundingBox().transformed(scene.rootNode->transform());
        Vec3 centre = box.empty ? Vec3{} : box.center();
        // Half the box diagonal bounds the scene; an empty scene uses radius 1, and a point-sized
        // one uses at least 1e-3.
        double radius = box.empty ? 1 : std::max(box.size().length() / 2, 1e-3);
        // The bounding sphere fits a 30-degree half-angle, which matches the default 60-degree
        // field of view. With radius 1, the distance is 1/tan 30° + 1 ≈ 2.732.
        const double distance = radius / std::tan(30 * M_PI / 180) + radius;
        const Vec3 eye = centre + Vec3{0, 0, distance};
        cam.world = Matrix4::compose(eye, lookAtOrientation(eye, centre), {1, 1, 1});
        // With radius 1 the near plane is at 0.732 and the far plane at 4.732; d/1000 keeps zNear
        // positive.
        cam.zNear = std::max(distance - radius * 2, distance / 1000);
        cam.zFar = distance + radius * 2;
    }
    // The view drops the camera node's scale: a scaled camera still sees the scene at its size.
    Vec3 p, s;
    Quaternion q;
    cam.world.decompose(p, q, s);
    const Matrix4 viewWorld = Matrix4::compose(p, q, {1, 1, 1});
    cam.view = viewWorld.inverted().toQt();
    // A zero-height viewport uses aspect 1 rather than dividing by zero.
    const double aspect = size.height() > 0 ? double(size.width()) / size.height() : 1;
    cam.projection.setToIdentity();
    cam.projection.perspective(float(cam.fieldOfView), float(aspect), float(cam.zNear),
                               float(cam.zFar));
    return cam;
}

namespace {

// The six planes of the view volume, taken from the rows of the view-projection matrix, with
// their normals pointing inwards.
struct Frustum {
    double planes[6][4];

    explicit Frustum(const QMatrix4x4 &viewProjection) {
        for (int i = 0; i < 6; ++i) {
            // Gribb–Hartmann extraction: row 3 plus or minus rows 0, 1 and 2 gives the left/right,
            // bottom/top and near/far planes.
            const QVector4D axis = viewProjection.row(i / 2), w = viewProjection.row(3);
            const QVector4D p = i % 2 == 0 ? w + axis : w - axis;
            const double length =
                std::sqrt(double(p.x()) * p.x() + double(p.y()) * p.y() + double(p.z()) * p.z());
            // A degenerate plane becomes all zeros, so it never excludes anything.
            const double k = length > 0 ? 1 / length : 0;
            planes[i][0] = p.x() * k;
            planes[i][1] = p.y() * k;
            planes[i][2] = p.z() * k;
            planes[i][3] = p.w() * k;
        }
    }

    // Whether the box lies wholly beyond one plane. The corner furthest along the plane's normal
    // decides; a hair of slack keeps boxes that touch a plane, whatever the rounding.
    bool excludes(const BoundingBox &box) const {
        if (box.empty)
            return false;
        for (const auto &p : planes) {
            // The positive vertex of the box is the one furthest along the normal; if even it lies
            // behind the plane, the whole box does.
            const double x = p[0] >= 0 ? box.max.x : box.min.x;
            const double y = p[1] >= 0 ? box.max.y : box.min.y;
            const double z = p[2] >= 0 ? box.max.z : box.min.z;
            if (p[0] * x + p[1] * y + p[2] * z + p[3] < -1e-6)
                return true;
        }
        return false;
    }
};

struct Walker {
    FrameState &frame;
    Vec3 viewerPosition;
    Quaternion viewerOrientation;
    double seconds;
    ActionClock *clock;
    FrameDetail detail;
    Frustum frustum;
    Vec3 forward;
    // Pixels per world unit at depth 1: a length s at depth d covers s * pixelsAtUnitDepth / d.
    double pixelsAtUnitDepth;

    // Whether the frame leaves the node's geometry out (and counts it).
    bool leavesOut(const Geometry &geometry, const Matrix4 &world, const BoundingBox &box) {
        // Culling comes first, so a culled text counts in culledNodes, not skippedTexts.
        if (detail.cull && frustum.excludes(box)) {
            ++frame.culledNodes;
            return true;
        }
        const Text *text = geometry.as<Text>();
        if (!text || detail.minimumTextPixels <= 0 || box.empty)
            return false;
        const double depth = (box.center() - viewerPosition).dot(forward);
        if (depth <= 0)
            return false;
        // For example, with a 1000-pixel viewport and a 60° field of view (866 pixels at unit
        // depth), glyph size 12 at scale 1 and depth 2000 covers 5.2 pixels. That is under 6, so
        // the text is skipped.
        const double pixels =
            glyphSize(text->font) * world.largestScale() * pixelsAtUnitDepth / depth;
        if (pixels >= detail.minimumTextPixels)
            return false;
        ++frame.skippedTexts;
        return true;
    }

    double pixelsPerUnit(const Matrix4 &world, const BoundingBox &box) const {
        if (detail.meshErrorPixels <= 0 || box.empty)
            return 0;
        const double nearest =
            (box.center() - viewerPosition).dot(forward) - (box.max - box.min).length() / 2;
        // The negated test also returns 0 when nearest is NaN.
        if (!(nearest > 0))
            return 0;
        return world.largestScale() * pixelsAtUnitDepth / nearest;
    }

    void visit(const NodePtr &node, const Matrix4 &parentWorld, double parentOpacity, int group) {
        // A hidden node takes its whole subtree with it.
        if (node->isHidden())
            return;
        if (!node->filters().empty()) {
            frame.filterGroups.push_back({node, group});
            // The group's index is its place in filterGroups; it is pushed with the enclosing
            // group as its parent, and the node's descendants take the new index.
            group = int(frame.filterGroups.size()) - 1;
        }
        Matrix4 local = node->localMatrix();
        if (!node->actions().empty()) {
            double factor = 1;
            const double t = clock ? clock->elapsed(node, seconds) : 0;
            // All running actions multiply together: factors of 2 and 0.5 at time t leave the
            // scale unchanged.
            for (const ScaleAction &a : node->actions())
                factor *= a.factorAt(t);
            const Matrix4 scaled =
                Matrix4::compose(node->position(), node->orientation(), node->scale() * factor);
            local =
                node->pivot() == Matrix4::identity() ? scaled : node->pivot().inverted() * scaled;
        }
        // The local matrix goes on the left: it applies before the parent's.
        Matrix4 world = local * parentWorld;
        // Each constraint replaces only the rotation and keeps position and scale; constraints
        // apply in list order, each one starting from the result of the one before.
        for (const Constraint &c : node->constraints()) {
            Vec3 p, s;
            Quaternion q;
            world.decompose(p, q, s);
            q = c.kind == Constraint::Kind::Billboard
                    ? billboardOrientation(c.freeAxes, p, q, viewerPosition, viewerOrientation)
                    : uprightOrientation(q);
            world = Matrix4::compose(p, q, s);
        }
        // Opacity is clamped before multiplying: a parent at 0.5 and a node at 0.4 give 0.2, and a
        // node set to 2 counts as 1.
        const double opacity = parentOpacity * std::clamp(node->opacity(), 0.0, 1.0);
        if (const auto &geometry = node->geometry()) {
            const BoundingBox box = geometry->boundingBox().transformed(world);
            if (!leavesOut(*geometry, world, box))
                frame.nodes.push_back(
                    {node, world, opacity, box, pixelsPerUnit(world, box), group});
        }
        // Lights are recorded whether or not the node has geometry, and they are never culled.
        if (node->light()) {
            frame.lights.push_back({*node->light(), world.translationPart(),
                                    world.transformDirection({0, 0, -1}).normalized()});
        }
        // A large scene's nodes and geometries lie all over the heap: while one node is visited
        // the one after the next is fetched, and the next one's geometry (its node in by now).
        const std::vector<NodePtr> &children = node->children();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i + 2 < children.size())
                prefetch(*children[i + 2]);
            if (i + 1 < children.size())
                if (const auto &geometry = children[i + 1]->geometry())
                    prefetch(*geometry);
            visit(children[i], world, opacity, group);
        }
    }
};

} // namespace

double FrameState::pixelsAtUnitDepth() const {
    // The field of view is clamped to 1e-3 to 179 degrees and halved in radians. A 60° view on a
    // 1000-pixel viewport gives 1000 / (2·tan 30°) ≈ 866.
    const double halfAngle = std::clamp(camera.fieldOfView, 1e-3, 179.0) * M_PI / 360;
    return std::max(1, viewport.height()) / (2 * std::tan(halfAngle));
}

// Moving a vector and then clearing it keeps its capacity; the camera and counters start at their
// defaults.
FrameState FrameState::emptied(FrameState frame) {
    FrameState out;
    const auto reuse = [](auto &to, auto &from) {
        to = std::move(from);
        to.clear();
    };
    reuse(out.nodes, frame.nodes);
    reuse(out.lights, frame.lights);
    reuse(out.filterGroups, frame.filterGroups);
    return out;
}

FrameState FrameState::build(const Scene &scene, const NodePtr &pointOfView, QSize size,
                             double seconds, ActionClock *clock, const FrameDetail &detail) {
    return build(scene, pointOfView, size, seconds, clock, detail, FrameState());
}

FrameState FrameState::build(const Scene &scene, const NodePtr &pointOfView, QSize size,
                             double seconds, ActionClock *clock, const FrameDetail &detail,
                             FrameState recycled) {
    FrameState frame = emptied(std::move(recycled));
    frame.viewport = size;
    // A negative mesh error is stored as 0, meaning every segment is drawn.
    frame.meshErrorPixels = std::max(detail.meshErrorPixels, 0.0);
    frame.camera = cameraFor(scene, pointOfView, size);
    Vec3 p, s;
    Quaternion q;
    // The viewer's position and orientation come from the camera world with its scale dropped;
    // billboard constraints face this viewer.
    frame.camera.world.decompose(p, q, s);
    Walker walker{frame,
                  p,
                  q,
                  seconds,
                  clock,
                  detail,
                  Frustum(frame.camera.projection * frame.camera.view),
                  frame.camera.forward(),
                  frame.pixelsAtUnitDepth()};
    // The root starts at identity, full opacity and no filter group.
    walker.visit(scene.rootNode, Matrix4::identity(), 1, -1);
    return frame;
}

void FrameState::ray(QPointF point, Vec3 &origin, Vec3 &direction) const {
    const double w = std::max(1, viewport.width()), h = std::max(1, viewport.height());
    // Pixel coordinates map to normalized device coordinates with y flipped: (0,0) becomes (-1,
    // 1), the top left.
    const double x = 2 * point.x() / w - 1, y = 1 - 2 * point.y() / h;
    const QMatrix4x4 inverse = (camera.projection * camera.view).inverted();
    // Unprojecting depth -1 and depth 1 gives points on the near and far planes; the ray starts on
    // the near plane.
    const QVector3D nearPoint = inverse.map(QVector3D(float(x), float(y), -1));
    const QVector3D farPoint = inverse.map(QVector3D(float(x), float(y), 1));
    origin = {nearPoint.x(), nearPoint.y(), nearPoint.z()};
    direction = (Vec3{farPoint.x(), farPoint.y(), farPoint.z()} - origin).normalized();
}

} // namespace vv::sg
