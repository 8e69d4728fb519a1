/*
 * Shared geometry helpers: vector lengths and directions, angles and turns in the floor plane, the
 * device's matrix, and flat outlines built as Qt painter paths. The outline builders rest on
 * polygonCorners: polygonPath and starPath take their corners from it, and roundedPolygonPath
 * rounds any list of corners with quadratic curves. Corner counts are checked against kMaxCorners
 * before any point is made. No function keeps state between calls.
 */
#include "scene/Utils.h"

#include <cmath>
#include <numbers>

namespace vv {

using sg::Vec3;

namespace {

using sg::kPi;

// Rounding the sum to float before the root makes the result a single-precision length; for
// example, (3, 4, 0) gives 25, then 5.
float singleSqrt(double sumOfSquares) {
    const float single = static_cast<float>(sumOfSquares);
    // Lengths beyond about 1.8e19 square to more than a float holds; their root still fits.
    if (std::isinf(single))
        return static_cast<float>(std::sqrt(sumOfSquares));
    return std::sqrt(single);
}

QPointF mid(QPointF a, QPointF b) {
    return (a + b) / 2;
}

} // namespace

float vectorLength(const Vec3 &v) {
    return singleSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float vectorDistance(const Vec3 &a, const Vec3 &b) {
    return vectorLength(b - a);
}

// A length that is zero, NaN or infinite gives the zero vector; for example, (0, 3, 4) has length
// 5 and becomes (0, 0.6, 0.8).
Vec3 normalizedVector(const Vec3 &v) {
    const double l = vectorLength(v);
    if (!(l > 0) || !std::isfinite(l))
        return {};
    return v / l;
}

// Each heading is atan2(z, x), so a difference of two headings lies within ±360 degrees and each
// wrapping loop runs at most once. For example, a heading of 170 minus one of -170 gives 340,
// which wraps to -20. A NaN component gives 0.
double signedAngleXZ(const Vec3 &a, const Vec3 &b) {
    double angle = (std::atan2(a.z, a.x) - std::atan2(b.z, b.x)) * 180 / kPi;
    if (!std::isfinite(angle))
        return 0;
    while (angle < -180)
        angle += 360;
    while (angle > 180)
        angle -= 360;
    return angle;
}

// w is the direction from c to a and u the direction from a to b; the sign of their cross product
// in the floor plane decides. For c (0,0,0), a (1,0,0) and b (1,0,1), w is (1,0,0) and u is
// (0,0,1), which gives 1, so the result is true. Coincident points give zero vectors and so false.
bool isPositiveTurnXZ(const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    const Vec3 w = normalizedVector(a - c);
    const Vec3 u = normalizedVector(b - a);
    return u.z * w.x - u.x * w.z > 0;
}

// (0, 0, 1) gives (pi/2, 0, 0), the same as the zero vector; (1, 0, 0) gives (pi/2, pi/2, 0).
Vec3 directionEulerAngles(const Vec3 &d) {
    const double l = vectorLength(d);
    if (!(l > 0) || !std::isfinite(l))
        return {1.5707963267948966, 0, 0};
    // A length rounded in single precision can fall just short of |d.z|.
    const double c = std::fmax(-1.0, std::fmin(1.0, d.z / l));
    return {1.5707963267948966, std::acos(c), std::atan2(d.y, d.x)};
}

// Value i goes to row i / 4 and column i % 4, so index 6 lands in m[1][2]. One value that is not
// finite rejects the whole matrix.
std::optional<sg::Matrix4> matrix4FromFloatArray(const std::vector<float> &values) {
    if (values.size() < 16)
        return std::nullopt;
    sg::Matrix4 m;
    for (int i = 0; i < 16; ++i) {
        const float v = values[static_cast<size_t>(i)];
        if (!std::isfinite(v))
            return std::nullopt;
        m.m[i / 4][i % 4] = static_cast<double>(v);
    }
    return m;
}

std::optional<sg::Matrix4> matrix4FromFloatArray(const std::optional<std::vector<float>> &values) {
    if (!values)
        return std::nullopt;
    return matrix4FromFloatArray(*values);
}

// With n 4, radius 1, start pi/2 and centre (0, 0), the corners are about (0,1), (-1,0), (0,-1)
// and (1,0), going counter-clockwise with y up.
std::vector<QPointF> polygonCorners(int n, double radius, double startAngle, QPointF centre) {
    std::vector<QPointF> points;
    // Counts come from authors' attributes: an absurd one must not exhaust memory. Far below
    // the limit a polygon already looks round at any size a preview shows.
    if (n < 3 || n > kMaxCorners)
        return points;
    points.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double theta = i * (360.0 / n) * kPi / 180 + startAngle;
        points.emplace_back(centre.x() + radius * std::cos(theta),
                            centre.y() + radius * std::sin(theta));
    }
    return points;
}

// At each corner p with neighbours a and b, the path enters at fraction c of the way from p
// towards the middle of edge a–p. It then curves, with p as the control point, to the matching
// point on edge p–b. With c 0.5, a (0,0) and p (2,0), the entry point is (1.5, 0); with c 0 the
// entry and exit points both fall on p, so the corner stays sharp. An empty list adds no segments.
sg::Outline roundedPolygonPath(const std::vector<QPointF> &points, double c) {
    sg::Outline outline;
    if (c > 0.05)
        outline.flatness = 0.005;
    QPainterPath &path = outline.path;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const QPointF p = points[i];
        // Indices wrap around, so the first corner's neighbours are the last corner and the second
        // one.
        const QPointF a = points[i == 0 ? n - 1 : i - 1];
        const QPointF b = points[i + 1 == n ? 0 : i + 1];
        const QPointF entry = c * mid(a, p) + (1 - c) * p;
        if (i == 0)
            path.moveTo(entry);
        else
            path.lineTo(entry);
        const QPointF exit = c * mid(b, p) + (1 - c) * p;
        // Qt keeps a quadratic curve as the equivalent cubic (control points at 2/3 towards p).
        path.quadTo(p, exit);
    }
    path.closeSubpath();
    return outline;
}

