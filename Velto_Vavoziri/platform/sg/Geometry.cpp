/*
 * Builds triangle meshes and bounding boxes for every kind of geometry parameters and caches them
 * in a Geometry. Primitive builders feed vertices and triangles through Builder, which fixes each
 * triangle's winding from its normals; MeshOf and BoxOf dispatch over the parameters variant,
 * while text and shapes are flattened to contours and extruded. A Geometry makes its mesh, box and
 * contours on first request and drops them when its parameters change or, when instanced, when its
 * prototype's revision moves on. makeMesh makes the same results from parameters alone for
 * adoptMesh, and the estimates size the work of a mesh not yet made.
 */
#include "platform/sg/Geometry.h"

#include "platform/sg/OutlineMesh.h"
#include "platform/sg/TextGlyphs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vv::sg {

namespace {

// NaN, infinities and negative sizes all become 0, so a bad parameter gives a flat or empty shape
// rather than non-finite vertex positions.
double nonNegative(double v) {
    return std::isfinite(v) && v > 0 ? v : 0;
}
int atLeast(int v, int minimum) {
    return std::max(v, minimum);
}

// Collects vertices and triangles; every triangle is wound counter-clockwise as seen from the
// side its vertex normals face, whatever order the generator hands it in.
struct Builder {
    // Positions, normals and texture coordinates grow in step, one entry each per vertex, so an
    // index from vertex() is valid in all three.
    Mesh mesh;
    // The single triangle list every builder fills; finish() adds it to the mesh only when it
    // holds triangles.
    MeshElement element;

    // Returns the new vertex's index; the normal is stored normalised, so callers may pass
    // unscaled normals such as the frustum's.
    std::uint32_t vertex(const Vec3 &p, const Vec3 &n, double u, double v) {
        mesh.positions.push_back(toVec3f(p));
        mesh.normals.push_back(toVec3f(n.normalized()));
        mesh.texcoords.push_back({static_cast<float>(u), static_cast<float>(v)});
        return static_cast<std::uint32_t>(mesh.positions.size() - 1);
    }

    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 pa = toVec3(mesh.positions[a]), pb = toVec3(mesh.positions[b]),
                   pc = toVec3(mesh.positions[c]);
        const Vec3 n = toVec3(mesh.normals[a]) + toVec3(mesh.normals[b]) + toVec3(mesh.normals[c]);
        // The cross product points the way the corners wind counter-clockwise; when it points
        // against the summed vertex normals, swapping b and c reverses the winding. Example:
        // corners (0,0,0), (0,1,0), (1,0,0) with normals +z give a cross of (0,0,-1), so the order
        // becomes a, c, b. A degenerate triangle gives 0 and keeps its order.
        if ((pb - pa).cross(pc - pa).dot(n) < 0)
            std::swap(b, c);
        element.indices.insert(element.indices.end(), {a, b, c});
    }

    // Splits the quad along the a-c diagonal; triangle() rewinds each half on its own.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }

    // A (rows + 1) x (cols + 1) grid of vertices from f(i, j), joined into quads.
    template <class F> void grid(int rows, int cols, F f) {
        // f must add exactly one vertex per call, in row-major order, since the quads below find
        // vertex (i, j) at base + i·stride + j. Example: rows 1, cols 3 gives 2 × 4 = 8 vertices
        // and 3 quads, the first joining 0, 4, 5, 1.
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (int i = 0; i <= rows; ++i)
            for (int j = 0; j <= cols; ++j)
                f(i, j);
        const auto stride = static_cast<std::uint32_t>(cols + 1);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const std::uint32_t a =
                    base + static_cast<std::uint32_t>(i) * stride + static_cast<std::uint32_t>(j);
                quad(a, a + stride, a + stride + 1, a + 1);
            }
    }

    Mesh finish() {
        element.type = PrimitiveType::Triangles;
        // With at most 65536 vertices every index from 0 to 65535 fits in two bytes; one more
        // vertex needs four.
        element.indexBytes = mesh.positions.size() <= 65536 ? 2 : 4;
        if (!element.indices.empty())
            mesh.elements.push_back(std::move(element));
        return std::move(mesh);
    }
};

// cos and sin of k quarter turns over `steps`, exactly 0 and 1 at the ends, so that patches
// meeting along an edge compute the same vertices there.
std::pair<double, double> quarterTurn(int k, int steps) {
    // The ends are returned exactly rather than computed. Steps of 0, the single vertex of a
    // corner patch's first row, takes the k ≤ 0 case, so it never divides by zero. Example:
    // quarterTurn(1, 2) is the cosine and sine of 45°.
    if (k <= 0)
        return {1, 0};
    if (k >= steps)
        return {0, 1};
    const double angle = k * kPi / 2 / steps;
    return {std::cos(angle), std::sin(angle)};
}

