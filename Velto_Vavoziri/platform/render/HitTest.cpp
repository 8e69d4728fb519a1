/*
 * Finds the drawn nodes a ray meets. Each node takes the ray into its own coordinates through its
 * inverted world transform, where the ray is tested against the node's box. It is then tested
 * against triangles (plain meshes and mesh instances) or spheres (sprites). The nearest hit is
 * carried back to world coordinates. Each node hit gives one result, and results are sorted
 * nearest first by world distance. hitTest only turns a view point into a ray for hitTestRay.
 */
#include "platform/render/HitTest.h"

#include "platform/sg/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vv::sg {

namespace {

// Slab test: the ray's span of t, starting at 0 so boxes wholly behind the origin miss, is clipped
// by each axis's pair of planes; an empty span is a miss.
bool rayHitsBox(const Vec3 &o, const Vec3 &d, const BoundingBox &box) {
    double t0 = 0, t1 = std::numeric_limits<double>::infinity();
    const double oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z};
    const double lo[3] = {box.min.x, box.min.y, box.min.z},
                 hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i) {
        // A direction parallel to this axis never crosses its planes, so it hits only if the
        // origin already lies between them.
        if (std::abs(da[i]) < 1e-300) {
            if (oa[i] < lo[i] || oa[i] > hi[i])
                return false;
            continue;
        }
        // Example: origin x 0, direction x -2, box x from 1 to 3 gives a -0.5 and b -1.5, swapped
        // to -1.5 and -0.5; t1 becomes -0.5, below t0 of 0, so it misses.
        double a = (lo[i] - oa[i]) / da[i], b = (hi[i] - oa[i]) / da[i];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Möller-Trumbore; both faces count (picking a plane from behind still picks it).
bool rayHitsTriangle(const Vec3 &o, const Vec3 &d, const Vec3 &a, const Vec3 &b, const Vec3 &c,
                     double &t) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = d.cross(e2);
    const double det = e1.dot(p);
    // A ray parallel to the triangle's plane, or a triangle with no area, counts as a miss.
    if (std::abs(det) < 1e-15)
        return false;
    const double inv = 1 / det;
    const Vec3 s = o - a;
    const double u = s.dot(p) * inv;
    // u and v are barycentric weights; outside 0..1, or summing past 1, the point lies outside the
    // triangle.
    if (u < 0 || u > 1)
        return false;
    const Vec3 q = s.cross(e1);
    const double v = d.dot(q) * inv;
    if (v < 0 || u + v > 1)
        return false;
    t = e2.dot(q) * inv;
    // Hits behind the ray's origin are rejected.
    return t >= 0;
}

// The nearest hit of the ray o + t d with the mesh's triangles (t, in units of d), or infinity.
double nearestTriangle(const Mesh &mesh, const BoundingBox &box, const Vec3 &o, const Vec3 &d) {
    double best = std::numeric_limits<double>::infinity();
    // The box test first spares walking the triangles of a mesh the ray passes by.
    if (mesh.positions.empty() || !rayHitsBox(o, d, box))
        return best;
    auto test = [&](std::uint32_t i0, std::uint32_t i1, std::uint32_t i2) {
        const size_t n = mesh.positions.size();
        // Indices past the vertex list are skipped rather than read.
        if (i0 >= n || i1 >= n || i2 >= n)
            return;
        double t;
        if (rayHitsTriangle(o, d, toVec3(mesh.positions[i0]), toVec3(mesh.positions[i1]),
                            toVec3(mesh.positions[i2]), t))
            best = std::min(best, t);
    };
    for (const MeshElement &e : mesh.elements) {
        if (e.type == PrimitiveType::Triangles) {
            for (size_t i = 0; i + 2 < e.indices.size(); i += 3)
                test(e.indices[i], e.indices[i + 1], e.indices[i + 2]);
        } else if (e.type == PrimitiveType::TriangleStrip) {
            // Each window of three strip indices is one triangle; its winding alternates, but both
            // faces count, so the order does not matter.
            for (size_t i = 0; i + 2 < e.indices.size(); ++i)
                test(e.indices[i], e.indices[i + 1], e.indices[i + 2]);
        }
    }
    return best;
}

