#pragma once
// A model as the model reader hands it over: plain data, without Qt, so that the reader program
// (which links the model library and nothing of ours but this) and the application share one
// definition. Nodes refer to meshes, meshes to materials and materials to textures by index into
// the tables here; a mesh or texture used by several nodes is listed once.
//
// The node tree is stored in pre-order: nodes[0] is the root, and each node is followed by its
// childCount children, each with its own subtree.
//
// Plain values: any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

struct ModelData {
    struct Texture {
        enum class Kind : std::uint8_t {
            Missing, // named by a material but not found, or not allowed to be read
            Encoded, // the bytes of an image file (PNG, JPEG, ...), decoded by the receiver
            Rgba, // width x height pixels, four bytes each (red, green, blue, alpha), rows top down
        };
        Kind kind = Kind::Missing;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string bytes;
    };

    struct Material {
        // Which of the optional fields below the file gave.
        enum Has : std::uint32_t {
            HasName = 1,
            HasDiffuse = 2,
            HasEmission = 4,
            HasSpecular = 8,
            HasShininess = 16,
            HasOpacity = 32,
            HasTwoSided = 64,
        };
        enum class Lighting : std::int32_t {
            AsDrawn = 0,  // the renderer's usual shading
            Constant = 1, // unlit: the colour as it is
            Lambert = 2,  // diffuse light only (flat and smooth shading of the file)
        };
        std::uint32_t has = 0;
        std::string name;
        std::array<float, 4> diffuse{};  // red, green, blue, alpha as the file gave them
        std::array<float, 4> emission{}; // (not yet clamped to 0...1)
        std::array<float, 4> specular{};
        float shininess = 0;
        float opacity = 1;
        bool twoSided = false;
        Lighting lighting = Lighting::AsDrawn;
        std::int32_t texture = -1; // index into textures, or -1
    };

    struct Mesh {
        enum class Primitive : std::uint8_t { Triangles = 0, Lines = 1, Points = 2 };
        std::string name;
        std::vector<float> positions; // x, y, z per vertex
        std::vector<float> normals;   // empty, or x, y, z per vertex
        std::vector<float> texcoords; // empty, or u, v per vertex
        Primitive primitive = Primitive::Triangles;
        std::uint8_t indexBytes = 2; // 2 or 4: what the geometry declares
        std::vector<std::uint32_t> indices;
        std::int32_t material = -1; // index into materials, or -1

        std::uint32_t vertexCount() const { return std::uint32_t(positions.size() / 3); }
    };

    struct Node {
        std::string name;
        // Row vectors, translation in elements 12 to 14 (the scene graph's layout), row by row.
        std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::vector<std::uint32_t> meshes; // indices into meshes
        std::uint32_t childCount = 0;
    };

    std::vector<Texture> textures;
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
};

} // namespace vv