// A box with rounded edges: six flat faces, a strip of `segments` quads along each edge and a
// patch of segments² triangles at each corner. The flat faces are single quads, since nothing
// is curved there (cutting them along the chamfer lines would multiply the triangles for
// nothing).
Mesh boxMesh(const Box &b) {
    // Half extents of the sharp box. The radius is capped by the smallest half, so the inner box,
    // from which the rounded surface is offset, never has a negative size.
    const double half[3] = {nonNegative(b.width) / 2, nonNegative(b.height) / 2,
                            nonNegative(b.length) / 2};
    const double r = std::min({nonNegative(b.chamferRadius), half[0], half[1], half[2]});
    const int segs = atLeast(b.chamferSegmentCount, 1);
    // Example: 2 × 1 × 1 with radius 0.5 gives inner (0.5, 0, 0). Every flat face and the strips
    // along y and z are skipped; only the four strips along x and the corner patches remain.
    const double inner[3] = {half[0] - r, half[1] - r, half[2] - r};
    Builder out;
    // A point of the surface: `base` on the inner box pushed out by r along the unit `normal`.
    // Texture coordinates are those of the face the normal leans to most.
    auto vertex = [&](const double base[3], const double normal[3]) {
        // The face is the axis with the largest normal component, ties going to the lower axis. u
        // runs along the next axis and v along the one after, v counted down from the positive
        // side. Example: a +x normal takes u from y and v from z.
        int face = 0;
        for (int a = 1; a < 3; ++a)
            if (std::abs(normal[a]) > std::abs(normal[face]))
                face = a;
        const int ua = (face + 1) % 3, va = (face + 2) % 3;
        double p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = base[a] + r * normal[a];
        // Zero-size sides give 0 instead of dividing by zero.
        const double u = half[ua] > 0 ? (p[ua] + half[ua]) / (2 * half[ua]) : 0;
        const double v = half[va] > 0 ? (half[va] - p[va]) / (2 * half[va]) : 0;
        return out.vertex({p[0], p[1], p[2]}, {normal[0], normal[1], normal[2]}, u, v);
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        // When r is 0 the faces are drawn even where the box is flat, which keeps the sharp box at
        // its 24 vertices.
        if (r > 0 && (inner[ua] <= 0 || inner[va] <= 0))
            continue; // the chamfers meet: no flat part left
        for (int sign = -1; sign <= 1; sign += 2) {
            std::uint32_t corners[4];
            // The four corners go round the face; their order need not match the face's side,
            // since triangle() rewinds by the normal.
            const int su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                double base[3], normal[3] = {0, 0, 0};
                base[axis] = sign * inner[axis];
                base[ua] = su[k] * inner[ua];
                base[va] = sv[k] * inner[va];
                normal[axis] = sign;
                corners[k] = vertex(base, normal);
            }
            out.quad(corners[0], corners[1], corners[2], corners[3]);
        }
    }
    // A sharp box is complete with its six quads.
    if (r <= 0)
        return out.finish();
    // Edges along axis t, between the faces of axes a < b; angles are counted from a.
    for (int t = 0; t < 3; ++t) {
        // A strip along an axis with no inner length would have zero area, so it is left out.
        if (inner[t] <= 0)
            continue;
        // a and c are the two other axes in ascending order (t = 1 gives x and z). Along the
        // strip, k sweeps the normal from the a side to the c side, and i picks the strip's two
        // ends along t.
        const int a = t == 0 ? 1 : 0, c = t == 2 ? 1 : 2;
        for (int sa = -1; sa <= 1; sa += 2)
            for (int sc = -1; sc <= 1; sc += 2)
                out.grid(1, segs, [&](int i, int k) {
                    const auto [cosine, sine] = quarterTurn(k, segs);
                    double base[3], normal[3] = {0, 0, 0};
                    base[t] = (i == 0 ? -1 : 1) * inner[t];
                    base[a] = sa * inner[a];
                    base[c] = sc * inner[c];
                    normal[a] = sa * cosine;
                    normal[c] = sc * sine;
                    return vertex(base, normal);
                });
    }
    // Corners: rows of equal angle from the x axis, each row spread evenly from the y to the z
    // axis, so that the patch's sides are the three edge strips' ends.
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks the side of one axis: corner 5 (binary 101) is the
        // +x, -y, +z corner.
        const double sign[3] = {corner & 1 ? 1.0 : -1.0, corner & 2 ? 1.0 : -1.0,
                                corner & 4 ? 1.0 : -1.0};
        const double base[3] = {sign[0] * inner[0], sign[1] * inner[1], sign[2] * inner[2]};
        // Row i holds i + 1 vertices. Between rows i - 1 and i go i triangles pointing one way and
        // i - 1 the other, 2i - 1 in all, so a patch of segs rows has segs² triangles. Row 0 is
        // the single vertex on the x axis; previous is still empty there, so no triangle is made.
        std::vector<std::uint32_t> previous, row;
        for (int i = 0; i <= segs; ++i) {
            const auto [cosPolar, sinPolar] = quarterTurn(i, segs);
            row.clear();
            for (int j = 0; j <= i; ++j) {
                const auto [cosRound, sinRound] = quarterTurn(j, i);
                const double normal[3] = {sign[0] * cosPolar, sign[1] * sinPolar * cosRound,
                                          sign[2] * sinPolar * sinRound};
                row.push_back(vertex(base, normal));
            }
            for (int j = 0; j < i; ++j) {
                out.triangle(previous[size_t(j)], row[size_t(j)], row[size_t(j) + 1]);
                if (j + 1 < i)
                    out.triangle(previous[size_t(j)], row[size_t(j) + 1], previous[size_t(j) + 1]);
            }
            // The swap keeps the row just made as previous; the old one is cleared at the top of
            // the next row.
            std::swap(previous, row);
        }
    }
    return out.finish();
}

