// Rounded primitives seen small get fewer segments, and the coarser mesh still stays within the
// allowed error of the true surface: checked on the mesh itself against the exact solid.
#include "platform/render/MeshDetail.h"
#include "platform/sg/OutlineMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace vv::sg;

namespace {

double length3(double x, double y, double z) {
    return std::sqrt(x * x + y * y + z * z);
}

// Signed distances to the exact solids, in the geometry's own units.
double sphereDistance(const Sphere &s, double x, double y, double z) {
    return length3(x, y, z) - s.radius;
}

double boxDistance(const Box &b, double x, double y, double z) {
    const double r = b.chamferRadius;
    const double q[3] = {std::abs(x) - (b.width / 2 - r), std::abs(y) - (b.height / 2 - r),
                         std::abs(z) - (b.length / 2 - r)};
    return length3(std::max(q[0], 0.0), std::max(q[1], 0.0), std::max(q[2], 0.0)) +
           std::min(std::max({q[0], q[1], q[2]}), 0.0) - r;
}

double torusDistance(const Torus &t, double x, double y, double z) {
    return std::hypot(std::hypot(x, z) - t.ringRadius, y) - t.pipeRadius;
}

// Curved one way only: its chords may stray the whole error (a sphere's only half).
double cylinderDistance(const Cylinder &c, double x, double y, double z) {
    const double radial = std::hypot(x, z) - c.radius, along = std::abs(y) - c.height / 2;
    return std::min(std::max(radial, along), 0.0) +
           std::hypot(std::max(radial, 0.0), std::max(along, 0.0));
}

double capsuleDistance(const Capsule &c, double x, double y, double z) {
    const double half = std::max(0.0, c.height / 2 - c.capRadius);
    return length3(x, y - std::clamp(y, -half, half), z) - c.capRadius;
}

// The largest distance, in pixels at `pixelsPerUnit`, of the mesh's vertices and edge midpoints
// from the surface.
double largestError(const Mesh &mesh, double pixelsPerUnit,
                    const std::function<double(double, double, double)> &distance) {
    double worst = 0;
    auto at = [&](const Vec3f &a, const Vec3f &b) {
        const double d =
            distance((double(a.x) + b.x) / 2, (double(a.y) + b.y) / 2, (double(a.z) + b.z) / 2);
        worst = std::max(worst, std::abs(d) * pixelsPerUnit);
    };
    for (const MeshElement &e : mesh.elements)
        for (size_t i = 0; i + 2 < e.indices.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const Vec3f &a = mesh.positions[e.indices[i + size_t(k)]];
                const Vec3f &b = mesh.positions[e.indices[i + size_t((k + 1) % 3)]];
                at(a, a);
                at(a, b);
            }
    return worst;
}

int triangles(const Geometry::Parameters &p) {
    const Geometry geometry(p);
    int n = 0;
    for (const MeshElement &e : geometry.mesh().elements)
        n += e.primitiveCount();
    return n;
}

} // namespace

