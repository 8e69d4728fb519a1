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

// The box of each contour: a closed contour winds round no point outside its box, so a probe
// needs only the contours whose boxes hold it.
std::vector<QRectF> contourBoxes(const std::vector<Contour> &contours) {
    std::vector<QRectF> boxes;
    boxes.reserve(contours.size());
    for (const Contour &c : contours) {
        double x0 = c.front().x(), x1 = x0, y0 = c.front().y(), y1 = y0;
        for (const QPointF &p : c) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
        boxes.emplace_back(QPointF(x0, y0), QPointF(x1, y1));
    }
    return boxes;
}

bool holds(const QRectF &box, const QPointF &p) {
    return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() &&
           p.y() <= box.bottom();
}

// Winding number of one closed contour around p.
int windingOf(const Contour &c, const QPointF &p) {
    int winding = 0;
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
        const QPointF &a = c[i];
        const QPointF &b = c[(i + 1) % n];
        const double side = (b.x() - a.x()) * (p.y() - a.y()) - (p.x() - a.x()) * (b.y() - a.y());
        if (a.y() <= p.y()) {
            if (b.y() > p.y() && side > 0)
                ++winding;
        } else if (b.y() <= p.y() && side < 0) {
            --winding;
        }
    }
    return winding;
}

// Whether p lies in the filled area. The odd-even rule asks whether the winding number is odd,
// which is what counting crossings in any direction gives.
bool insideAt(const QPointF &p, const std::vector<Contour> &contours,
              const std::vector<QRectF> &boxes, Qt::FillRule rule) {
    int winding = 0;
    for (size_t k = 0; k < contours.size(); ++k)
        if (holds(boxes[k], p))
            winding += windingOf(contours[k], p);
    return rule == Qt::WindingFill ? winding != 0 : winding % 2 != 0;
}

// A contour that winds once round the mean of its points with every edge turning the same way
// about it (a star, a regular polygon, rounded or not, a convex floor) is filled by a fan of
// triangles from that point. The tessellator's time grows much faster than the points of such
// outlines (a star of ten thousand rays took it seconds, one whose rays meet in the middle half a
// minute); the fan's grows with them.
enum class FanShape { Fan, Empty, Other };

FanShape fanShape(const Contour &c, QPointF &centre) {
    centre = {};
    for (const QPointF &p : c)
        centre += p;
    centre /= static_cast<double>(c.size());
    double size = 0;
    for (const QPointF &p : c)
        size = std::max({size, std::abs(p.x() - centre.x()), std::abs(p.y() - centre.y())});
    // Below this, an edge runs through the centre (to the scale of the outline).
    const double zero = size * size * 1e-12;
    int positive = 0, negative = 0;
    double turned = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const QPointF a = c[i] - centre, b = c[(i + 1) % c.size()] - centre;
        const double cross = a.x() * b.y() - a.y() * b.x();
        if (cross > zero)
            ++positive;
        else if (cross < -zero)
            ++negative;
        turned += std::atan2(cross, a.x() * b.x() + a.y() * b.y());
    }
    // Every edge on a line through the centre: spikes that enclose nothing (a star whose inner
    // radius is 0).
    if (positive == 0 && negative == 0)
        return FanShape::Empty;
    const bool once = std::abs(std::abs(turned) - 2 * kPi) < 1e-6;
    return once && (positive == 0 || negative == 0) ? FanShape::Fan : FanShape::Other;
}

struct Tessellation {
    std::vector<QPointF> points;
    std::vector<std::uint32_t> triangles; // three indices into points each
};

Tessellation fan(const Contour &c, const QPointF &centre) {
    Tessellation t;
    t.points = c;
    t.points.push_back(centre);
    const auto middle = static_cast<std::uint32_t>(c.size());
    for (std::uint32_t i = 0; i < middle; ++i)
        t.triangles.insert(t.triangles.end(), {middle, i, (i + 1) % middle});
    return t;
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

// The filled area of the contours as triangles, by the GLU tessellator (which adds the points
// where edges cross). Empty when it fails.
Tessellation tessellate(const std::vector<Contour> &contours, Qt::FillRule rule) {
    Tessellation out;
    TessState state;
    GLUtesselator *tess = gluNewTess();
    if (!tess)
        return out;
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
        return out;
    out.points.reserve(state.vertices.size());
    for (const TessVertex &v : state.vertices)
        out.points.emplace_back(v.coords[0], v.coords[1]);
    out.triangles = std::move(state.triangles);
    return out;
}

// The contours in groups that can be filled apart: contours whose boxes do not overlap, directly
// or through others, share no point where both wind. Each letter of a text is a group of its own;
// the tessellator's time grows much faster than the points it is given at once (a label of a
// thousand letters took it half a second in one go).
std::vector<std::vector<size_t>> overlappingGroups(const std::vector<QRectF> &boxes) {
    std::vector<size_t> parent(boxes.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<size_t> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return boxes[a].left() < boxes[b].left(); });
    // Sweeping from left to right: the boxes the sweep line still crosses.
    std::vector<size_t> open;
    for (const size_t i : order) {
        const QRectF &box = boxes[i];
        std::erase_if(open, [&](size_t j) { return boxes[j].right() < box.left(); });
        for (const size_t j : open)
            if (boxes[j].top() <= box.bottom() && box.top() <= boxes[j].bottom())
                parent[root(i)] = root(j);
        open.push_back(i);
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<std::ptrdiff_t> groupOf(boxes.size(), -1);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const size_t r = root(i);
        if (groupOf[r] < 0) {
            groupOf[r] = static_cast<std::ptrdiff_t>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<size_t>(groupOf[r])].push_back(i);
    }
    return groups;
}