// A latitude-longitude sphere with half as many rows as columns, but at least 2. The seam column j
// = cols repeats j = 0 with u = 1, so the texture wraps once. Example: segmentCount 24 gives 12 ×
// 24 quads on 13 × 25 = 325 vertices.
Mesh sphereMesh(const Sphere &s) {
    const double r = nonNegative(s.radius);
    const int cols = atLeast(s.segmentCount, 3);
    const int rows = atLeast(cols / 2, 2);
    Builder out;
    out.grid(rows, cols, [&](int i, int j) {
        const double theta = kPi * i / rows;   // from the top pole
        const double phi = 2 * kPi * j / cols; // around y
        const Vec3 n{std::sin(theta) * std::sin(phi), std::cos(theta),
                     std::sin(theta) * std::cos(phi)};
        out.vertex(n * r, n, static_cast<double>(j) / cols, static_cast<double>(i) / rows);
    });
    return out.finish();
}

// A frustum along y: bottom radius at -height/2, top radius at +height/2, with caps.
Mesh frustumMesh(double top, double bottom, double height, int radial) {
    top = nonNegative(top);
    bottom = nonNegative(bottom);
    height = nonNegative(height);
    const int cols = atLeast(radial, 3);
    const double hy = height / 2;
    Builder out;
    out.grid(1, cols, [&](int i, int j) {
        const double phi = 2 * kPi * j / cols;
        const double rr = i == 0 ? top : bottom;
        const double y = i == 0 ? hy : -hy;
        const Vec3 radialDir{std::sin(phi), 0, std::cos(phi)};
        // This normal is at right angles to the slanted side. The side runs (radial·(top −
        // bottom), height), and its dot product with the normal is 0. Example: top 0, bottom 1,
        // height 2 gives radial·2 + (0, 1, 0), leaning upward.
        Vec3 n = radialDir * height + Vec3{0, bottom - top, 0};
        // Only equal radii with height 0 make the normal vanish; the plain radial direction is
        // then used.
        if (n == Vec3{})
            n = radialDir;
        // Row 0 is the top rim with v 0, row 1 the bottom rim with v 1.
        out.vertex(radialDir * rr + Vec3{0, y, 0}, n, static_cast<double>(j) / cols, i);
    });
    for (int cap = 0; cap < 2; ++cap) {
        const double rr = cap == 0 ? top : bottom;
        // A zero radius, such as a cone's tip, gets no cap.
        if (rr <= 0)
            continue;
        const double y = cap == 0 ? hy : -hy;
        const Vec3 n{0, cap == 0 ? 1.0 : -1.0, 0};
        // Each cap is a fan around its centre, and the rim repeats its first point at j = cols to
        // close the fan. Example: 3 columns give a centre, 4 rim vertices and 3 triangles.
        const std::uint32_t centre = out.vertex({0, y, 0}, n, 0.5, 0.5);
        std::uint32_t first = 0, prev = 0;
        for (int j = 0; j <= cols; ++j) {
            const double phi = 2 * kPi * j / cols;
            const std::uint32_t v =
                out.vertex({rr * std::sin(phi), y, rr * std::cos(phi)}, n,
                           0.5 + 0.5 * std::sin(phi), 0.5 - 0.5 * std::cos(phi));
            if (j == 0)
                first = v;
            else
                out.triangle(centre, prev, v);
            prev = v;
        }
        (void)first;
    }
    return out.finish();
}

Mesh capsuleMesh(const Capsule &c) {
    const double r = nonNegative(c.capRadius);
    // The height is the whole capsule's, caps included, so the straight part is height − 2r long,
    // or nothing when the caps alone are taller.
    const double halfCylinder = std::max(0.0, nonNegative(c.height) / 2 - r);
    const int cols = atLeast(c.radialSegmentCount, 3);
    const int caps = atLeast(c.capSegmentCount, 1);
    const int rows = 2 * caps + 1; // the extra row is the straight middle
    const double total = 2 * halfCylinder + 2 * r;
    Builder out;
    out.grid(rows, cols, [&](int i, int j) {
        const bool upper = i <= caps;
        // Rows 0 to caps sweep the upper half-sphere from the pole to the equator, raised by
        // halfCylinder. Rows caps + 1 to 2·caps + 1 sweep the lower half from the equator down,
        // lowered by it. The two equator rows are the ends of the straight part.
        const double theta = upper ? kPi / 2 * i / caps : kPi / 2 + kPi / 2 * (i - caps - 1) / caps;
        const double phi = 2 * kPi * j / cols;
        const Vec3 n{std::sin(theta) * std::sin(phi), std::cos(theta),
                     std::sin(theta) * std::cos(phi)};
        const Vec3 p = n * r + Vec3{0, upper ? halfCylinder : -halfCylinder, 0};
        // v runs down the full height. Example: height 2 and radius 0.5 give total 2 and put the
        // upper equator (y 0.5) at v 0.25.
        out.vertex(p, n, static_cast<double>(j) / cols, total > 0 ? (total / 2 - p.y) / total : 0);
    });
    return out.finish();
}

