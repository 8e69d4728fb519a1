// Filling flat outlines: whichever way an outline is filled (a fan from its middle, the
// tessellator for each group of overlapping contours, nothing for spikes that enclose nothing),
// the filled area is the one the fill rule gives, and the extruded mesh is closed.
#include "platform/sg/Geometry.h"
#include "platform/sg/OutlineMesh.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>
#include <map>
#include <utility>

using namespace vv::sg;

namespace {

// The area of the front face (the triangles whose normals face +z).
double frontArea(const Mesh &m) {
    double area = 0;
    if (m.elements.empty())
        return 0;
    const auto &idx = m.elements[0].indices;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        if (m.normals[idx[i]].z < 0.5f)
            continue;
        const Vec3 p = toVec3(m.positions[idx[i]]), q = toVec3(m.positions[idx[i + 1]]),
                   r = toVec3(m.positions[idx[i + 2]]);
        area += (q - p).cross(r - p).z / 2;
    }
    return area;
}

// Every edge of the triangles is walked once in each direction: no hole, no overlap.
int openOrRepeatedEdges(const Mesh &m) {
    std::map<std::pair<Vec3f, Vec3f>, int,
             bool (*)(const std::pair<Vec3f, Vec3f> &, const std::pair<Vec3f, Vec3f> &)>
        walked([](const std::pair<Vec3f, Vec3f> &a, const std::pair<Vec3f, Vec3f> &b) {
            const auto key = [](const std::pair<Vec3f, Vec3f> &e) {
                return std::make_tuple(e.first.x, e.first.y, e.first.z, e.second.x, e.second.y,
                                       e.second.z);
            };
            return key(a) < key(b);
        });
    const auto &idx = m.elements[0].indices;
    for (size_t i = 0; i + 2 < idx.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const Vec3f a = m.positions[idx[i + k]], b = m.positions[idx[i + (k + 1) % 3]];
            if (!(a.x == b.x && a.y == b.y && a.z == b.z))
                ++walked[{a, b}];
        }
    int faults = 0;
    for (const auto &[edge, times] : walked)
        if (times != 1 || !walked.count({edge.second, edge.first}))
            ++faults;
    return faults;
}

QPainterPath polygon(const std::vector<QPointF> &points) {
    QPainterPath path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

QPainterPath star(int rays, double outer, double inner) {
    std::vector<QPointF> points;
    for (int i = 0; i < 2 * rays; ++i) {
        const double a = kPi / 2 + i * kPi / rays;
        const double r = i % 2 ? inner : outer;
        points.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return polygon(points);
}

// The area of a star of n rays: 2n triangles between the centre, a tip and a notch.
double starArea(int rays, double outer, double inner) {
    return 2 * rays * 0.5 * outer * inner * std::sin(kPi / rays);
}

} // namespace

TEST(OutlineFill, EveryWayOfFillingCoversTheAreaTheFillRuleGives) {
    QPainterPath squares; // two apart: two groups
    squares.addRect(0, 0, 1, 1);
    squares.addRect(3, 0, 2, 2);
    QPainterPath holed; // a square with a square hole (odd-even): one group of two contours
    holed.addRect(0, 0, 4, 4);
    holed.addRect(1, 1, 2, 2);
    holed.setFillRule(Qt::OddEvenFill);
    QPainterPath bowTie = polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}}); // crosses itself
    // A U whose middle (the mean of its corners) lies in the gap: no fan from there.
    QPainterPath u = polygon({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    const struct Case {
        const char *label;
        QPainterPath path;
        double area;
        // Crossing edges are cut on the faces but not on the walls: no closed surface then.
        bool closed = true;
    } cases[] = {
        {"star", star(5, 1, 0.5), starArea(5, 1, 0.5)},
        {"star of 2,000 rays", star(2000, 1, 0.9), starArea(2000, 1, 0.9)},
        {"spikes without area (inner radius 0)", star(1000, 1, 0), 0},
        {"two squares apart", squares, 1 + 4},
        {"square with a hole", holed, 16 - 4},
        {"bow tie", bowTie, 2, false},
        {"U", u, 9 - 2},
    };
    for (const Case &c : cases) {
        for (const double depth : {0.0, 0.5}) {
            const Mesh m = extrudeContours(flattenPath(c.path, 0.01), c.path.fillRule(), depth);
            EXPECT_NEAR(frontArea(m), c.area, 1e-6 * std::max(1.0, c.area)) << c.label;
            if (c.area == 0) {
                EXPECT_TRUE(m.positions.empty()) << c.label;
                continue;
            }
            if (depth > 0 && c.closed) {
                EXPECT_EQ(openOrRepeatedEdges(m), 0) << c.label;
            }
        }
    }
}

TEST(OutlineFill, LettersOfALongTextAreFilledLikeAShortOne) {
    QFont font;
    font.setPixelSize(10);
    const QString word = QStringLiteral("Oxbow ");
    QString text;
    for (int i = 0; i < 200; ++i)
        text += word;
    const Mesh one = Geometry(Text{word, font, 0.5, 1}).mesh();
    const Mesh many = Geometry(Text{text, font, 0.5, 1}).mesh();
    ASSERT_GT(frontArea(one), 0);
    // Each copy of the word fills what the word alone fills, holes of the O included.
    EXPECT_NEAR(frontArea(many), 200 * frontArea(one), 1e-3 * 200 * frontArea(one));
    EXPECT_EQ(many.positions.size(), 200 * one.positions.size());
}
