#include "platform/sg/Geometry.h"
#include "platform/sg/OutlineMesh.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include <cmath>
#include <map>
#include <tuple>

using namespace vv::sg;

namespace {

struct Case {
    const char *label;
    Geometry::Parameters parameters;
    Vec3 min, max;
};

// Every triangle's winding agrees with its vertex normals, every index is in range, and the
// vertex arrays line up.
void expectWellFormed(const Mesh &m, const char *label) {
    ASSERT_FALSE(m.positions.empty()) << label;
    EXPECT_EQ(m.normals.size(), m.positions.size()) << label;
    EXPECT_EQ(m.texcoords.size(), m.positions.size()) << label;
    ASSERT_EQ(m.elements.size(), 1u) << label;
    const MeshElement &e = m.elements[0];
    EXPECT_EQ(e.type, PrimitiveType::Triangles);
    ASSERT_EQ(e.indices.size() % 3, 0u);
    int wrong = 0;
    for (size_t i = 0; i < e.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(e.indices[i + k], m.positions.size()) << label;
        const Vec3 a = toVec3(m.positions[e.indices[i]]), b = toVec3(m.positions[e.indices[i + 1]]),
                   c = toVec3(m.positions[e.indices[i + 2]]);
        const Vec3 n = toVec3(m.normals[e.indices[i]]) + toVec3(m.normals[e.indices[i + 1]]) +
                       toVec3(m.normals[e.indices[i + 2]]);
        if ((b - a).cross(c - a).dot(n) < -1e-9)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << label;
    for (const Vec3f &n : m.normals) {
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1, 1e-5) << label;
        if (!std::isfinite(n.x))
            break;
    }
}

} // namespace

TEST(GeometryMesh, PrimitivesHaveTheirBoxAndAMeshThatFillsIt) {
    const Case cases[] = {
        {"box", Box{1, 2, 3, 0}, {-0.5, -1, -1.5}, {0.5, 1, 1.5}},
        {"chamfered box", Box{1, 2, 3, 0.2}, {-0.5, -1, -1.5}, {0.5, 1, 1.5}},
        {"sphere", Sphere{0.5, 48}, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}},
        {"cylinder", Cylinder{0.5, 2, 48}, {-0.5, -1, -0.5}, {0.5, 1, 0.5}},
        {"cone", Cone{0, 0.5, 1, 48}, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}},
        {"frustum", Cone{0.25, 0.5, 1, 16}, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}},
        {"capsule", Capsule{0.5, 3, 48, 24}, {-0.5, -1.5, -0.5}, {0.5, 1.5, 0.5}},
        {"torus", Torus{1, 0.25, 48, 24}, {-1.25, -0.25, -1.25}, {1.25, 0.25, 1.25}},
        {"tube", Tube{0.25, 0.5, 1, 48}, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}},
        {"plane", Plane{2, 1, 0, 10}, {-1, -0.5, 0}, {1, 0.5, 0}},
        {"rounded plane", Plane{2, 1, 0.2, 10}, {-1, -0.5, 0}, {1, 0.5, 0}},
        {"pyramid", Pyramid{1, 2, 3}, {-0.5, 0, -1.5}, {0.5, 2, 1.5}},
    };
    for (const Case &c : cases) {
        const Geometry g(c.parameters);
        const BoundingBox box = g.boundingBox();
        EXPECT_EQ(box.min, c.min) << c.label;
        EXPECT_EQ(box.max, c.max) << c.label;
        const Mesh &m = g.mesh();
        expectWellFormed(m, c.label);
        // With segment counts divisible by 4 the mesh reaches every face of the box.
        const BoundingBox meshBox = m.bounds();
        for (auto [got, want] : {std::pair{meshBox.min, c.min}, std::pair{meshBox.max, c.max}}) {
            EXPECT_NEAR(got.x, want.x, 1e-6) << c.label;
            EXPECT_NEAR(got.y, want.y, 1e-6) << c.label;
            EXPECT_NEAR(got.z, want.z, 1e-6) << c.label;
        }
        EXPECT_EQ(g.materials.size(), 1u) << c.label;
    }
}