Mesh torusMesh(const Torus &t) {
    const double R = nonNegative(t.ringRadius), r = nonNegative(t.pipeRadius);
    const int ring = atLeast(t.ringSegmentCount, 3), pipe = atLeast(t.pipeSegmentCount, 3);
    Builder out;
    // i turns around the pipe, theta 0 pointing away from the ring's middle and theta 90° pointing
    // up; j turns around the ring in the xz-plane. Example: ring 1 and pipe 0.25 reach 1.25 from
    // the middle, as BoxOf's torus box has it.
    out.grid(pipe, ring, [&](int i, int j) {
        const double theta = 2 * kPi * i / pipe;
        const double phi = 2 * kPi * j / ring;
        const Vec3 n{std::cos(theta) * std::sin(phi), std::sin(theta),
                     std::cos(theta) * std::cos(phi)};
        const Vec3 centre{R * std::sin(phi), 0, R * std::cos(phi)};
        out.vertex(centre + n * r, n, static_cast<double>(j) / ring, static_cast<double>(i) / pipe);
    });
    return out.finish();
}

Mesh tubeMesh(const Tube &t) {
    const double ro = nonNegative(t.outerRadius);
    // The inner radius is capped by the outer, so the hole is never wider than the tube.
    const double ri = std::min(nonNegative(t.innerRadius), ro);
    const double hy = nonNegative(t.height) / 2;
    const int cols = atLeast(t.radialSegmentCount, 3);
    Builder out;
    for (int side = 0; side < 2; ++side) {
        const double rr = side == 0 ? ro : ri;
        // The inner wall's normals face the axis, so triangle() winds that wall to be seen from
        // inside the hole.
        const double facing = side == 0 ? 1 : -1;
        out.grid(1, cols, [&](int i, int j) {
            const double phi = 2 * kPi * j / cols;
            const Vec3 d{std::sin(phi), 0, std::cos(phi)};
            out.vertex(d * rr + Vec3{0, i == 0 ? hy : -hy, 0}, d * facing,
                       static_cast<double>(j) / cols, i);
        });
    }
    for (int cap = 0; cap < 2; ++cap) {
        const double y = cap == 0 ? hy : -hy;
        const Vec3 n{0, cap == 0 ? 1.0 : -1.0, 0};
        // Each cap is a ring of quads from the outer rim (row 0) to the inner rim (row 1). k
        // scales the texture so the outer rim touches the square's edges. Example: outer 1, inner
        // 0.5 puts the inner rim a quarter of the square from its centre.
        out.grid(1, cols, [&](int i, int j) {
            const double phi = 2 * kPi * j / cols;
            const double rr = i == 0 ? ro : ri;
            const double k = ro > 0 ? rr / ro : 0;
            out.vertex({rr * std::sin(phi), y, rr * std::cos(phi)}, n,
                       0.5 + 0.5 * k * std::sin(phi), 0.5 - 0.5 * k * std::cos(phi));
        });
    }
    return out.finish();
}

Mesh planeMesh(const Plane &p) {
    const double hw = nonNegative(p.width) / 2, hh = nonNegative(p.height) / 2;
    const double r = std::min({nonNegative(p.cornerRadius), hw, hh});
    // The plane lies in the xy-plane facing +z, with u from the left edge and v from the top.
    const Vec3 n{0, 0, 1};
    Builder out;
    auto uvVertex = [&](double x, double y) {
        return out.vertex({x, y, 0}, n, hw > 0 ? (x + hw) / (2 * hw) : 0,
                          hh > 0 ? (hh - y) / (2 * hh) : 0);
    };
    if (r <= 0) {
        out.quad(uvVertex(-hw, -hh), uvVertex(hw, -hh), uvVertex(hw, hh), uvVertex(-hw, hh));
        return out.finish();
    }
    // A fan runs from the centre around four arcs of segs + 1 points each, starting with corner 0
    // at the top right and going counter-clockwise. The triangle from one arc's last point to the
    // next arc's first makes a straight side. Example: 2 segments give 1 + 4·3 = 13 vertices and
    // 12 triangles.
    const int segs = atLeast(p.cornerSegmentCount, 1);
    const std::uint32_t centre = uvVertex(0, 0);
    const double cx[4] = {hw - r, -(hw - r), -(hw - r), hw - r};
    const double cy[4] = {hh - r, hh - r, -(hh - r), -(hh - r)};
    std::vector<std::uint32_t> rim;
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k <= segs; ++k) {
            const double a = kPi / 2 * corner + kPi / 2 * k / segs;
            rim.push_back(uvVertex(cx[corner] + r * std::cos(a), cy[corner] + r * std::sin(a)));
        }
    for (size_t i = 0; i < rim.size(); ++i)
        out.triangle(centre, rim[i], rim[(i + 1) % rim.size()]);
    return out.finish();
}

Mesh pyramidMesh(const Pyramid &p) {
    const double hw = nonNegative(p.width) / 2, hl = nonNegative(p.length) / 2;
    const double h = nonNegative(p.height);
    // The base, not the middle, sits at y = 0, with the apex above it at the height; BoxOf's
    // pyramid box matches this.
    const Vec3 apex{0, h, 0};
    const Vec3 corners[4] = {{-hw, 0, hl}, {hw, 0, hl}, {hw, 0, -hl}, {-hw, 0, -hl}};
    Builder out;
    for (int i = 0; i < 4; ++i) {
        const Vec3 &a = corners[i];
        const Vec3 &b = corners[(i + 1) % 4];
        // Each side gets its own three vertices and one normal, so it is shaded flat. Only a zero
        // width or length makes the cross product vanish; the outward direction of the edge's
        // midpoint is then used.
        Vec3 n = (b - a).cross(apex - a);
        if (n.normalized() == Vec3{})
            n = Vec3{(a + b).x, 0, (a + b).z};
        out.triangle(out.vertex(a, n, 0, 1), out.vertex(b, n, 1, 1), out.vertex(apex, n, 0.5, 0));
    }
    const Vec3 down{0, -1, 0};
    std::uint32_t base[4];
    // The base faces down; u follows x and v follows z.
    for (int i = 0; i < 4; ++i)
        base[i] = out.vertex(corners[i], down, hw > 0 ? (corners[i].x + hw) / (2 * hw) : 0,
                             hl > 0 ? (corners[i].z + hl) / (2 * hl) : 0);
    out.quad(base[0], base[1], base[2], base[3]);
    return out.finish();
}

