#pragma once
// The CPU mesh of a geometry, laid out the way a renderer uploads it.
//
// - positions: one Vec3f per vertex (x, y, z in the geometry's own coordinates, metres).
// - normals: empty, or one unit Vec3f per vertex.
// - texcoords: empty, or one Vec2f per vertex (u to the right, v downwards as in images: (0, 0)
//   is the top-left corner of a texture).
// - elements: index lists into the vertex arrays, each with its primitive type. Triangles are
//   wound counter-clockwise when seen from the side their normals face. Every index is held as a
//   32-bit value; indexBytes says whether the geometry declared 16- or 32-bit indices (a
//   renderer may upload 16-bit ones narrowed).
// All arrays are tightly packed (no padding), so data() can be handed to a vertex buffer as is.
// Plain value: callable from any thread.

#include "platform/sg/BoundingBox.h"
#include "platform/sg/Vector.h"

#include <cstdint>
#include <vector>

namespace vv::sg {

enum class PrimitiveType {
    Triangles,     // three indices per triangle
    TriangleStrip, // a strip: n indices make n - 2 triangles
    Lines,         // two indices per line
    Points,        // one index per point
    Polygon,       // kept for counting only: indices of one convex polygon per primitive
};

struct MeshElement {
    PrimitiveType type = PrimitiveType::Triangles;
    int indexBytes = 4; // 2 or 4
    std::vector<std::uint32_t> indices;

    // The number of primitives the element draws (triangles, lines or points).
    int primitiveCount() const {
        const auto n = static_cast<int>(indices.size());
        switch (type) {
        case PrimitiveType::Triangles:
            return n / 3;
        case PrimitiveType::TriangleStrip:
            return n >= 3 ? n - 2 : 0;
        case PrimitiveType::Lines:
            return n / 2;
        case PrimitiveType::Points:
        case PrimitiveType::Polygon:
            return n;
        }
        return 0;
    }
};

struct Mesh {
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    std::vector<Vec2f> texcoords;
    std::vector<MeshElement> elements;

    // The box around all vertices (empty for a mesh without vertices).
    BoundingBox bounds() const {
        BoundingBox box;
        for (const Vec3f &p : positions)
            box.add(toVec3(p));
        return box;
    }
};

} // namespace vv::sg