// A rounded box is one closed surface (no cracks where faces, edge strips and corners meet),
// every vertex lies on the true rounded box, and only the rounded parts are cut into segments.
TEST(GeometryMesh, ChamferedBoxesAreClosedAndOnlyTheirRoundingIsSegmented) {
    struct BoxCase {
        const char *label;
        Box box;
        int triangles;
    };
    const BoxCase cases[] = {
        {"sharp", Box{1, 2, 3, 0}, 12},
        // 6 flat faces, 12 edges of s quads, 8 corners of s² triangles.
        {"one segment", Box{1, 1, 1, 0.2, 1}, 12 + 24 + 8},
        {"two segments", Box{0.1, 0.1, 0.1, 0.01, 2}, 12 + 48 + 32},
        {"five segments", Box{1, 2, 3, 0.2, 5}, 12 + 120 + 200},
        // Chamfers as wide as half the height: no flat sides and no edges up the sides are left.
        {"chamfers meeting", Box{1, 0.4, 1, 0.2, 3}, 4 + 8 * 3 * 2 + 8 * 9},
    };
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(c.label);
        const Mesh m = Geometry(c.box).mesh();
        expectWellFormed(m, c.label);
        const MeshElement &e = m.elements[0];
        EXPECT_EQ(int(e.indices.size() / 3), c.triangles);
        const Box &b = c.box;
        const double r = b.chamferRadius;
        for (const Vec3f &v : m.positions) {
            const double q[3] = {std::abs(v.x) - (b.width / 2 - r),
                                 std::abs(v.y) - (b.height / 2 - r),
                                 std::abs(v.z) - (b.length / 2 - r)};
            const double outside =
                std::hypot(std::max(q[0], 0.0), std::max(q[1], 0.0), std::max(q[2], 0.0));
            const double distance = outside + std::min(std::max({q[0], q[1], q[2]}), 0.0) - r;
            ASSERT_NEAR(distance, 0, 1e-6) << v.x << " " << v.y << " " << v.z;
        }
        // Closed and consistently wound: every edge between two places is walked once each way.
        auto place = [&](std::uint32_t i) {
            const Vec3f &v = m.positions[i];
            return std::tuple{std::lround(v.x * 1e6), std::lround(v.y * 1e6),
                              std::lround(v.z * 1e6)};
        };
        std::map<std::pair<std::tuple<long, long, long>, std::tuple<long, long, long>>, int> walked;
        for (size_t i = 0; i < e.indices.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const auto from = place(e.indices[i + k]), to = place(e.indices[i + (k + 1) % 3]);
                if (from != to)
                    ++walked[{from, to}];
            }
        int open = 0, repeated = 0;
        for (const auto &[edge, times] : walked) {
            if (times > 1)
                ++repeated;
            if (!walked.count({edge.second, edge.first}))
                ++open;
        }
        EXPECT_EQ(open, 0);
        EXPECT_EQ(repeated, 0);
    }
}

TEST(GeometryMesh, CoarseSegmentsStayInsideTheExactBox) {
    const Geometry hexagon(Cylinder{1, 1, 6});
    const BoundingBox mesh = hexagon.mesh().bounds();
    EXPECT_LE(mesh.max.z, 1 + 1e-6);
    EXPECT_EQ(hexagon.boundingBox().max.z, 1);
    // A simple box: 6 faces of 4 vertices.
    const Geometry box(Box{});
    EXPECT_EQ(box.mesh().positions.size(), 24u);
    EXPECT_EQ(box.mesh().elements[0].indices.size(), 36u);
    EXPECT_EQ(box.mesh().elements[0].indexBytes, 2);
}

TEST(GeometryMesh, DegenerateParametersGiveFiniteMeshes) {
    const Geometry::Parameters cases[] = {
        Box{0, 0, 0, 5},  Sphere{-1, 0},         Cylinder{0, 0, -3},
        Cone{0, 0, 0, 1}, Capsule{1, 0.5, 2, 0}, Torus{NAN, 1, 1, 1},
        Tube{2, 1, 1, 2}, Plane{1, 1, 9, 0},     Pyramid{0, 0, 0},
    };
    for (const auto &p : cases) {
        const Geometry g(p);
        for (const Vec3f &v : g.mesh().positions)
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                << g.kindName();
        for (const Vec3f &v : g.mesh().normals)
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                << g.kindName();
        EXPECT_FALSE(g.boundingBox().empty) << g.kindName();
    }
}