// Normals go through the inverse transpose, so scaled instances keep them at right angles to
// their surfaces.
Mesh instancedMesh(const Instanced &in) {
    Mesh out;
    // A null prototype gives an empty mesh. No transforms give the prototype's elements with no
    // indices.
    if (!in.prototype)
        return out;
    const Mesh &one = in.prototype->mesh();
    // Normals and texture coordinates are copied only when the prototype has one per position, so
    // the output lists stay parallel to positions or stay empty.
    const bool normals = one.normals.size() == one.positions.size();
    const bool texcoords = one.texcoords.size() == one.positions.size();
    out.elements.resize(one.elements.size());
    for (size_t e = 0; e < one.elements.size(); ++e)
        out.elements[e].type = one.elements[e].type;
    for (const Matrix4 &t : in.transforms) {
        // Each instance's indices are the prototype's, shifted by the vertices already written.
        // Example: with a 24-vertex prototype, the third instance's index 5 becomes 53.
        const auto base = static_cast<std::uint32_t>(out.positions.size());
        const Matrix4 inverse = t.inverted();
        for (size_t v = 0; v < one.positions.size(); ++v) {
            out.positions.push_back(toVec3f(t.transformPoint(toVec3(one.positions[v]))));
            if (normals) {
                const Vec3 n = toVec3(one.normals[v]);
                const Vec3 turned{n.dot({inverse.m[0][0], inverse.m[0][1], inverse.m[0][2]}),
                                  n.dot({inverse.m[1][0], inverse.m[1][1], inverse.m[1][2]}),
                                  n.dot({inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]})};
                out.normals.push_back(toVec3f(turned.normalized()));
            }
            if (texcoords)
                out.texcoords.push_back(one.texcoords[v]);
        }
        for (size_t e = 0; e < one.elements.size(); ++e)
            for (std::uint32_t i : one.elements[e].indices)
                out.elements[e].indices.push_back(base + i);
    }
    // Index widths are decided once all instances are in. Example: 1000 vertices times 70
    // instances is 70000, past 65536, so four bytes.
    for (MeshElement &e : out.elements)
        e.indexBytes = out.positions.size() <= 65536 ? 2 : 4;
    return out;
}

BoundingBox instancedBox(const Instanced &in) {
    BoundingBox box;
    const BoundingBox one = in.prototypeBox();
    if (one.empty)
        return box;
    // Each sprite's box is a cube around the prototype's centre as the instance moves it. Its
    // half-size is spriteRadius times the instance's largest scale, whatever turn the instance
    // has.
    if (in.style == InstanceStyle::Sprite) {
        const double radius = in.spriteRadius();
        for (const Matrix4 &t : in.transforms) {
            const double r = radius * t.largestScale();
            const Vec3 c = t.transformPoint(one.center());
            box.add(c - Vec3{r, r, r});
            box.add(c + Vec3{r, r, r});
        }
        return box;
    }
    // Other styles take the box around each instance's transformed prototype box; no transforms
    // leave the box empty.
    for (const Matrix4 &t : in.transforms)
        box.add(one.transformed(t));
    return box;
}

struct MeshOf {
    Mesh operator()(const Instanced &i) const { return instancedMesh(i); }
    Mesh operator()(const CustomShape &c) const { return c.mesh; }
    Mesh operator()(const Box &b) const { return boxMesh(b); }
    Mesh operator()(const Sphere &s) const { return sphereMesh(s); }
    Mesh operator()(const Cylinder &c) const {
        return frustumMesh(c.radius, c.radius, c.height, c.radialSegmentCount);
    }
    Mesh operator()(const Cone &c) const {
        return frustumMesh(c.topRadius, c.bottomRadius, c.height, c.radialSegmentCount);
    }
    Mesh operator()(const Capsule &c) const { return capsuleMesh(c); }
    Mesh operator()(const Torus &t) const { return torusMesh(t); }
    Mesh operator()(const Tube &t) const { return tubeMesh(t); }
    Mesh operator()(const Plane &p) const { return planeMesh(p); }
    Mesh operator()(const Pyramid &p) const { return pyramidMesh(p); }
    // Text and Shape are extruded from their contours before every visit of this visitor; these
    // overloads only make it cover every alternative.
    Mesh operator()(const Text &) const { return {}; }
    Mesh operator()(const Shape &) const { return {}; }
};

