/*
 * Tests the pipe geometry builders. First come the ring points and band indices, then
 * makePipeParts: its vertex and index counts, centre-line length, bend ring placement and
 * degenerate input. Last comes SCNPipeNode, which rebuilds its geometry after each setter while
 * keeping the materials it was given. Two helpers check that every part set has matching array
 * sizes, whole triangles, indices in range and finite numbers.
 */
#include "scene/SCNPipeNode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;
using sg::Vec3;

namespace {

// An ASSERT inside a void helper returns from the helper only, so the first non-finite value ends
// the checks of that part set but not the test.
void expectFinite(const GeometryParts &p) {
    for (const Vec3 &v : p.vertices)
        ASSERT_TRUE(v.isFinite());
    for (const Vec3 &v : p.normals)
        ASSERT_TRUE(v.isFinite());
    for (const QPointF &uv : p.uvs)
        ASSERT_TRUE(std::isfinite(uv.x()) && std::isfinite(uv.y()));
}

// Each vertex needs one normal and one uv, the indices must form whole triangles, and every index
// must point inside the vertex list.
void expectConsistent(const GeometryParts &p) {
    EXPECT_EQ(p.normals.size(), p.vertices.size());
    EXPECT_EQ(p.uvs.size(), p.vertices.size());
    EXPECT_EQ(p.indices.size() % 3, 0u);
    for (std::uint32_t i : p.indices)
        ASSERT_LT(i, p.vertices.size());
    expectFinite(p);
}

} // namespace

TEST(PipeHelpers, RingPointsPairEverySide) {
    // Four sides of radius 1 about the y axis are listed as pairs, one per side, which gives 8
    // points whose last equals the first.
    const auto ring = makeRingPoints(4, 1, {});
    ASSERT_EQ(ring.size(), 8u);
    // p0, p1, p1, p2, p2, p3, p3, p0 in the x-z plane.
    EXPECT_EQ(ring[0], ring[7]);
    EXPECT_EQ(ring[1], ring[2]);
    EXPECT_EQ(ring[3], ring[4]);
    EXPECT_NEAR(ring[0].x, 1, 1e-6);
    EXPECT_NEAR(ring[1].z, 1, 1e-6);
    for (const Vec3 &p : ring)
        EXPECT_EQ(p.y, 0);
    // Zero sides give no points at all.
    EXPECT_TRUE(makeRingPoints(0, 1, {}).empty());

    std::vector<std::uint32_t> indices;
    // With base 10 and 2 sides, the next ring starts 4 vertices later (two per side). Each side is
    // a quad of two triangles: side 0 uses 10, 11, 14, 15 and side 1 uses 12, 13, 16, 17.
    appendBandIndices(indices, 10, 2);
    EXPECT_EQ(indices,
              (std::vector<std::uint32_t>{15, 11, 10, 10, 14, 15, 17, 13, 12, 12, 16, 17}));
}

// With 8 edges a ring has 16 vertices, so 32 vertices are two rings and 48 indices are one band of
// 8 quads. The right angle adds bend rings to reach 7 rings and 5 bands. The short first segment,
// 0.02 long, is mitred instead, and maxTurning 1 allows no bend rings, so both match the collinear
// counts.
TEST(PipeParts, CountsAndLengthsFollowTheTurns) {
    const struct {
        const char *label;
        std::vector<Vec3> points;
        int maxTurning;
        size_t vertices, indices;
        double length;
    } cases[] = {
        {"two points", {{0, 0, 0}, {0, 0, 2}}, 8, 32, 48, 2},
        {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 8, 64, 96, 2},
        {"right angle bends", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, 8, 112, 240, -1},
        {"short segment mitres", {{0, 0, 0}, {0.02, 0, 0}, {0.02, 0, 1}}, 8, 64, 96, 1.02},
        {"no bends at maxTurning 1", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, 1, 64, 96, 2},
    };
    for (const auto &c : cases) {
        const auto [parts, length] = makePipeParts(c.points, 8, c.maxTurning, 0.01f);
        EXPECT_EQ(parts.vertices.size(), c.vertices) << c.label;
        EXPECT_EQ(parts.indices.size(), c.indices) << c.label;
        // A length of −1 marks the right-angle case, whose shortened length the next test checks.
        if (c.length >= 0) {
            EXPECT_NEAR(length, c.length, 1e-6) << c.label;
        }
        expectConsistent(parts);
    }
    // v runs along the tube: 0 on the first ring, the length on the last.
    const auto [two, l2] = makePipeParts({{0, 0, 0}, {0, 3, 0}}, 8, 8, 0.1f);
    EXPECT_EQ(two.uvs.front().y(), 0);
    EXPECT_NEAR(two.uvs.back().y(), 3, 1e-6);
    EXPECT_NEAR(two.uvs[1].x(), 1.0 / 7, 1e-12); // u = k / (edges - 1)
}