// The triangle fits a unit square: its apex is at (0, 0.5) and its base lies at y = -0.5.
sg::Outline trianglePath(double c) {
    return roundedPolygonPath({{0, 0.5}, {0.5, -0.5}, {-0.5, -0.5}}, c);
}

// This repeats polygonCorners' own limits, so that points[0] below always exists. A rounding below
// 0.05 draws straight edges.
sg::Outline polygonPath(int n, double radius, double c) {
    if (n < 3 || n > kMaxCorners)
        return {};
    const std::vector<QPointF> points = polygonCorners(n, radius, kPi / 2, {0, 0});
    if (c >= 0.05)
        return roundedPolygonPath(points, c);
    sg::Outline outline;
    outline.path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        outline.path.lineTo(points[i]);
    outline.path.closeSubpath();
    return outline;
}

// Inner corners are turned by pi/n, half the step between rays, so each one lies between two outer
// corners. The path alternates outer 0, inner 0, outer 1 and so on up to inner n-1, then closes;
// five rays give ten vertices.
sg::Outline starPath(int n, double outerRadius, double innerRadius) {
    sg::Outline outline;
    if (n < 3 || n > kMaxCorners)
        return outline; // an author's ray count below 3 draws nothing, as the polygon does
    const auto outer = polygonCorners(n, outerRadius, kPi / 2, {0, 0});
    const auto inner = polygonCorners(n, innerRadius, kPi / n + kPi / 2, {0, 0});
    QPainterPath &path = outline.path;
    path.moveTo(outer[0]);
    for (int i = 0; i + 1 < n; ++i) {
        path.lineTo(inner[static_cast<size_t>(i)]);
        path.lineTo(outer[static_cast<size_t>(i) + 1]);
    }
    path.lineTo(inner[static_cast<size_t>(n) - 1]);
    path.closeSubpath();
    return outline;
}

// The seven points are laid out in a frame whose x axis runs from start along the arrow and whose
// y axis runs across it; each point is then rotated by the direction of end minus start and moved
// to start. For start (0,0), end (10,0), tail width 2, head width 4 and head length 3, the tail
// runs to x 7 between y = ±1, the head widens to ±2 there, and the tip is at (10, 0).
sg::Outline makeArrowPath(QPointF start, QPointF end, double tailWidth, double headWidth,
                          double headLength) {
    sg::Outline outline;
    const double length = std::hypot(end.x() - start.x(), end.y() - start.y());
    if (!(length > 0) || !std::isfinite(length))
        return outline; // no direction to point in
    const double tail = length - headLength;
    const QPointF frame[] = {{0, tailWidth / 2}, {tail, tailWidth / 2},  {tail, headWidth / 2},
                             {length, 0},        {tail, -headWidth / 2}, {tail, -tailWidth / 2},
                             {0, -tailWidth / 2}};
    const double cosA = (end.x() - start.x()) / length;
    const double sinA = (end.y() - start.y()) / length;
    bool first = true;
    for (const QPointF &p : frame) {
        const QPointF q(start.x() + p.x() * cosA - p.y() * sinA,
                        start.y() + p.x() * sinA + p.y() * cosA);
        if (first)
            outline.path.moveTo(q);
        else
            outline.path.lineTo(q);
        first = false;
    }
    outline.path.closeSubpath();
    return outline;
}

// Depth-first search; a null node, or a subtree without geometry, gives null.
sg::NodePtr firstGeometryNode(const sg::NodePtr &node) {
    if (!node)
        return nullptr;
    if (node->geometry())
        return node;
    for (const sg::NodePtr &child : node->children())
        if (sg::NodePtr found = firstGeometryNode(child))
            return found;
    return nullptr;
}

void keepForHitsOnly(sg::Material &material) {
    material.colorBufferWriteMask = sg::ColorMaskNone;
    material.writesToDepthBuffer = false;
}

} // namespace vv