// Boxes come from the parameters alone, with the same clamping as the mesh builders, so no mesh
// has to be built.
struct BoxOf {
    BoundingBox operator()(const Instanced &i) const { return instancedBox(i); }
    BoundingBox operator()(const CustomShape &c) const { return c.mesh.bounds(); }
    BoundingBox operator()(const Box &b) const {
        const Vec3 h{nonNegative(b.width) / 2, nonNegative(b.height) / 2,
                     nonNegative(b.length) / 2};
        return BoundingBox::of(-h, h);
    }
    BoundingBox operator()(const Sphere &s) const {
        const double r = nonNegative(s.radius);
        return BoundingBox::of({-r, -r, -r}, {r, r, r});
    }
    BoundingBox operator()(const Cylinder &c) const {
        const double r = nonNegative(c.radius), h = nonNegative(c.height) / 2;
        return BoundingBox::of({-r, -h, -r}, {r, h, r});
    }
    BoundingBox operator()(const Cone &c) const {
        // A cone's box is as wide as its wider end.
        const double r = std::max(nonNegative(c.topRadius), nonNegative(c.bottomRadius));
        const double h = nonNegative(c.height) / 2;
        return BoundingBox::of({-r, -h, -r}, {r, h, r});
    }
    BoundingBox operator()(const Capsule &c) const {
        const double r = nonNegative(c.capRadius);
        // The half-height is max(height/2, r), so caps taller than the height still fit, as
        // capsuleMesh builds them.
        const double h = std::max(nonNegative(c.height) / 2, r);
        return BoundingBox::of({-r, -h, -r}, {r, h, r});
    }
    BoundingBox operator()(const Torus &t) const {
        const double r = nonNegative(t.pipeRadius), R = nonNegative(t.ringRadius) + r;
        return BoundingBox::of({-R, -r, -R}, {R, r, R});
    }
    BoundingBox operator()(const Tube &t) const {
        const double r = nonNegative(t.outerRadius), h = nonNegative(t.height) / 2;
        return BoundingBox::of({-r, -h, -r}, {r, h, r});
    }
    BoundingBox operator()(const Plane &p) const {
        const double w = nonNegative(p.width) / 2, h = nonNegative(p.height) / 2;
        return BoundingBox::of({-w, -h, 0}, {w, h, 0});
    }
    BoundingBox operator()(const Pyramid &p) const {
        const double w = nonNegative(p.width) / 2, l = nonNegative(p.length) / 2;
        // The pyramid's box starts at y = 0, where its base lies.
        return BoundingBox::of({-w, 0, -l}, {w, nonNegative(p.height), l});
    }
    BoundingBox operator()(const Text &) const { return {}; }
    BoundingBox operator()(const Shape &) const { return {}; }
};

// A point of a flattened outline for each line of a path, and about this many for each curve:
// the tessellator's work is reckoned in points before the path is flattened.
constexpr std::size_t kPointsPerCurve = 8;
// About this many outline points per character of a text (a letter of a label font flattened to
// the flatness labels use has some 10 to 20).
constexpr std::size_t kPointsPerCharacter = 20;

// Vertices each kind of mesh gets from its parameters (as the builders above make them).
struct VerticesOf {
    static std::size_t count(int segments, int minimum) {
        return static_cast<std::size_t>(std::max(segments, minimum));
    }
    std::size_t operator()(const Instanced &) const { return 0; }
    std::size_t operator()(const CustomShape &c) const { return c.mesh.positions.size(); }
    std::size_t operator()(const Box &b) const {
        const std::size_t s = count(b.chamferSegmentCount, 1);
        // Example with a radius above 0 and 2 segments: 24 face vertices, 12 strips of 2 × 3 = 72
        // and 8 corners of 6 = 48, 144 in all.
        return b.chamferRadius > 0 ? 24 + 24 * (s + 1) + 4 * (s + 1) * (s + 2) : 24;
    }
    std::size_t operator()(const Sphere &s) const {
        const std::size_t cols = count(s.segmentCount, 3);
        // Rows times columns, each plus its repeated seam or end: segmentCount 24 gives 13 × 25 =
        // 325.
        return (std::max<std::size_t>(cols / 2, 2) + 1) * (cols + 1);
    }
    std::size_t operator()(const Cylinder &c) const {
        // Two wall rims of cols + 1 and two caps of a centre and cols + 1 rim points give 4·cols +
        // 6.
        return 4 * count(c.radialSegmentCount, 3) + 6;
    }
    std::size_t operator()(const Cone &c) const { return 4 * count(c.radialSegmentCount, 3) + 6; }
    std::size_t operator()(const Capsule &c) const {
        return (2 * count(c.capSegmentCount, 1) + 2) * (count(c.radialSegmentCount, 3) + 1);
    }
    std::size_t operator()(const Torus &t) const {
        return (count(t.pipeSegmentCount, 3) + 1) * (count(t.ringSegmentCount, 3) + 1);
    }
    std::size_t operator()(const Tube &t) const { return 8 * (count(t.radialSegmentCount, 3) + 1); }
    std::size_t operator()(const Plane &p) const {
        // A centre and four arcs of segments + 1 points, or the four corners of a sharp plane.
        return p.cornerRadius > 0 ? 5 + 4 * count(p.cornerSegmentCount, 1) : 4;
    }
    // Four sides of three vertices each and a base of four.
    std::size_t operator()(const Pyramid &) const { return 16; }
    std::size_t operator()(const Text &) const { return 0; }
    std::size_t operator()(const Shape &) const { return 0; }
};

// Vertices of an extruded outline for each point of it: one on each face, four on the walls.
constexpr std::size_t kVerticesPerOutlinePoint = 6;
// Without walls only the two faces remain, one vertex each per point.
constexpr std::size_t kVerticesPerOutlinePointWithoutWalls = 2;
// The tessellator spends on a point of an outline about what placing ten vertices costs.
constexpr std::size_t kWorkPerOutlinePoint = 10;