TEST(MeshDetail, CoarserMeshesStayWithinTheErrorOfTheTrueSurface) {
    struct Case {
        const char *name;
        Geometry::Parameters parameters;
        std::function<double(double, double, double)> distance;
    };
    const Box marker{0.1, 0.1, 0.1, 0.01};
    const Box rounded{2, 1, 0.5, 0.2, 12};
    const Sphere ball{0.5, 48};
    const Torus ring{0.5, 0.1, 48, 24};
    const Capsule pill{0.2, 1, 48, 24};
    const Cylinder rod{0.3, 2, 48};
    using namespace std::placeholders;
    const Case cases[] = {
        {"chamfered marker", marker, std::bind(boxDistance, marker, _1, _2, _3)},
        {"rounded box", rounded, std::bind(boxDistance, rounded, _1, _2, _3)},
        {"sphere", ball, std::bind(sphereDistance, ball, _1, _2, _3)},
        {"torus", ring, std::bind(torusDistance, ring, _1, _2, _3)},
        {"capsule", pill, std::bind(capsuleDistance, pill, _1, _2, _3)},
        {"cylinder", rod, std::bind(cylinderDistance, rod, _1, _2, _3)},
    };
    for (const Case &c : cases) {
        const int full = triangles(c.parameters);
        bool coarserSeen = false;
        for (double pixelsPerUnit : {3.0, 20.0, 55.0, 130.0, 700.0, 4000.0}) {
            for (double error : {0.5, 0.25}) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << pixelsPerUnit
                                                << " pixels per unit, error " << error);
                const auto coarse = coarserMesh(c.parameters, pixelsPerUnit, error);
                if (!coarse)
                    continue;
                coarserSeen = true;
                EXPECT_EQ(coarse->level, int(std::ceil(std::log2(pixelsPerUnit))));
                EXPECT_LT(triangles(coarse->parameters), full);
                // Where the segments asked for stray further already, no further than they do. A
                // box whose chamfer went, or became a bevel, may stray further at its edges.
                const Geometry drawn(coarse->parameters), asked(c.parameters);
                const Box *box = std::get_if<Box>(&coarse->parameters);
                const double limit =
                    box && (box->chamferRadius == 0 || box->chamferSegmentCount == 1)
                        ? kSharpCornerErrors * error
                        : error;
                const double allowed =
                    std::max(limit, largestError(asked.mesh(), pixelsPerUnit, c.distance));
                EXPECT_LE(largestError(drawn.mesh(), pixelsPerUnit, c.distance), allowed + 1e-6);
            }
        }
        EXPECT_TRUE(coarserSeen) << c.name;
    }
}