// For the corner at (1, 0, 0) between +x and +z, the four bend ring centres lie along the half-way
// direction w = (1, 0, 1)/√2, at −r/2, −r/6, r/6 and r/2 from the corner, evenly r/3 apart.
TEST(PipeParts, BendCentresLieOnTheHalfWayDirection) {
    const float r = 0.01f;
    const auto [parts, length] = makePipeParts({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, 8, 8, r);
    ASSERT_EQ(parts.vertices.size(), 112u);
    const double offsets[] = {-0.5, -1.0 / 6, 1.0 / 6, 0.5};
    const Vec3 w = Vec3{1, 0, 1}.normalized();
    for (int j = 0; j < 4; ++j) {
        // Ring j of the bend starts after the first ring and the repeated ring.
        Vec3 centre;
        // Rings have 16 vertices each, so vertex 32 is the first vertex of bend ring 0.
        for (int k = 0; k < 16; ++k)
            centre += parts.vertices[static_cast<size_t>(32 + 16 * j + k)];
        centre = centre / 16;
        const Vec3 want = Vec3{1, 0, 0} + w * (offsets[j] * r);
        EXPECT_NEAR(centre.x, want.x, 1e-6) << j;
        EXPECT_NEAR(centre.y, want.y, 1e-6) << j;
        EXPECT_NEAR(centre.z, want.z, 1e-6) << j;
    }
    // The centre line cuts the corner through the bend centres.
    EXPECT_NEAR(length, 2 * (1 - 0.5 * r / std::sqrt(2.0)) + r, 1e-4);
}

TEST(PipeParts, DegenerateInputGivesFiniteOrEmptyResults) {
    // Repeated points are dropped.
    const auto [dup, dl] = makePipeParts({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 8, 8, 0.1f);
    EXPECT_EQ(dup.vertices.size(), 32u);
    EXPECT_NEAR(dl, 1, 1e-6);
    expectConsistent(dup);
    // A U-turn and a turn straight down the reference axis.
    for (const std::vector<Vec3> &pts :
         {std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
          std::vector<Vec3>{{0, 0, 0}, {0, -1, 0}, {0, -1, 1}, {0, 5, 1}}}) {
        const auto [p, l] = makePipeParts(pts, 8, 8, 0.1f);
        expectConsistent(p);
        EXPECT_TRUE(std::isfinite(l));
    }
    // Fewer than two edges give no vertices and a length of 0.
    for (int edges : {-1, 0, 1}) {
        const auto [p, l] = makePipeParts({{0, 0, 0}, {1, 0, 0}}, edges, 8, 0.1f);
        EXPECT_TRUE(p.vertices.empty()) << edges;
        EXPECT_EQ(l, 0);
    }
    // Two equal points collapse to a single point, and both that and an empty list give no
    // vertices.
    EXPECT_TRUE(makePipeParts({{1, 1, 1}, {1, 1, 1}}, 8, 8, 0.1f).first.vertices.empty());
    EXPECT_TRUE(makePipeParts({}, 8, 8, 0.1f).first.vertices.empty());
    // Radius 0: a line of rings with zero normals, still finite.
    expectConsistent(makePipeParts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 8, 8, 0).first);
}

// make builds at once. vertices() stays empty while gParts() holds the 32 built vertices, the
// indices use 4 bytes each, and one line material is present by default.
TEST(PipeNode, RebuildsOnEveryChangeAndKeepsItsMaterials) {
    auto pipe = SCNPipeNode::make({{0, 0, 0}, {1, 0, 0}}, 8, 8, 0.01f);
    ASSERT_TRUE(pipe->geometry());
    EXPECT_NEAR(pipe->length(), 1, 1e-6);
    EXPECT_TRUE(pipe->vertices().empty());
    ASSERT_TRUE(pipe->gParts());
    EXPECT_EQ(pipe->gParts()->vertices.size(), 32u);
    EXPECT_EQ(pipe->geometry()->mesh().elements[0].indices.size(), 48u);
    EXPECT_EQ(pipe->geometry()->mesh().elements[0].indexBytes, 4);
    EXPECT_EQ(pipe->lineMaterials().size(), 1u);

    auto red = sg::Material::withColor(Qt::red);
    // setLineMaterials replaces the geometry's materials, and the rebuild after append keeps them.
    pipe->setLineMaterials({red});
    EXPECT_EQ(pipe->geometry()->materials.front(), red);
    pipe->append({1, 0, 1});
    EXPECT_EQ(pipe->points().size(), 3u);
    EXPECT_EQ(pipe->geometry()->mesh().positions.size(), 112u);
    EXPECT_EQ(pipe->geometry()->materials.front(), red);
    // With 4 edges a ring has 8 vertices, and the right angle still makes 7 rings (56 vertices).
    // maxTurning 1 removes the 3 bend-only rings and leaves 4.
    pipe->setEdges(4);
    EXPECT_EQ(pipe->gParts()->vertices.size(), 8u * (2 + 1 + 4));
    pipe->setMaxTurning(1);
    EXPECT_EQ(pipe->gParts()->vertices.size(), 8u * 4);
    pipe->setRadius(0.5f); // the first segment (1 m) is no longer than 2r: a mitre
    EXPECT_EQ(pipe->radius(), 0.5f);

    // clone gives another SCNPipeNode carrying the same three points.
    auto copy = pipe->clone();
    auto *copied = dynamic_cast<SCNPipeNode *>(copy.get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->points().size(), 3u);

    // A single point drops the geometry and resets the length to 0, while gParts keeps the last
    // build. make with one point gives an empty geometry instead, and make with no points gives
    // neither geometry nor parts.
    pipe->setPoints({{5, 5, 5}});
    EXPECT_EQ(pipe->geometry(), nullptr);
    EXPECT_EQ(pipe->length(), 0);
    EXPECT_TRUE(pipe->gParts().has_value()); // the last build stays

    auto single = SCNPipeNode::make({{1, 2, 3}}, 8, 8, 0.01f);
    ASSERT_TRUE(single->geometry()); // a geometry without vertices
    EXPECT_TRUE(single->geometry()->mesh().positions.empty());
    auto none = SCNPipeNode::make({}, 8, 8, 0.01f);
    EXPECT_EQ(none->geometry(), nullptr);
    EXPECT_FALSE(none->gParts().has_value());
}