// Estimates points from the path's elements. Each cubic is a CurveTo followed by two CurveToData
// elements, which are counted with it. Example: a closed rectangle (a move and four lines) is 5
// points; a circle of a move and four cubics is 33.
std::size_t pathPoints(const QPainterPath &path) {
    std::size_t points = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        switch (path.elementAt(i).type) {
        case QPainterPath::MoveToElement:
        case QPainterPath::LineToElement:
            ++points;
            break;
        case QPainterPath::CurveToElement:
            points += kPointsPerCurve;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return points;
}

// Labels are text a fraction of a unit deep in glyphs ten units high: walls that narrow lie
// within the outline's own flatness of the faces, add two triangles for every piece of every
// outline (half the mesh) and show nothing a viewer could tell from the faces' edges.
bool textWalls(const Text &text) {
    // Example: depth 0 with any positive flatness gives flat text of two faces only.
    return text.extrusionDepth >= text.flatness;
}

} // namespace

// Works from the parameters alone and fills no Geometry cache, so its result can be handed to
// Geometry::adoptMesh with the revision it was made for. Text and Shape are flattened once, and
// the contours serve both the mesh and the box.
MadeMesh makeMesh(const Geometry::Parameters &parameters) {
    if (const Text *t = std::get_if<Text>(&parameters)) {
        const std::vector<Contour> contours =
            textContours(t->string, t->font, t->html, t->flatness);
        return {extrudeContours(contours, Qt::WindingFill, t->extrusionDepth, textWalls(*t)),
                contourBounds(contours, nonNegative(t->extrusionDepth))};
    }
    if (const Shape *s = std::get_if<Shape>(&parameters)) {
        const std::vector<Contour> contours = flattenPath(s->path, s->flatness);
        return {extrudeContours(contours, s->path.fillRule(), s->extrusionDepth),
                contourBounds(contours, nonNegative(s->extrusionDepth))};
    }
    return {std::visit(MeshOf{}, parameters), std::visit(BoxOf{}, parameters)};
}

Instanced Instanced::at(std::shared_ptr<const Geometry> prototype,
                        const std::vector<Vec3> &positions, InstanceStyle style) {
    Instanced out;
    out.prototype = std::move(prototype);
    out.style = style;
    out.transforms.reserve(positions.size());
    for (const Vec3 &p : positions)
        out.transforms.push_back(Matrix4::translation(p));
    return out;
}

BoundingBox Instanced::prototypeBox() const {
    return prototype ? prototype->boundingBox() : BoundingBox{};
}

// Half the prototype box's largest side: a 2 × 1 × 0.5 box gives 1, and no prototype gives 0.
double Instanced::spriteRadius() const {
    const Vec3 size = prototypeBox().size();
    return std::max({size.x, size.y, size.z}) / 2;
}

Geometry::Geometry(Parameters parameters) : parameters_(std::move(parameters)) {
    // An instanced geometry starts with the prototype's material list as it is now, sharing the
    // same material objects. A custom shape starts with none, and every other kind with one new
    // material.
    if (const Instanced *i = as<Instanced>()) {
        if (i->prototype)
            materials = i->prototype->materials;
    } else if (!is<CustomShape>()) {
        materials.push_back(Material::make());
    }
    // Recording the revision now keeps the first dropStaleCache from throwing away caches that are
    // current.
    cachedRevision_ = contentRevision();
}

std::shared_ptr<Geometry> Geometry::make(Parameters parameters) {
    return std::make_shared<Geometry>(std::move(parameters));
}

std::shared_ptr<Geometry> Geometry::custom(Mesh mesh) {
    return std::make_shared<Geometry>(CustomShape{std::move(mesh)});
}

std::shared_ptr<Geometry> Geometry::shape(const Outline &outline, double extrusionDepth) {
    return make(Shape{outline.path, outline.flatness, extrusionDepth});
}

void Geometry::setParameters(Parameters parameters) {
    parameters_ = std::move(parameters);
    // The bump changes contentRevision, so adoptMesh refuses a mesh that makeMesh made from the
    // old parameters.
    ++revision_;
    invalidate();
}

void Geometry::invalidate() {
    mesh_.reset();
    box_.reset();
    contours_.reset();
    fillRule_.reset();
    cachedRevision_ = contentRevision();
}

std::uint64_t Geometry::contentRevision() const {
    // The own revision goes in the high 32 bits. The prototype's 64-bit revision is folded into
    // the low 32 by an XOR of its halves, recursing through nested prototypes. Example: own 3 and
    // prototype (2 << 32) | 0 give (3 << 32) | 2.
    std::uint64_t r = revision_ << 32;
    if (const Instanced *i = as<Instanced>(); i && i->prototype) {
        const std::uint64_t p = i->prototype->contentRevision();
        r |= (p ^ (p >> 32)) & 0xffffffffu;
    }
    return r;
}

// An instanced geometry's mesh and box go stale when its prototype changes, which it is not told.
void Geometry::dropStaleCache() const {
    // Only instanced geometries check. Contours are kept, since an instanced geometry's contours
    // are always the empty list.
    if (!is<Instanced>() || cachedRevision_ == contentRevision())
        return;
    mesh_.reset();
    box_.reset();
    cachedRevision_ = contentRevision();
}