TEST(GeometryMesh, CustomGeometryKeepsItsMeshAndHasNoMaterial) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 2, 3}};
    m.elements.push_back({PrimitiveType::Lines, 4, {0, 1}});
    auto g = Geometry::custom(m);
    EXPECT_TRUE(g->materials.empty());
    EXPECT_EQ(g->mesh().elements[0].primitiveCount(), 1);
    EXPECT_EQ(g->boundingBox().max, Vec3(1, 2, 3));
    g->firstMaterial()->lightingModel = LightingModel::Constant;
    EXPECT_EQ(g->materials.size(), 1u);

    auto copy = g->copy();
    EXPECT_EQ(copy->materials[0], g->materials[0]);
    const auto before = copy->revision();
    copy->setParameters(Sphere{2, 8});
    EXPECT_EQ(copy->revision(), before + 1);
    EXPECT_TRUE(g->is<CustomShape>());
    EXPECT_EQ(copy->boundingBox().max, Vec3(2, 2, 2));
}

TEST(OutlineMeshTest, HolesFollowTheFillRule) {
    QPainterPath square;
    square.addRect(0, 0, 4, 4);
    square.addRect(1, 1, 2, 2); // same direction: a hole for odd-even, filled for winding
    auto area = [](const Mesh &m) {
        double a = 0;
        const auto &idx = m.elements[0].indices;
        for (size_t i = 0; i < idx.size(); i += 3) {
            const Vec3 p = toVec3(m.positions[idx[i]]), q = toVec3(m.positions[idx[i + 1]]),
                       r = toVec3(m.positions[idx[i + 2]]);
            if (m.normals[idx[i]].z > 0.5f) // the front face
                a += (q - p).cross(r - p).z / 2;
        }
        return a;
    };
    square.setFillRule(Qt::OddEvenFill);
    const Geometry holed(Shape{square, 0.1, 1});
    EXPECT_NEAR(area(holed.mesh()), 12, 1e-9);
    expectWellFormed(holed.mesh(), "holed");
    square.setFillRule(Qt::WindingFill);
    const Geometry filled(Shape{square, 0.1, 0});
    EXPECT_NEAR(area(filled.mesh()), 16, 1e-9);
    const BoundingBox box = holed.boundingBox();
    EXPECT_EQ(box.min, Vec3(0, 0, -0.5));
    EXPECT_EQ(box.max, Vec3(4, 4, 0.5));
    expectWellFormed(filled.mesh(), "flat");
    for (const Vec3f &n : filled.mesh().normals)
        EXPECT_EQ(n.z, 1.0f); // depth 0: the front face alone
}

TEST(OutlineMeshTest, CurvesAreFlattenedToTheGeometrysFlatness) {
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 1, 1);
    const auto coarse = flattenPath(circle, 0.1);
    const auto fine = flattenPath(circle, 0.001);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_LT(coarse[0].size(), fine[0].size());
    // Every piece of the fine polygon stays within its tolerance of the circle.
    for (size_t i = 0; i < fine[0].size(); ++i) {
        const QPointF a = fine[0][i], b = fine[0][(i + 1) % fine[0].size()];
        const QPointF mid = (a + b) / 2;
        EXPECT_NEAR(std::hypot(mid.x(), mid.y()), 1, 0.0015);
    }
    // Flatness 0 still ends.
    EXPECT_FALSE(flattenPath(circle, 0)[0].empty());
    // Repeated points and degenerate contours vanish.
    QPainterPath degenerate;
    degenerate.moveTo(0, 0);
    degenerate.lineTo(0, 0);
    degenerate.lineTo(1, 0);
    EXPECT_TRUE(flattenPath(degenerate, 0.1).empty());
    EXPECT_TRUE(Geometry(Shape{degenerate, 0.1, 1}).mesh().positions.empty());
}