// The nearest t >= 0 where o + t d meets the sphere, or infinity.
double nearestSphere(const Vec3 &o, const Vec3 &d, const Vec3 &centre, double radius) {
    const Vec3 oc = o - centre;
    const double a = d.dot(d), b = 2 * oc.dot(d), c = oc.dot(oc) - radius * radius;
    const double disc = b * b - 4 * a * c;
    // a is zero only for a zero direction, which cannot hit.
    if (a <= 0 || disc < 0)
        return std::numeric_limits<double>::infinity();
    const double root = std::sqrt(disc);
    const double near = (-b - root) / (2 * a), far = (-b + root) / (2 * a);
    if (near >= 0)
        return near;
    // Example: an origin inside the sphere has near below 0 and far above, so the hit is at t 0.
    return far >= 0 ? 0 : std::numeric_limits<double>::infinity(); // inside: hit where it starts
}

struct Nearest {
    double t = std::numeric_limits<double>::infinity();
    int instance = -1;
};

// The nearest instance under the ray, given in the node's own coordinates.
Nearest nearestInstance(const FrameState &frame, const DrawNode &item, const Instanced &in,
                        const Vec3 &o, const Vec3 &d) {
    Nearest best;
    const BoundingBox one = in.prototypeBox();
    if (one.empty)
        return best;
    if (in.style == InstanceStyle::Mesh) {
        const Mesh &mesh = in.prototype->mesh();
        for (size_t i = 0; i < in.transforms.size(); ++i) {
            // Each instance's ray is taken into the prototype's coordinates, so the one prototype
            // mesh and box serve every instance.
            const Matrix4 inverse = in.transforms[i].inverted();
            // The ray keeps its parameter through the linear map: t means the same point.
            const double t = nearestTriangle(mesh, one, inverse.transformPoint(o),
                                             inverse.transformDirection(d));
            if (t < best.t)
                best = {t, int(i)};
        }
        return best;
    }
    // Sprites: spheres, each at least as wide as the dot drawn for it.
    const double radius = in.spriteRadius();
    const Vec3 eye = frame.camera.position();
    const Vec3 forward = frame.camera.forward();
    const double pixelsAtUnitDepth = frame.pixelsAtUnitDepth();
    // Clamped so a node scaled to nothing does not divide by zero.
    const double nodeScale = std::max(item.world.largestScale(), 1e-12);
    for (size_t i = 0; i < in.transforms.size(); ++i) {
        const Matrix4 &t = in.transforms[i];
        const Vec3 centre = t.transformPoint(one.center());
        const double depth = (item.world.transformPoint(centre) - eye).dot(forward);
        // The drawn dot's half-width in world units at this depth; a centre behind the eye clamps
        // depth to 0. Example: depth 10 and 500 pixels at unit depth make it kMinimumSpritePixels
        // / 2 × 10 / 500. Dividing by nodeScale then brings it into node coordinates.
        const double drawn = kMinimumSpritePixels / 2 * std::max(depth, 0.0) / pixelsAtUnitDepth;
        const double r = std::max(radius * t.largestScale(), drawn / nodeScale);
        const double hit = nearestSphere(o, d, centre, r);
        if (hit < best.t)
            best = {hit, int(i)};
    }
    return best;
}

} // namespace

std::vector<HitResult> hitTestRay(const FrameState &frame, const Vec3 &origin,
                                  const Vec3 &direction) {
    std::vector<HitResult> hits;
    for (const DrawNode &item : frame.nodes) {
        const Geometry &geometry = *item.node->geometry();
        const Matrix4 inverse = item.world.inverted();
        const Vec3 o = inverse.transformPoint(origin);
        const Vec3 d = inverse.transformDirection(direction);
        Nearest best;
        if (const Instanced *in = geometry.as<Instanced>()) {
            // Sprites skip the box check: their widened spheres may reach outside the node's box.
            if (rayHitsBox(o, d, geometry.boundingBox()) || in->style == InstanceStyle::Sprite)
                best = nearestInstance(frame, item, *in, o, d);
        } else {
            best.t = nearestTriangle(geometry.mesh(), geometry.boundingBox(), o, d);
        }
        if (std::isfinite(best.t)) {
            // t means the same point in both coordinate systems, so the node-space hit maps
            // straight to world space.
            const Vec3 world = item.world.transformPoint(o + d * best.t);
            hits.push_back({item.node, world, (world - origin).length(), best.instance});
        }
    }
    // Stable, so nodes at equal distance keep the frame's order.
    std::stable_sort(hits.begin(), hits.end(), [](const HitResult &a, const HitResult &b) {
        return a.distance < b.distance;
    });
    return hits;
}

std::vector<HitResult> hitTest(const FrameState &frame, QPointF point) {
    Vec3 origin, direction;
    frame.ray(point, origin, direction);
    return hitTestRay(frame, origin, direction);
}

} // namespace vv::sg