const char *Geometry::kindName() const {
    static const char *const names[] = {"Custom",  "Box",   "Sphere",   "Cylinder", "Cone",
                                        "Capsule", "Torus", "Tube",     "Plane",    "Pyramid",
                                        "Text",    "Shape", "Instanced"};
    // The variant's index picks the name, so this list must follow the order of the Parameters
    // alternatives.
    return names[parameters_.index()];
}

// Never reads from an empty list, since a missing material is made first. The reference stays
// valid until materials next changes.
const std::shared_ptr<Material> &Geometry::firstMaterial() {
    if (materials.empty())
        materials.push_back(Material::make());
    return materials.front();
}

// Made once and kept until invalidate, with the fill rule set together: Text always winding, Shape
// from its path, and every other kind an empty list with odd-even.
const std::vector<std::vector<QPointF>> &Geometry::contours() const {
    if (!contours_) {
        if (const Text *t = as<Text>()) {
            contours_ = textContours(t->string, t->font, t->html, t->flatness);
            fillRule_ = Qt::WindingFill;
        } else if (const Shape *s = as<Shape>()) {
            contours_ = flattenPath(s->path, s->flatness);
            fillRule_ = s->path.fillRule();
        } else {
            contours_.emplace();
            fillRule_ = Qt::OddEvenFill;
        }
    }
    return *contours_;
}

const Mesh &Geometry::mesh() const {
    // A custom mesh is its own: no copy of it is kept.
    if (const CustomShape *c = as<CustomShape>())
        return c->mesh;
    // Checked first, so an instanced mesh built from a since-changed prototype is remade.
    dropStaleCache();
    if (!mesh_) {
        const auto &outline = contours(); // sets fillRule_ too
        if (const Text *t = as<Text>())
            mesh_ = extrudeContours(outline, *fillRule_, t->extrusionDepth, textWalls(*t));
        else if (const Shape *s = as<Shape>())
            mesh_ = extrudeContours(outline, *fillRule_, s->extrusionDepth);
        else
            mesh_ = std::visit(MeshOf{}, parameters_);
    }
    return *mesh_;
}

// True when mesh() would have to build; a custom shape's mesh always exists.
bool Geometry::meshPending() const {
    if (is<CustomShape>())
        return false;
    dropStaleCache();
    return !mesh_;
}

// Exact once the contours exist. Before that, it is 20 points per character of a text or the path
// estimate of a shape. Example: "Hello" counts 100.
std::size_t Geometry::outlinePoints() const {
    if (contours_) {
        std::size_t points = 0;
        for (const Contour &c : *contours_)
            points += c.size();
        return points;
    }
    if (const Text *t = as<Text>())
        return static_cast<std::size_t>(t->string.size()) * kPointsPerCharacter;
    if (const Shape *s = as<Shape>())
        return pathPoints(s->path);
    return 0;
}

// A built mesh is counted exactly. Otherwise an instanced geometry multiplies its prototype's
// estimate by the instance count, text without walls takes 2 vertices per outline point, text and
// shapes 6, and primitives their builders' exact counts. Example: "Hello" with walls and no
// contours yet gives 100 × 6 = 600.
std::size_t Geometry::vertexEstimate() const {
    if (!meshPending())
        return mesh().positions.size();
    if (const Instanced *i = as<Instanced>())
        return i->prototype ? i->prototype->vertexEstimate() * i->transforms.size() : 0;
    if (const Text *t = as<Text>(); t && !textWalls(*t))
        return outlinePoints() * kVerticesPerOutlinePointWithoutWalls;
    if (is<Text>() || is<Shape>())
        return outlinePoints() * kVerticesPerOutlinePoint;
    return std::visit(VerticesOf{}, parameters_);
}

std::size_t Geometry::meshWork() const {
    if (!meshPending())
        return 0;
    // Example: that "Hello" costs 600 + 100 × 10 = 1600, and a 24-segment sphere 325.
    return vertexEstimate() + outlinePoints() * kWorkPerOutlinePoint;
}

void Geometry::adoptMesh(std::uint64_t contentRevision, MadeMesh made) {
    // A mesh made for an older revision is dropped; an instanced geometry never takes one and
    // builds its own in mesh().
    if (contentRevision != this->contentRevision() || is<Instanced>())
        return;
    // The contours are not set here, so contours() still flattens the outline when asked.
    mesh_ = std::move(made.mesh);
    box_ = made.box;
}

// Made lazily, like the mesh. For text and shapes it comes from the contours, so asking for the
// box flattens the outline but builds no mesh.
BoundingBox Geometry::boundingBox() const {
    dropStaleCache();
    if (!box_) {
        if (const Text *t = as<Text>())
            box_ = contourBounds(contours(), nonNegative(t->extrusionDepth));
        else if (const Shape *s = as<Shape>())
            box_ = contourBounds(contours(), nonNegative(s->extrusionDepth));
        else
            box_ = std::visit(BoxOf{}, parameters_);
    }
    return *box_;
}

std::shared_ptr<Geometry> Geometry::copy() const {
    // The copy is built afresh from the parameters, then given this one's material list, sharing
    // the same material objects; its caches are rebuilt on demand.
    auto g = std::make_shared<Geometry>(parameters_);
    g->name = name;
    g->materials = materials;
    return g;
}

} // namespace vv::sg