TEST(TextGeometry, GlyphOutlinesGiveABoxAndAMeshThatMatch) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    const Geometry text(Text{"Hello", font, 0.5, 0.02});
    const BoundingBox box = text.boundingBox();
    ASSERT_FALSE(box.empty);
    EXPECT_GT(box.size().x, 10);
    EXPECT_LT(box.size().x, 40);
    EXPECT_GT(box.max.y, 5); // capitals rise about 7 units above the baseline
    EXPECT_LT(box.max.y, 10);
    EXPECT_GE(box.min.y, -0.5); // no descenders in "Hello"
    EXPECT_NEAR(box.min.z, -0.01, 1e-12);
    EXPECT_NEAR(box.max.z, 0.01, 1e-12);
    const Mesh &m = text.mesh();
    expectWellFormed(m, "text");
    const BoundingBox meshBox = m.bounds();
    EXPECT_NEAR(meshBox.min.x, box.min.x, 1e-4);
    EXPECT_NEAR(meshBox.max.y, box.max.y, 1e-4);

    // A second line lies below the first; an empty text has nothing.
    const Geometry two(Text{"Hello\nHello", font, 0.5, 0});
    EXPECT_LT(two.boundingBox().min.y, box.min.y - 5);
    EXPECT_TRUE(Geometry(Text{"", font, 0.5, 1}).mesh().positions.empty());
    EXPECT_EQ(Geometry(Text{"", font, 0.5, 1}).boundingBox().empty, true);
}

// Text thinner than its flatness (a label) is its two faces alone: side walls that narrow would lie
// within the outline's own error and double the mesh. Text as deep as that keeps them.
TEST(TextGeometry, WallsOnlyWhereTheTextIsDeeperThanItsFlatness) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    const struct Case {
        double flatness, depth;
        bool walls;
    } cases[] = {{0.5, 0.02, false}, {0.5, 0.4999, false}, {0.5, 0.5, true}, {0.1, 1, true}};
    const Mesh flat = Geometry(Text{"Hello", font, 0.5, 0}).mesh();
    ASSERT_FALSE(flat.positions.empty());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.depth);
        const Geometry text(Text{"Hello", font, k.flatness, k.depth});
        const Mesh &m = text.mesh();
        int sideways = 0, front = 0, back = 0;
        for (const Vec3f &n : m.normals) {
            sideways += n.z == 0;
            front += n.z > 0;
            back += n.z < 0;
        }
        EXPECT_EQ(sideways > 0, k.walls);
        EXPECT_EQ(front, back); // both faces, whatever the walls
        EXPECT_GT(front, 0);
        // The faces stand as deep as the text, walls or none.
        EXPECT_NEAR(m.bounds().max.z - m.bounds().min.z, k.depth, 1e-6);
        EXPECT_NEAR(text.boundingBox().size().z, k.depth, 1e-6);
    }
}

TEST(TextGeometry, HtmlIsLaidOutWithItsParagraphsAndSizes) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);
    const Geometry one(Text{"<p>Hello</p>", font, 0.5, 0, true});
    const Geometry two(Text{"<p>Hello</p><p>World</p>", font, 0.5, 0, true});
    const Geometry big(Text{"<span style=\"font-size:40px\">Hello</span>", font, 0.5, 0, true});
    const BoundingBox b1 = one.boundingBox(), b2 = two.boundingBox(), b3 = big.boundingBox();
    ASSERT_FALSE(b1.empty);
    EXPECT_LE(b1.max.y, 0.01);               // the top of the text on y = 0
    EXPECT_LT(b2.min.y, b1.min.y - 5);       // a second paragraph below
    EXPECT_GT(b3.size().x, 3 * b1.size().x); // markup sizes count
    // The plain form of the same text is as wide.
    const Geometry plain(Text{"Hello", font, 0.5, 0});
    EXPECT_NEAR(plain.boundingBox().size().x, b1.size().x, 0.5);
    EXPECT_FALSE(one.mesh().positions.empty());
    // Characters no font has draw nothing, not a box.
    const Geometry missing(Text{QString::fromUtf8("\u0378"), font, 0.5, 0});
    EXPECT_TRUE(missing.mesh().positions.empty());
}