Tessellation filledGroup(const std::vector<Contour> &contours, Qt::FillRule rule) {
    if (contours.size() == 1) {
        QPointF centre;
        switch (fanShape(contours.front(), centre)) {
        case FanShape::Fan:
            return fan(contours.front(), centre);
        case FanShape::Empty:
            return {};
        case FanShape::Other:
            break;
        }
    }
    return tessellate(contours, rule);
}

// Contours that are filled together, with their boxes.
struct Group {
    std::vector<Contour> contours;
    std::vector<QRectF> boxes;
};

std::vector<Group> groupsOf(const std::vector<Contour> &contours) {
    const std::vector<QRectF> boxes = contourBoxes(contours);
    std::vector<Group> groups;
    for (const std::vector<size_t> &members : overlappingGroups(boxes)) {
        Group &group = groups.emplace_back();
        for (const size_t i : members) {
            group.contours.push_back(contours[i]);
            group.boxes.push_back(boxes[i]);
        }
    }
    return groups;
}

Tessellation filledArea(const std::vector<Group> &groups, Qt::FillRule rule) {
    Tessellation all;
    for (const Group &group : groups) {
        const Tessellation part = filledGroup(group.contours, rule);
        const auto base = static_cast<std::uint32_t>(all.points.size());
        all.points.insert(all.points.end(), part.points.begin(), part.points.end());
        for (const std::uint32_t i : part.triangles)
            all.triangles.push_back(base + i);
    }
    return all;
}

// A face of the filled area at height z, facing +z (nz 1) or -z (nz -1), with texture
// coordinates across the box.
void addFace(const Tessellation &t, const QRectF &box, float z, float nz, Mesh &mesh,
             MeshElement &element) {
    const double w = box.width() > 0 ? box.width() : 1;
    const double h = box.height() > 0 ? box.height() : 1;
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (const QPointF &p : t.points) {
        mesh.positions.push_back({static_cast<float>(p.x()), static_cast<float>(p.y()), z});
        mesh.normals.push_back({0, 0, nz});
        mesh.texcoords.push_back({static_cast<float>((p.x() - box.left()) / w),
                                  static_cast<float>(1 - (p.y() - box.top()) / h)});
    }
    for (size_t i = 0; i + 2 < t.triangles.size(); i += 3) {
        std::uint32_t a = t.triangles[i], b = t.triangles[i + 1], c = t.triangles[i + 2];
        const QPointF &pa = t.points[a], &pb = t.points[b], &pc = t.points[c];
        const double area =
            (pb.x() - pa.x()) * (pc.y() - pa.y()) - (pc.x() - pa.x()) * (pb.y() - pa.y());
        if ((area < 0) == (nz > 0))
            std::swap(b, c);
        element.indices.insert(element.indices.end(), {base + a, base + b, base + c});
    }
}

// The walls between the faces, along every contour, with their normals pointing out of the
// filled area.
void addSideWalls(const std::vector<Contour> &contours, const std::vector<QRectF> &boxes,
                  Qt::FillRule rule, const QRectF &box, float front, float back, Mesh &mesh,
                  MeshElement &element) {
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
        const double eps = std::min(longestLen * 0.01, std::max(box.width(), box.height()) * 1e-4);
        const bool rightIsSolid = insideAt((a + b) / 2 + right * eps, contours, boxes, rule);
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

Mesh extrudeContours(const std::vector<Contour> &contours, Qt::FillRule rule, double depth,
                     bool walls) {
    Mesh mesh;
    if (contours.empty())
        return mesh;
    if (!(depth > 0) || !std::isfinite(depth))
        depth = 0;
    const std::vector<Group> groups = groupsOf(contours);
    const Tessellation area = filledArea(groups, rule);
    if (area.triangles.empty())
        return mesh;

    const BoundingBox bounds = contourBounds(contours, 0);
    const QRectF box(QPointF(bounds.min.x, bounds.min.y), QPointF(bounds.max.x, bounds.max.y));
    const auto front = static_cast<float>(depth / 2);
    const auto back = static_cast<float>(-depth / 2);
    MeshElement element;
    element.type = PrimitiveType::Triangles;
    element.indexBytes = 4;
    std::size_t edges = 0;
    for (const Contour &c : contours)
        edges += c.size();
    const std::size_t faces = depth > 0 ? 2 : 1;
    walls = walls && depth > 0;
    const std::size_t vertices = faces * area.points.size() + (walls ? 4 * edges : 0);
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.texcoords.reserve(vertices);
    element.indices.reserve(faces * area.triangles.size() + (walls ? 6 * edges : 0));
    addFace(area, box, front, 1, mesh, element);
    if (depth > 0)
        addFace(area, box, back, -1, mesh, element);
    if (walls)
        for (const Group &group : groups)
            addSideWalls(group.contours, group.boxes, rule, box, front, back, mesh, element);
    if (!element.indices.empty())
        mesh.elements.push_back(std::move(element));
    return mesh;
}

} // namespace vv::sg
