#include "platform/render/HitTest.h"

#include "platform/sg/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vv::sg {

namespace {

bool rayHitsBox(const Vec3 &o, const Vec3 &d, const BoundingBox &box) {
    double t0 = 0, t1 = std::numeric_limits<double>::infinity();
    const double oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z};
    const double lo[3] = {box.min.x, box.min.y, box.min.z},
                 hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(da[i]) < 1e-300) {
            if (oa[i] < lo[i] || oa[i] > hi[i])
                return false;
            continue;
        }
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
    if (std::abs(det) < 1e-15)
        return false;
    const double inv = 1 / det;
    const Vec3 s = o - a;
    const double u = s.dot(p) * inv;
    if (u < 0 || u > 1)
        return false;
    const Vec3 q = s.cross(e1);
    const double v = d.dot(q) * inv;
    if (v < 0 || u + v > 1)
        return false;
    t = e2.dot(q) * inv;
    return t >= 0;
}

} // namespace

std::vector<HitResult> hitTestRay(const FrameState &frame, const Vec3 &origin,
                                  const Vec3 &direction) {
    std::vector<HitResult> hits;
    for (const DrawNode &item : frame.nodes) {
        const Mesh &mesh = item.node->geometry()->mesh();
        if (mesh.positions.empty())
            continue;
        const Matrix4 inverse = item.world.inverted();
        const Vec3 o = inverse.transformPoint(origin);
        const Vec3 d = inverse.transformDirection(direction);
        if (!rayHitsBox(o, d, mesh.bounds()))
            continue;
        double best = std::numeric_limits<double>::infinity();
        auto test = [&](std::uint32_t i0, std::uint32_t i1, std::uint32_t i2) {
            const size_t n = mesh.positions.size();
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
                for (size_t i = 0; i + 2 < e.indices.size(); ++i)
                    test(e.indices[i], e.indices[i + 1], e.indices[i + 2]);
            }
        }
        if (std::isfinite(best)) {
            const Vec3 world = item.world.transformPoint(o + d * best);
            hits.push_back({item.node, world, (world - origin).length()});
        }
    }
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
