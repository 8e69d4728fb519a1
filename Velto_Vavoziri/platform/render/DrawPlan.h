#pragma once
// What one frame draws, and in which order, worked out on the processor: every mesh element a
// node of the frame shows becomes a call, the calls are sorted, and runs of them are grouped into
// batches of one draw call each. The renderer uploads what the batches name and submits them in
// order; tests check the plan without a GPU.
//
// Rules:
// - Nodes drawn through image filters (DrawNode::filterGroup >= 0) are left to their filter pass.
// - A fully transparent element (its diffuse alpha, its material's transparency or the node's
//   opacity is 0) draws nothing, neither colour nor depth: an invisible picking box must not hide
//   what lies within or behind it. It stays pickable (picking reads the frame, not the plan). An
//   occluder (a material that writes no colour) always draws: it is there to fill depth. An
//   element whose material writes neither colour nor depth draws nothing (and stays pickable):
//   a shape that is there to be hit, not seen.
// - A call is transparent when its alpha (diffuse alpha times transparency times opacity) is
//   under kOpaqueAlpha, its texture has alpha, or an instanced geometry's own colours do.
// - Order: rendering order first; within one order opaque calls front to back, then transparent
//   ones back to front, by the depth of the node's box centre along the view direction. Equal
//   keys keep the frame's order.
// - Opaque calls of one mesh, element, look and opacity within one rendering order draw as one
//   instanced batch once there are kInstancedNodes of them (among opaque draws the order only
//   serves speed); the batch stands where its first call stands. Materials of one look are one
//   material or equal in every value drawn (not in name or reflective channel; images by
//   identity): each item makes a material of its own, mostly equal to its kind's.
// - Opaque small line meshes (MeshFacts::smallLines) without texture, of one look and opacity
//   within one rendering order, draw as one line batch (their vertices put into world space on
//   the processor) once there are kBatchedLineNodes of them; this comes before instancing.
// - An instanced geometry draws all its instances in one call per element; they are not sorted
//   among themselves.
// - Each call names the simplest shading that draws its material as it is (Shading): constant
//   for unlit materials and for meshes without normals (they show their colour unlit), Lambert
//   for lit materials whose specular colour is black (a highlight of black adds nothing), else
//   the material's own model. The renderer keeps one program per shading and texture use, so
//   no fragment runs the branches or the highlight it does not need.
//
// Plain logic, no GL: DrawSources says which mesh each node draws with and which textures there
// are (the renderer's GPU cache in the application, the geometries themselves in tests). The
// thread of its sources.

#include "platform/render/FrameState.h"
#include "platform/sg/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv::sg {

// Alpha at or above this draws as opaque.
constexpr double kOpaqueAlpha = 0.999;
// Opaque nodes of one mesh, element, material and opacity draw in one instanced call from this
// many on.
constexpr std::size_t kInstancedNodes = 8;
// Line meshes of at most this many vertices may draw together with others; nodes of one
// material draw together from this many on.
constexpr std::size_t kBatchedLineVertices = 64;
constexpr std::size_t kBatchedLineNodes = 8;

// What the plan needs to know of a mesh, and the layout its GPU copy follows.
struct MeshFacts {
    struct Element {
        PrimitiveType type = PrimitiveType::Triangles;
        int count = 0;         // indices drawn (0: nothing; polygons are never drawn)
        std::size_t first = 0; // where its indices start among all the mesh's indices
    };
    std::vector<Element> elements;
    bool normals = false, texcoords = false;
    // Instanced geometries: how many instances (0 for other geometries), drawn as sprites or as
    // meshes, with colours of their own or not.
    int instances = 0;
    bool sprites = false, instanceColors = false;
    // Lines alone, at most kBatchedLineVertices vertices, no normals or texture coordinates (an
    // outline drawn as a node per segment): may draw batched with others.
    bool smallLines = false;

    // The facts of what `geometry` shows. `indices`, when given, receives the indices of every
    // element one after the other (those out of range left out), as Element::first counts them.
    static MeshFacts of(const Geometry &geometry, std::vector<std::uint32_t> *indices = nullptr);
};

struct TextureFacts {
    bool alpha = false;
};

// How a call's fragments are lit, simplest first (the shaders' SHADING).
enum class Shading { Constant, Lambert, Blinn, Phong };

// The shading that draws `material` on `mesh` as its own lighting model would.
Shading shadingOf(const Material &material, const MeshFacts &mesh);

// Answers the plan's questions about meshes and textures.
class DrawSources {
public:
    virtual ~DrawSources() = default;
    // The mesh `item` draws with (a coarser copy where it is seen small, within `errorPixels`; 0
    // draws every segment); null when it has none.
    virtual const MeshFacts *meshFor(const DrawNode &item, double errorPixels) = 0;
    // The texture `property` shows; null when it shows none.
    virtual const TextureFacts *textureFor(const MaterialProperty &property) = 0;
};

// One element of one node.
struct DrawCall {
    const DrawNode *item = nullptr;
    const MeshFacts *mesh = nullptr; // as the sources gave it
    int element = 0;
    const Material *material = nullptr;
    const TextureFacts *texture = nullptr;
    int order = 0; // the node's rendering order
    double opacity = 1;
    bool transparent = false;
    double depth = 0; // of the node's box centre along the view direction
    Shading shading = Shading::Blinn;
};

// One draw call: its calls share mesh element (Instanced) or material (Lines); the first one
// sets the material and the GL state for all.
struct DrawBatch {
    enum class Kind {
        Single,    // one node (an instanced geometry draws all its instances)
        Instanced, // many nodes of one mesh element, one instance each
        Lines,     // many nodes of small line meshes, their vertices moved into world space
    };
    Kind kind = Kind::Single;
    std::vector<std::size_t> calls; // indices into DrawPlan::calls, in the plan's order
};

struct DrawPlan {
    std::vector<DrawCall> calls; // sorted
    std::vector<DrawBatch> batches;

    static DrawPlan make(const FrameState &frame, DrawSources &sources);
};

} // namespace vv::sg
