#include "platform/sg/OutlineMesh.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace vv::sg {

namespace {

constexpr int kMaxCurveDepth = 10; // at most 1024 pieces per curve

double distanceToLine(const QPointF &p, const QPointF &a, const QPointF &b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = std::hypot(dx, dy);
    if (len == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::abs((p.x() - a.x()) * dy - (p.y() - a.y()) * dx) / len;
}

void flattenCubic(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3,
                  double tolerance, int depth, Contour &out) {
    if (depth >= kMaxCurveDepth ||
        std::max(distanceToLine(p1, p0, p3), distanceToLine(p2, p0, p3)) <= tolerance) {
        out.push_back(p3);
        return;
    }
    const QPointF p01 = (p0 + p1) / 2, p12 = (p1 + p2) / 2, p23 = (p2 + p3) / 2;
    const QPointF p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2;
    const QPointF mid = (p012 + p123) / 2;
    flattenCubic(p0, p01, p012, mid, tolerance, depth + 1, out);
    flattenCubic(mid, p123, p23, p3, tolerance, depth + 1, out);
}

bool finite(const QPointF &p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

void finishContour(Contour &c, std::vector<Contour> &out) {
    Contour clean;
    clean.reserve(c.size());
    for (const QPointF &p : c) {
        if (!finite(p))
            continue;
        if (!clean.empty() && clean.back() == p)
            continue;
        clean.push_back(p);
    }
    while (clean.size() > 1 && clean.front() == clean.back())
        clean.pop_back();
    if (clean.size() >= 3)
        out.push_back(std::move(clean));
    c.clear();
}

// Winding number of the contours around p (each contour closed).
int windingAt(const QPointF &p, const std::vector<Contour> &contours) {
    int winding = 0;
    for (const Contour &c : contours) {
        const size_t n = c.size();
        for (size_t i = 0; i < n; ++i) {
            const QPointF &a = c[i];
            const QPointF &b = c[(i + 1) % n];
            if (a.y() <= p.y()) {
                if (b.y() > p.y() &&
                    (b.x() - a.x()) * (p.y() - a.y()) - (p.x() - a.x()) * (b.y() - a.y()) > 0)
                    ++winding;
            } else if (b.y() <= p.y() &&
                       (b.x() - a.x()) * (p.y() - a.y()) - (p.x() - a.x()) * (b.y() - a.y()) < 0) {
                --winding;
            }
        }
    }
    return winding;
}

// Crossing count (for the odd-even rule), independent of direction.
bool insideAt(const QPointF &p, const std::vector<Contour> &contours, Qt::FillRule rule) {
    if (rule == Qt::WindingFill)
        return windingAt(p, contours) != 0;
    int crossings = 0;
    for (const Contour &c : contours) {
        const size_t n = c.size();
        for (size_t i = 0; i < n; ++i) {
            const QPointF &a = c[i];
            const QPointF &b = c[(i + 1) % n];
            if ((a.y() > p.y()) != (b.y() > p.y())) {
                const double x = a.x() + (p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
                if (x > p.x())
                    ++crossings;
            }
        }
    }
    return crossings % 2 == 1;
}

struct TessVertex {
    GLdouble coords[3];
    std::uint32_t index;
};

struct TessState {
    std::deque<TessVertex> vertices; // stable addresses while GLU holds them
    std::vector<std::uint32_t> triangles;
    bool failed = false;
};

void GLAPIENTRY onBegin(GLenum, void *) {}
void GLAPIENTRY onEdgeFlag(GLboolean, void *) {} // its presence makes GLU emit plain triangles
void GLAPIENTRY onVertex(void *vertex, void *state) {
    static_cast<TessState *>(state)->triangles.push_back(static_cast<TessVertex *>(vertex)->index);
}
void GLAPIENTRY onEnd(void *) {}
void GLAPIENTRY onError(GLenum, void *state) {
    static_cast<TessState *>(state)->failed = true;
}
void GLAPIENTRY onCombine(GLdouble coords[3], void *[4], GLfloat[4], void **out, void *state) {
    auto *s = static_cast<TessState *>(state);
    TessVertex v{{coords[0], coords[1], coords[2]}, static_cast<std::uint32_t>(s->vertices.size())};
    s->vertices.push_back(v);
    *out = &s->vertices.back();
}

using Callback = void(GLAPIENTRY *)();

} // namespace

std::vector<Contour> flattenPath(const QPainterPath &path, double flatness) {
    std::vector<Contour> contours;
    const int count = path.elementCount();
    if (count == 0)
        return contours;
    double tolerance = flatness;
    if (!(tolerance > 0) || !std::isfinite(tolerance)) {
        const QRectF r = path.controlPointRect();
        tolerance = std::max(r.width(), r.height()) * 1e-3;
        if (!(tolerance > 0) || !std::isfinite(tolerance))
            tolerance = 1e-6;
    }
    Contour current;
    QPointF last;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            finishContour(current, contours);
            last = QPointF(e.x, e.y);
            current.push_back(last);
            break;
        case QPainterPath::LineToElement:
            last = QPointF(e.x, e.y);
            current.push_back(last);
            break;
        case QPainterPath::CurveToElement: {
            if (i + 2 >= count)
                break;
            const QPointF c1(e.x, e.y);
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            if (current.empty())
                current.push_back(last);
            flattenCubic(last, c1, c2, end, tolerance, 0, current);
            last = end;
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    finishContour(current, contours);
    return contours;
}

BoundingBox contourBounds(const std::vector<Contour> &contours, double depth) {
    BoundingBox box;
    for (const Contour &c : contours)
        for (const QPointF &p : c) {
            box.add({p.x(), p.y(), depth / 2});
            box.add({p.x(), p.y(), -depth / 2});
        }
    return box;
}

Mesh extrudeContours(const std::vector<Contour> &contours, Qt::FillRule rule, double depth) {
    Mesh mesh;
    if (contours.empty())
        return mesh;
    if (!(depth > 0) || !std::isfinite(depth))
        depth = 0;

    TessState state;
    GLUtesselator *tess = gluNewTess();
    if (!tess)
        return mesh;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(onBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(onVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Callback>(onEnd));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(onError));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(onCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                    rule == Qt::WindingFill ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0, 0, 1);
    gluTessBeginPolygon(tess, &state);
    for (const Contour &c : contours) {
        gluTessBeginContour(tess);
        for (const QPointF &p : c) {
            state.vertices.push_back(
                {{p.x(), p.y(), 0}, static_cast<std::uint32_t>(state.vertices.size())});
            gluTessVertex(tess, state.vertices.back().coords, &state.vertices.back());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (state.failed || state.triangles.size() % 3 != 0)
        state.triangles.clear();

    BoundingBox box = contourBounds(contours, 0);
    const double w = box.size().x > 0 ? box.size().x : 1;
    const double h = box.size().y > 0 ? box.size().y : 1;
    const auto front = static_cast<float>(depth / 2);
    const auto back = static_cast<float>(-depth / 2);

    MeshElement element;
    element.type = PrimitiveType::Triangles;
    element.indexBytes = 4;

    // Front face (and back face) share the tessellator's vertices.
    const auto nv = static_cast<std::uint32_t>(state.vertices.size());
    auto addFace = [&](float z, float nz) {
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (const TessVertex &v : state.vertices) {
            mesh.positions.push_back(
                {static_cast<float>(v.coords[0]), static_cast<float>(v.coords[1]), z});
            mesh.normals.push_back({0, 0, nz});
            mesh.texcoords.push_back({static_cast<float>((v.coords[0] - box.min.x) / w),
                                      static_cast<float>(1 - (v.coords[1] - box.min.y) / h)});
        }
        for (size_t t = 0; t + 2 < state.triangles.size(); t += 3) {
            std::uint32_t a = state.triangles[t], b = state.triangles[t + 1],
                          c = state.triangles[t + 2];
            const TessVertex &va = state.vertices[a], &vb = state.vertices[b],
                             &vc = state.vertices[c];
            const double area = (vb.coords[0] - va.coords[0]) * (vc.coords[1] - va.coords[1]) -
                                (vc.coords[0] - va.coords[0]) * (vb.coords[1] - va.coords[1]);
            if ((area < 0) == (nz > 0))
                std::swap(b, c);
            element.indices.insert(element.indices.end(), {base + a, base + b, base + c});
        }
    };
    if (!state.triangles.empty()) {
        addFace(front, 1);
        if (depth > 0)
            addFace(back, -1);
    }
    (void)nv;

    if (depth > 0 && !state.triangles.empty()) {
        for (const Contour &c : contours) {
            const size_t n = c.size();
            // Which side of this contour is solid: probe beside its longest edge.
            size_t longest = 0;
            double longestLen = -1;
            double total = 0;
            for (size_t i = 0; i < n; ++i) {
                const QPointF d = c[(i + 1) % n] - c[i];
                const double l = std::hypot(d.x(), d.y());
                total += l;
                if (l > longestLen) {
                    longestLen = l;
                    longest = i;
                }
            }
            if (!(longestLen > 0))
                continue;
            const QPointF a = c[longest], b = c[(longest + 1) % n];
            const QPointF right((b.y() - a.y()) / longestLen, -(b.x() - a.x()) / longestLen);
            const double eps = std::min(longestLen * 0.01, std::max(w, h) * 1e-4);
            const bool rightIsSolid = insideAt((a + b) / 2 + right * eps, contours, rule);
            const double sign = rightIsSolid ? -1 : 1;
            double run = 0;
            for (size_t i = 0; i < n; ++i) {
                const QPointF &p = c[i], &q = c[(i + 1) % n];
                const double l = std::hypot(q.x() - p.x(), q.y() - p.y());
                if (l == 0)
                    continue;
                const Vec3f normal{static_cast<float>(sign * (q.y() - p.y()) / l),
                                   static_cast<float>(-sign * (q.x() - p.x()) / l), 0};
                const auto base = static_cast<std::uint32_t>(mesh.positions.size());
                const float u0 = static_cast<float>(run / total);
                run += l;
                const float u1 = static_cast<float>(run / total);
                const auto px = static_cast<float>(p.x()), py = static_cast<float>(p.y());
                const auto qx = static_cast<float>(q.x()), qy = static_cast<float>(q.y());
                mesh.positions.insert(
                    mesh.positions.end(),
                    {{px, py, front}, {qx, qy, front}, {qx, qy, back}, {px, py, back}});
                mesh.normals.insert(mesh.normals.end(), {normal, normal, normal, normal});
                mesh.texcoords.insert(mesh.texcoords.end(), {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}});
                // Seen from outside, p-front, p-back, q-back runs counter-clockwise when the
                // outward normal is the right side of p -> q; otherwise the other way round.
                const Vec3 e1{qx - px, qy - py, 0};
                const Vec3 e2{0, 0, back - front};
                const bool ccw = e1.cross(e2).dot({normal.x, normal.y, 0}) > 0;
                if (ccw)
                    element.indices.insert(element.indices.end(),
                                           {base, base + 1, base + 2, base, base + 2, base + 3});
                else
                    element.indices.insert(element.indices.end(),
                                           {base, base + 2, base + 1, base, base + 3, base + 2});
            }
        }
    }
    if (!element.indices.empty())
        mesh.elements.push_back(std::move(element));
    return mesh;
}

} // namespace vv::sg
