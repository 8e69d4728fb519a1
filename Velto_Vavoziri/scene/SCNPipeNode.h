#pragma once
// A round tube along a polyline: the node keeps the polyline and the tube's parameters and
// rebuilds its triangle mesh whenever one of them changes. At each inner point the tube either
// turns at once with a single mitred cross-section, or, for a wide turn after a long enough
// segment, bends through a short run of cross-sections that turn step by step. Normals are
// smooth; texture coordinates run around the tube (u) and along it in metres (v).
//
// Ring and rotation arithmetic runs in 32-bit floats, as the tube has always been built, so that
// vertex positions are reproducible. Consecutive points that coincide are dropped before the
// build, and fewer than 2 edges give an empty mesh: the tube never contains NaN.
//
// Threads: like any node (Node.h); makePipeParts and the helpers are pure and run anywhere.

#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"

#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vv {

struct GeometryParts {
    std::vector<sg::Vec3> vertices;
    std::vector<sg::Vec3> normals;      // one per vertex
    std::vector<QPointF> uvs;           // u around the tube, v along it in metres
    std::vector<std::uint32_t> indices; // three per triangle

    // A geometry with these vertices, normals and texture coordinates and one triangle element
    // with 32-bit indices.
    std::shared_ptr<sg::Geometry> geometry() const;
};

// A unit quaternion of 32-bit floats (x, y, z, w) for the tube's rings.
struct PipeRotation {
    float x = 0, y = 0, z = 0, w = 1;
};

// The 2e points of one cross-section: e sides, each with its own two vertices, around the y
// axis turned by q. Empty for e < 1.
std::vector<sg::Vec3> makeRingPoints(int edges, float radius, const PipeRotation &q);
// The two triangles of each side between the ring at index a and the ring at a + 2e.
void appendBandIndices(std::vector<std::uint32_t> &indices, std::uint32_t first, int edges);
// The mesh of a tube and the length of its centre line. Empty with fewer than two distinct
// points or fewer than 2 edges.
std::pair<GeometryParts, double> makePipeParts(const std::vector<sg::Vec3> &points, int edges,
                                               int maxTurning, float radius);

class SCNPipeNode : public sg::Node {
public:
    SCNPipeNode(std::vector<sg::Vec3> points, int edges, int maxTurning, float radius);
    static std::shared_ptr<SCNPipeNode> make(std::vector<sg::Vec3> points, int edges,
                                             int maxTurning, float radius);

    // Kept for callers that list a tube's vertices; the mesh itself is in gParts().
    const std::vector<sg::Vec3> &vertices() const { return vertices_; }
    double length() const { return length_; }
    const std::vector<sg::Vec3> &points() const { return points_; }
    void setPoints(std::vector<sg::Vec3> points);
    float radius() const { return radius_; }
    void setRadius(float radius);
    int edges() const { return edges_; }
    void setEdges(int edges);
    int maxTurning() const { return maxTurning_; }
    void setMaxTurning(int maxTurning);
    const std::vector<std::shared_ptr<sg::Material>> &lineMaterials() const {
        return lineMaterials_;
    }
    // Becomes the geometry's material list at once (no rebuild).
    void setLineMaterials(std::vector<std::shared_ptr<sg::Material>> materials);
    const std::optional<GeometryParts> &gParts() const { return gParts_; }

    void append(const sg::Vec3 &point);
    void appendPoints(const std::vector<sg::Vec3> &points);
    void rebuild();

protected:
    sg::NodePtr makeCopy() const override;

private:
    std::vector<sg::Vec3> vertices_;
    double length_ = 0;
    std::vector<sg::Vec3> points_;
    float radius_;
    int edges_;
    std::vector<std::shared_ptr<sg::Material>> lineMaterials_;
    int maxTurning_;
    std::optional<GeometryParts> gParts_;
};

} // namespace vv
