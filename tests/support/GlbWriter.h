/*
 * Builds GLB files in memory. Each GlbMesh becomes one node, one mesh with a single primitive and
 * one material. makeGlb appends each mesh's positions, optional normals and indices to one shared
 * buffer as separate views, each with an accessor. It then writes glTF JSON that refers to all of
 * them by index and packs the JSON and the buffer as two chunks after a 12-byte header. glbBox and
 * glbGrid make meshes to feed it.
 */
#pragma once
// Writes small binary glTF (GLB) files for loader tests and benchmarks: named nodes with a
// translation, each with one triangle mesh and a material of one base colour.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vv::test {

// Positions and normals are flat float arrays, three per vertex, and every three indices form one
// triangle. color is the material's base colour (RGBA) and translation places the node.
struct GlbMesh {
    std::string name;
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;   // empty or x, y, z per vertex
    std::vector<std::uint32_t> indices;
    float color[4] = {1, 1, 1, 1};
    float translation[3] = {0, 0, 0};
};

// An axis-aligned box of the given size centred on the origin (24 vertices with flat normals).
inline GlbMesh glbBox(const std::string &name, float w, float h, float l) {
    GlbMesh m;
    m.name = name;
    // Half extents: a box with w = 2 spans x from -1 to 1.
    const float x = w / 2, y = h / 2, z = l / 2;
    // The corners of each face are listed in the same order as the normals below. Faces share no
    // corners, so each face's vertices carry that face's flat normal: 6 x 4 = 24 vertices.
    const float faces[6][4][3] = {{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}},
                                  {{x, -y, -z}, {-x, -y, -z}, {-x, y, -z}, {x, y, -z}},
                                  {{x, -y, z}, {x, -y, -z}, {x, y, -z}, {x, y, z}},
                                  {{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}},
                                  {{-x, y, z}, {x, y, z}, {x, y, -z}, {-x, y, -z}},
                                  {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}}};
    const float normals[6][3] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},
                                 {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
        // Index of the face's first vertex: 0, 4, 8 and so on, since each face adds four.
        const auto base = std::uint32_t(m.positions.size() / 3);
        for (int v = 0; v < 4; ++v) {
            m.positions.insert(m.positions.end(), faces[f][v], faces[f][v] + 3);
            m.normals.insert(m.normals.end(), normals[f], normals[f] + 3);
        }
        // Two triangles per quad, (0,1,2) and (0,2,3), for 36 indices in all.
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            m.indices.push_back(base + i);
    }
    return m;
}

// A flat grid of n x n vertices in the x-z plane, 1 unit wide: big files from few lines.
inline GlbMesh glbGrid(const std::string &name, int n) {
    GlbMesh m;
    m.name = name;
    m.positions.reserve(size_t(n) * n * 3);
    m.normals.reserve(size_t(n) * n * 3);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Vertex (i, j) lies at x = j/(n-1) - 0.5 and z = i/(n-1) - 0.5, so with n = 3 the
            // values are -0.5, 0 and 0.5.
            m.positions.insert(m.positions.end(),
                               {float(j) / (n - 1) - 0.5f, 0.f, float(i) / (n - 1) - 0.5f});
            m.normals.insert(m.normals.end(), {0.f, 1.f, 0.f});
        }
    // There are (n-1)^2 cells of two triangles each: n = 3 gives 4 cells and 24 indices.
    m.indices.reserve(size_t(n - 1) * (n - 1) * 6);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            // a is vertex (i, j), b is the next in its row, c is the one below in the next row,
            // and d is diagonal. The cell splits into a-c-b and b-c-d.
            const auto a = std::uint32_t(i * n + j), b = a + 1, c = a + std::uint32_t(n), d = c + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    return m;
}