TEST(MeshDetail, SegmentCountsFollowTheSizeOnScreen) {
    struct Case {
        const char *name;
        Geometry::Parameters parameters;
        double pixelsPerUnit;
        // The coarser copy's segments (-1: no coarser copy), and its chamfer radius for boxes.
        int segments;
        double chamfer = 0;
    };
    const Box marker{0.1, 0.1, 0.1, 0.01, 5};
    const Case cases[] = {
        // A chamfer of several pixels keeps a few segments, one of a few pixels a bevel (a pixel
        // off at most); under a pixel and a third (its sharp corner a pixel off) it goes (the
        // segments asked for then no longer matter).
        {"marker, 5 px chamfer", marker, 400, 3, 0.01},
        {"marker, 2.6 px chamfer", marker, 200, 1, 0.01},
        {"marker, 1.3 px chamfer", marker, 100, 5, 0},
        {"marker, 0.6 px chamfer", marker, 60, 5, 0},
        {"marker far away", marker, 5, 5, 0},
        {"marker close up", marker, 5000, -1},
        {"box without chamfer", Box{1, 1, 1, 0}, 1, -1},
        {"sphere of 3 px", Sphere{0.5, 48}, 6, 9},
        {"sphere under a pixel", Sphere{0.5, 48}, 0.5, 3},
        {"sphere filling the view", Sphere{0.5, 48}, 2000, -1},
        {"sphere asking for few", Sphere{0.5, 8}, 100, -1},
        {"cylinder of 10 px", Cylinder{0.5, 1, 48}, 10, 9},
        {"cone by its wider end", Cone{0.1, 0.5, 1, 48}, 10, 9},
        {"tube by its outside", Tube{0.25, 0.5, 1, 48}, 10, 9},
        // Counts for two directions go down together or not at all.
        {"capsule whose sides are coarse already", Capsule{0.2, 1, 48, 24}, 700, -1},
        {"capsule of 4 px", Capsule{0.2, 1, 48, 24}, 10, 8},
        // Nothing to round, or no size known.
        {"pyramid", Pyramid{}, 1, -1},
        {"plane", Plane{1, 1, 0.2}, 1, -1},
        {"custom", CustomShape{}, 1, -1},
        {"size unknown", Sphere{0.5, 48}, 0, -1},
        {"size negative", Sphere{0.5, 48}, -4, -1},
        {"size not a number", Sphere{0.5, 48}, std::numeric_limits<double>::quiet_NaN(), -1},
        {"size infinite", Sphere{0.5, 48}, std::numeric_limits<double>::infinity(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto coarse = coarserMesh(c.parameters, c.pixelsPerUnit);
        if (c.segments < 0) {
            EXPECT_FALSE(coarse);
            continue;
        }
        ASSERT_TRUE(coarse);
        const auto &p = coarse->parameters;
        if (const Box *b = std::get_if<Box>(&p)) {
            EXPECT_EQ(b->chamferSegmentCount, c.segments);
            EXPECT_DOUBLE_EQ(b->chamferRadius, c.chamfer);
        } else if (const Sphere *s = std::get_if<Sphere>(&p)) {
            EXPECT_EQ(s->segmentCount, c.segments);
        } else if (const Cylinder *cy = std::get_if<Cylinder>(&p)) {
            EXPECT_EQ(cy->radialSegmentCount, c.segments);
        } else if (const Cone *co = std::get_if<Cone>(&p)) {
            EXPECT_EQ(co->radialSegmentCount, c.segments);
        } else if (const Capsule *ca = std::get_if<Capsule>(&p)) {
            EXPECT_EQ(ca->radialSegmentCount, c.segments);
            EXPECT_EQ(ca->capSegmentCount, (c.segments + 3) / 4);
        } else if (const Tube *t = std::get_if<Tube>(&p)) {
            EXPECT_EQ(t->radialSegmentCount, c.segments);
        } else {
            ADD_FAILURE() << "unexpected kind";
        }
    }
}

// An extruded outline seen small is flattened coarser, its outline still within the error of the
// true curve; one of straight lines alone has nothing to gain.
TEST(MeshDetail, OutlinesWithCurvesAreFlattenedToTheirSizeOnScreen) {
    QPainterPath disc;
    disc.addEllipse(QPointF(0, 0), 0.8, 0.8);
    QPainterPath square;
    square.addRect(QRectF(-0.5, -0.5, 1, 1));
    struct Case {
        const char *name;
        Shape shape;
        double pixelsPerUnit;
        bool coarser;
    };
    const Case cases[] = {
        {"disc of 8 px", Shape{disc, 0.02, 0.2}, 5, true},
        {"disc of 24 px", Shape{disc, 0.02, 0.2}, 15, true},
        {"disc of 80 px, flattened finely enough", Shape{disc, 0.02, 0.2}, 50, false},
        {"disc filling the view", Shape{disc, 0.02, 0.2}, 5000, false},
        {"disc flattened coarsely already", Shape{disc, 0.5, 0.2}, 5, false},
        {"disc at the default flatness", Shape{disc, 0, 0.2}, 50, true},
        {"square", Shape{square, 0.02, 0.2}, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto coarse = coarserMesh(c.shape, c.pixelsPerUnit);
        ASSERT_EQ(bool(coarse), c.coarser);
        if (!coarse)
            continue;
        const Shape &drawn = std::get<Shape>(coarse->parameters);
        const auto asked = flattenPath(c.shape.path, c.shape.flatness);
        const auto outline = flattenPath(drawn.path, drawn.flatness);
        ASSERT_EQ(outline.size(), 1u);
        EXPECT_LT(outline[0].size(), asked[0].size());
        EXPECT_LT(triangles(drawn), triangles(c.shape));
        // Every vertex lies on the circle; each chord's middle strays inwards at most the error.
        for (std::size_t i = 0; i < outline[0].size(); ++i) {
            const QPointF mid = (outline[0][i] + outline[0][(i + 1) % outline[0].size()]) / 2;
            EXPECT_LE((0.8 - std::hypot(mid.x(), mid.y())) * c.pixelsPerUnit,
                      kMeshErrorPixels + 1e-6);
        }
    }
}
