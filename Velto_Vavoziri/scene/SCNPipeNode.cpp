/*
 * Builds the triangle mesh of a round tube along a polyline and keeps it on a scene node.
 * makePipeParts cleans the points and sets a first ring across the first segment with
 * shortestRotation. It then walks the points, adding either one mitred ring or a run of bend rings
 * at each inner point, and joins each new ring to the one before it with two triangles per side.
 * SCNPipeNode stores the points and parameters, and every setter and append calls rebuild. rebuild
 * reruns makePipeParts from scratch and replaces the geometry, gParts_ and length_.
 */
#include "scene/SCNPipeNode.h"

#include <cmath>

namespace vv {

namespace {

struct F3 {
    float x = 0, y = 0, z = 0;
    F3 operator+(const F3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
    F3 operator-(const F3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
    F3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const F3 &o) const = default;
};

F3 cross(const F3 &a, const F3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const F3 &a, const F3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// 32-bit square root of the double sum of squares.
float length(const F3 &v) {
    const double s = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                     static_cast<double>(v.z) * v.z;
    return std::sqrt(static_cast<float>(s));
}
// The zero vector stays zero (a tube of radius 0 has zero normals, not NaN ones).
F3 normalise(const F3 &v) {
    const float l = length(v);
    return l > 0 ? F3{v.x / l, v.y / l, v.z / l} : F3{};
}
F3 toF3(const sg::Vec3 &v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
sg::Vec3 toVec3(const F3 &v) {
    return {v.x, v.y, v.z};
}

using Q = PipeRotation;

F3 xyz(const Q &q) {
    return {q.x, q.y, q.z};
}

// Rotates v by the unit quaternion q as v + w·t + q×t with t = 2(q×v), which needs no matrix.
F3 rotate(const Q &q, const F3 &v) {
    const F3 t = cross(xyz(q), v) * 2.0f;
    return v + t * q.w + cross(xyz(q), t);
}

Q multiply(const Q &a, const Q &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Returns an angle in [0, 2π]; the identity gives 0, which is how the tube loop sees that the last
// point needs no turn.
float angleOf(const Q &q) {
    return 2 * std::atan2(length(xyz(q)), q.w);
}
F3 axisOf(const Q &q) {
    return normalise(xyz(q));
}
Q aboutAxis(const F3 &n, float angle) {
    const float s = std::sin(angle / 2);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle / 2)};
}

// Turns unit a to unit b. With h on their bisector, |a×h| and a·h are the sine and cosine of half
// the angle, so a + b must not be near zero.
Q halfWay(const F3 &a, const F3 &b) {
    const F3 h = normalise(a + b);
    const F3 c = cross(a, h);
    return {c.x, c.y, c.z, dot(a, h)};
}

// The shortest rotation from direction a to direction b (both of unit length).
Q shortestRotation(const F3 &a, const F3 &b) {
    // An obtuse turn is split at the bisector h into two halves of at most 90°, each suited to
    // halfWay. Both halves turn about the same axis, so their product is the whole turn.
    if (dot(a, b) >= 0)
        return halfWay(a, b);
    F3 h = normalise(a) + normalise(b);
    // Nearly opposite directions (|a+b|² at most 2^-46) have no unique axis, so a half turn (w =
    // 0) is taken about an axis across a. That axis comes from the coordinate axis where a has its
    // smallest component, so the cross product is not short.
    if (dot(h, h) <= std::ldexp(1.0f, -46)) {
        F3 e;
        if (std::abs(a.x) <= std::abs(a.y) && std::abs(a.x) <= std::abs(a.z))
            e = {1, 0, 0};
        else if (std::abs(a.y) <= std::abs(a.z))
            e = {0, 1, 0};
        else
            e = {0, 0, 1};
        const F3 n = normalise(cross(a, e));
        return {n.x, n.y, n.z, 0};
    }
    h = normalise(h);
    return multiply(halfWay(a, h), halfWay(h, b));
}

// Returns points around a circle of radius r in the xz plane, turned by q, listed as p0, p1, p1,
// p2, p2 … p(e-1), p(e-1), p0. Each side thus owns its two end vertices; e = 3 gives 6 points.
std::vector<F3> ringPoints(int edges, float radius, const Q &q) {
    std::vector<F3> ring;
    if (edges < 1)
        return ring;
    ring.reserve(static_cast<size_t>(2 * edges));
    const float step = 6.283185f / static_cast<float>(edges);
    float alpha = 0;
    F3 first;
    for (int k = 0; k < edges; ++k) {
        const F3 p = rotate(q, {radius * std::cos(alpha), 0, radius * std::sin(alpha)});
        if (k == 0)
            first = p;
        ring.push_back(p);
        if (k > 0)
            ring.push_back(p);
        alpha += step;
    }
    ring.push_back(first);
    return ring;
}

} // namespace

std::shared_ptr<sg::Geometry> GeometryParts::geometry() const {
    sg::Mesh mesh;
    mesh.positions.reserve(vertices.size());
    for (const sg::Vec3 &v : vertices)
        mesh.positions.push_back(sg::toVec3f(v));
    for (const sg::Vec3 &n : normals)
        mesh.normals.push_back(sg::toVec3f(n));
    for (const QPointF &uv : uvs)
        mesh.texcoords.push_back({static_cast<float>(uv.x()), static_cast<float>(uv.y())});
    mesh.elements.push_back({sg::PrimitiveType::Triangles, 4, indices});
    return sg::Geometry::custom(std::move(mesh));
}

std::vector<sg::Vec3> makeRingPoints(int edges, float radius, const PipeRotation &q) {
    std::vector<sg::Vec3> out;
    for (const F3 &p : ringPoints(edges, radius, q))
        out.push_back(toVec3(p));
    return out;
}

// For side k, the vertices a+2k and a+2k+1 and the same two 2e further on form two triangles
// sharing the diagonal a+2k to a+2k+1+2e.
void appendBandIndices(std::vector<std::uint32_t> &indices, std::uint32_t a, int edges) {
    const auto e = static_cast<std::uint32_t>(edges);
    for (std::uint32_t k = 0; k < e; ++k) {
        indices.insert(indices.end(), {a + 2 * k + 1 + 2 * e, a + 2 * k + 1, a + 2 * k, a + 2 * k,
                                       a + 2 * k + 2 * e, a + 2 * k + 1 + 2 * e});
    }
}

std::pair<GeometryParts, double> makePipeParts(const std::vector<sg::Vec3> &input, int edges,
                                               int maxTurning, float r) {
    GeometryParts parts;
    // Points that coincide (in the 32-bit arithmetic of the rings) give a segment without a
    // direction: drop them.
    std::vector<F3> P;
    // Non-finite coordinates are dropped, and each point is compared with the last kept one after
    // conversion to float.
    for (const sg::Vec3 &v : input) {
        const F3 p = toF3(v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            continue;
        if (!P.empty() && !(length(p - P.back()) > 0))
            continue;
        P.push_back(p);
    }
    const size_t m = P.size();
    if (m < 2 || edges < 2)
        return {parts, 0.0};
    const size_t ringSize = 2 * static_cast<size_t>(edges);

    // up is the direction the current ring is square to; it starts as y because ringPoints builds
    // rings around y.
    F3 up{0, 1, 0};
    double L = 0;
    F3 cPrev = P[0];
    std::vector<double> u(ringSize);
    for (size_t k = 0; k < ringSize; ++k)
        u[k] = static_cast<double>(k) / (edges - 1);

    auto &V = parts.vertices;
    auto &N = parts.normals;
    auto &T = parts.uvs;
    auto &I = parts.indices;
    auto appendRing = [&](const std::vector<F3> &ring, const F3 &centre) {
        for (const F3 &p : ring) {
            N.push_back(toVec3(normalise(p)));
            V.push_back(toVec3(p + centre));
        }
    };
    auto appendUVs = [&] {
        for (size_t k = 0; k < ringSize; ++k)
            T.emplace_back(u[k], L);
    };
    // Joins the two most recently appended rings.
    auto bandFromLast = [&] {
        appendBandIndices(I, static_cast<std::uint32_t>(V.size() - 2 * ringSize), edges);
    };

    const F3 d0 = normalise(P[1] - P[0]);
    std::vector<F3> ring = ringPoints(edges, r, shortestRotation(up, d0));
    appendRing(ring, P[0]);
    appendUVs();
    up = d0;

    for (size_t i = 1; i < m; ++i) {
        Q q;
        // At an inner point, the last ring's positions and uvs are repeated with normals from
        // ring, which gives the next band its own start ring. At the last point q stays the
        // identity, so theta is 0 and the end ring is not turned.
        if (i + 1 < m) {
            const size_t from = V.size() - ringSize;
            for (size_t k = 0; k < ringSize; ++k) {
                V.push_back(V[from + k]);
                T.push_back(T[from + k]);
            }
            for (const F3 &p : ring)
                N.push_back(toVec3(normalise(p)));
            const F3 d = normalise(P[i + 1] - P[i]);
            q = shortestRotation(up, d);
        }
        const float theta = angleOf(q);
        const F3 axis = axisOf(q);
        const Q h = theta == 0 ? q : aboutAxis(axis, theta / 2);
        const float s = length(P[i] - P[i - 1]);
        // t is the turn's share of 180° times maxTurning; a 90° turn with maxTurning 8 gives t =
        // 4.
        const float t = std::fmin(1.0f, theta / 3.1415925f) * static_cast<float>(maxTurning);

        // A bend needs the segment just ended to be longer than the tube's diameter and more than
        // one step. For t = 4 there are four rings turned 22.5° apart, centred at (j/3 - 0.5)·r
        // along w from P[i]: -0.5r, -r/6, r/6 and 0.5r.
        if (s > 2 * r && t > 1) {
            const int n = static_cast<int>(t);
            const Q g = aboutAxis(axis, theta / t);
            const F3 w = normalise(rotate(aboutAxis(axis, theta / 2), up));
            for (int j = 0; j < n; ++j) {
                const F3 c = P[i] + w * ((static_cast<float>(j) / (t - 1) - 0.5f) * r);
                appendRing(ring, c);
                // L grows by the distance between ring centres, so the v coordinate follows the
                // bend path.
                L += length(c - cPrev);
                cPrev = c;
                appendUVs();
                bandFromLast();
                for (F3 &p : ring)
                    p = rotate(g, p);
                up = rotate(g, up);
            }
            continue;
        }
        // Mitre: the ring is turned by half the turn and placed at P[i]. It is then turned by the
        // other half, so it is square to the next segment when it becomes ring.
        std::vector<F3> turned = ring;
        for (F3 &p : turned)
            p = rotate(h, p);
        const F3 upTurned = rotate(h, up);
        appendRing(turned, P[i]);
        L += length(P[i] - cPrev);
        appendUVs();
        bandFromLast();
        for (F3 &p : turned)
            p = rotate(h, p);
        ring = std::move(turned);
        up = rotate(h, upTurned);
        cPrev = P[i];
    }
    return {std::move(parts), L};
}

SCNPipeNode::SCNPipeNode(std::vector<sg::Vec3> points, int edges, int maxTurning, float radius)
    : points_(std::move(points)), radius_(radius),
      edges_(edges), lineMaterials_{sg::Material::make()}, maxTurning_(maxTurning) {
    // With no points nothing is built. The constructor leaves the geometry's own materials, so
    // lineMaterials_ reaches the geometry only through setLineMaterials or rebuild.
    if (points_.empty())
        return;
    auto [parts, length] = makePipeParts(points_, edges_, maxTurning_, radius_);
    setGeometry(parts.geometry());
    gParts_ = std::move(parts);
    length_ = length;
}

std::shared_ptr<SCNPipeNode> SCNPipeNode::make(std::vector<sg::Vec3> points, int edges,
                                               int maxTurning, float radius) {
    return std::make_shared<SCNPipeNode>(std::move(points), edges, maxTurning, radius);
}

void SCNPipeNode::setPoints(std::vector<sg::Vec3> points) {
    points_ = std::move(points);
    rebuild();
}

void SCNPipeNode::setRadius(float radius) {
    radius_ = radius;
    rebuild();
}

void SCNPipeNode::setEdges(int edges) {
    edges_ = edges;
    rebuild();
}

void SCNPipeNode::setMaxTurning(int maxTurning) {
    maxTurning_ = maxTurning;
    rebuild();
}

void SCNPipeNode::setLineMaterials(std::vector<std::shared_ptr<sg::Material>> materials) {
    lineMaterials_ = std::move(materials);
    if (geometry())
        geometry()->materials = lineMaterials_;
}

void SCNPipeNode::append(const sg::Vec3 &point) {
    points_.push_back(point);
    rebuild();
}

void SCNPipeNode::appendPoints(const std::vector<sg::Vec3> &points) {
    points_.insert(points_.end(), points.begin(), points.end());
    rebuild();
}

void SCNPipeNode::rebuild() {
    if (points_.size() < 2) {
        setGeometry(nullptr);
        length_ = 0;
        return;
    }
    auto [parts, length] = makePipeParts(points_, edges_, maxTurning_, radius_);
    setGeometry(parts.geometry());
    // Needed on every rebuild because each one installs a new geometry object.
    geometry()->materials = lineMaterials_;
    gParts_ = std::move(parts);
    length_ = length;
}

sg::NodePtr SCNPipeNode::makeCopy() const {
    // The copy starts with no points, so its constructor builds nothing; the state is then copied
    // over, and the material objects are shared with this node.
    auto copy =
        std::make_shared<SCNPipeNode>(std::vector<sg::Vec3>{}, edges_, maxTurning_, radius_);
    copyNodeState(*copy);
    copy->vertices_ = vertices_;
    copy->length_ = length_;
    copy->points_ = points_;
    copy->lineMaterials_ = lineMaterials_;
    copy->gParts_ = gParts_;
    return copy;
}

} // namespace vv