inline std::string makeGlb(const std::vector<GlbMesh> &meshes) {
    std::string bin, json;
    std::string nodes, gmeshes, materials, accessors, views;
    // Puts a comma before every entry but the first, so each string becomes the body of a JSON
    // array.
    auto sep = [](std::string &s) {
        if (!s.empty())
            s += ',';
    };
    // std::to_string prints six decimals: 0.5f becomes "0.500000".
    auto num = [](float v) { return std::to_string(v); };
    // Pads the buffer with zero bytes to a multiple of 4 before each view, then records the view's
    // offset and length. A 36-byte position view at offset 0 leaves the next view at offset 36.
    auto addView = [&](const void *data, size_t bytes, int target) {
        while (bin.size() % 4)
            bin += '\0';
        sep(views);
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) +
                 ",\"byteLength\":" + std::to_string(bytes) +
                 ",\"target\":" + std::to_string(target) + "}";
        bin.append(static_cast<const char *>(data), bytes);
    };
    // Counted across all meshes, so each mesh's accessors point at the views it just added,
    // whatever came before.
    int view = 0, accessor = 0;
    std::string sceneNodes;
    for (size_t k = 0; k < meshes.size(); ++k) {
        const GlbMesh &m = meshes[k];
        const size_t count = m.positions.size() / 3;
        // Per-axis bounds of the positions, written as the accessor's min and max. A mesh with no
        // positions keeps ±1e30.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], m.positions[i * 3 + c]);
                hi[c] = std::max(hi[c], m.positions[i * 3 + c]);
            }
        // Four bytes per float; the indices are uint32, so they also take four bytes each.
        addView(m.positions.data(), m.positions.size() * 4, 34962);
        sep(accessors);
        accessors += "{\"bufferView\":" + std::to_string(view++) +
                     ",\"componentType\":5126,\"count\":" + std::to_string(count) +
                     ",\"type\":\"VEC3\",\"min\":[" + num(lo[0]) + "," + num(lo[1]) + "," +
                     num(lo[2]) + "],\"max\":[" + num(hi[0]) + "," + num(hi[1]) + "," + num(hi[2]) +
                     "]}";
        const int positionAccessor = accessor++;
        int normalAccessor = -1;
        // Without normals the primitive gets no NORMAL attribute, and later meshes' accessor
        // numbers shift down by one.
        if (!m.normals.empty()) {
            addView(m.normals.data(), m.normals.size() * 4, 34962);
            sep(accessors);
            accessors += "{\"bufferView\":" + std::to_string(view++) +
                         ",\"componentType\":5126,\"count\":" + std::to_string(count) +
                         ",\"type\":\"VEC3\"}";
            normalAccessor = accessor++;
        }
        addView(m.indices.data(), m.indices.size() * 4, 34963);
        sep(accessors);
        accessors += "{\"bufferView\":" + std::to_string(view++) +
                     ",\"componentType\":5125,\"count\":" + std::to_string(m.indices.size()) +
                     ",\"type\":\"SCALAR\"}";
        const int indexAccessor = accessor++;
        // Mesh k, material k and node k share one index, so the primitive's material and the
        // node's mesh are simply k.
        sep(materials);
        materials += "{\"name\":\"" + m.name +
                     "Material\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[" +
                     num(m.color[0]) + "," + num(m.color[1]) + "," + num(m.color[2]) + "," +
                     num(m.color[3]) + "],\"metallicFactor\":0}}";
        sep(gmeshes);
        gmeshes += "{\"name\":\"" + m.name +
                   "Mesh\",\"primitives\":[{\"attributes\":{\"POSITION\":" +
                   std::to_string(positionAccessor) +
                   (normalAccessor >= 0 ? ",\"NORMAL\":" + std::to_string(normalAccessor)
                                        : std::string()) +
                   "},\"indices\":" + std::to_string(indexAccessor) +
                   ",\"material\":" + std::to_string(k) + "}]}";
        sep(nodes);
        nodes += "{\"name\":\"" + m.name + "\",\"mesh\":" + std::to_string(k) +
                 ",\"translation\":[" + num(m.translation[0]) + "," + num(m.translation[1]) + "," +
                 num(m.translation[2]) + "]}";
        sep(sceneNodes);
        sceneNodes += std::to_string(k);
    }
    // The buffer's recorded byteLength includes this final padding.
    while (bin.size() % 4)
        bin += '\0';
    json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + sceneNodes +
           "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + gmeshes + "],\"materials\":[" +
           materials + "],\"accessors\":[" + accessors + "],\"bufferViews\":[" + views +
           "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
    // Padding the JSON with spaces to a multiple of 4 lets the binary chunk start on a 4-byte
    // boundary.
    while (json.size() % 4)
        json += ' ';
    std::string out;
    // Appends the in-memory bytes of each 32-bit value.
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    u32(0x46546C67);
    u32(2);
    // The total length is the 12-byte header, plus an 8-byte header for each of the two chunks,
    // plus their data. With 48 bytes of JSON and 36 of buffer: 12+8+48+8+36 = 112.
    u32(std::uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    // Each chunk is written as its length, a type word, then its data.
    u32(std::uint32_t(json.size()));
    u32(0x4E4F534A);
    out += json;
    u32(std::uint32_t(bin.size()));
    u32(0x004E4942);
    out += bin;
    return out;
}

} // namespace vv::test
