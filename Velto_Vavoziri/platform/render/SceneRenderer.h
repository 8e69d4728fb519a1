#pragma once
// Draws a FrameState with OpenGL 3.3 core into the framebuffer that is bound. It owns the GPU
// copies of meshes and textures for one GL context: a mesh is uploaded once per geometry and
// shared by every node (and clone) that shows the geometry, and uploaded again only when the
// geometry's mesh changed. Many opaque nodes of one geometry and material are drawn in one
// instanced call; an instanced geometry (sg::Instanced) is drawn in one call per material, its
// instances uploaded once per revision. Sprite instances are points that a shader of their own
// shades as spheres. Rounded primitives seen small draw with a coarser mesh (MeshDetail). Many
// nodes of small line meshes (outlines made of a node per segment) draw in one call per material,
// their vertices put into world space on the processor each frame.
//
// Draw order: rendering order first; within one order opaque draws front to back, then
// transparent ones back to front (the instances of one instanced geometry are not sorted among
// themselves).
//
// Threads: the thread whose GL context is current (the main thread for widgets); create,
// render and destroy with the same context current.

#include "platform/render/FrameState.h"
#include "platform/sg/Geometry.h"

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <memory>
#include <unordered_map>

class QOpenGLTexture;

namespace vv::sg {

class NodeFilterPass;

class SceneRenderer : protected QOpenGLExtraFunctions {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer &) = delete;
    SceneRenderer &operator=(const SceneRenderer &) = delete;

    // Clears to `background` and draws the frame into the bound framebuffer, viewport of
    // frame.viewport (device pixels). Nodes with image filters, and their subtrees, are drawn
    // last, through their filters, over the rest (NodeFilterPass).
    void render(const FrameState &frame, const QColor &background);

    // Figures of the last frame (for benchmarks and tests): draw calls, nodes drawn in instanced
    // groups, and instances of instanced geometries drawn.
    int lastDrawCalls() const { return drawCalls_; }
    int lastInstancedNodes() const { return instancedNodes_; }
    int lastInstances() const { return instances_; }
    // Nodes of small line meshes drawn together in one call per material.
    int lastBatchedLineNodes() const { return batchedLines_; }
    // Geometries that have a GPU copy.
    size_t uploadedMeshCount() const { return meshes_.size(); }

private:
    struct GpuElement {
        unsigned mode = 0x0004; // GL_TRIANGLES
        int count = 0;
        size_t offset = 0; // bytes into the index buffer
    };
    struct GpuMesh {
        std::weak_ptr<Geometry> geometry;
        std::uint64_t revision = 0;
        unsigned vao = 0, buffers[5] = {0, 0, 0, 0, 0};
        bool normals = false, texcoords = false;
        std::vector<GpuElement> elements;
        // Instanced geometries: how many instances, drawn as sprites or as meshes, with colours
        // of their own or not.
        int instances = 0;
        bool sprites = false, instanceColors = false;
        // Small meshes of lines alone, without normals or texture coordinates (an outline drawn
        // as a node per segment): their vertices and indices, kept to draw many such nodes of one
        // material in one call (empty for other meshes).
        std::vector<Vec3f> linePositions;
        std::vector<std::uint32_t> lineIndices;
    };
    struct Texture {
        std::unique_ptr<QOpenGLTexture> texture;
        bool alpha = false;
        int unusedFrames = 0;
    };
    struct Call;
    struct Program;
    // The GL state materials set, as last set (a frame starts from these values): a draw changes
    // only what differs.
    struct GlState {
        unsigned colorMask = ColorMaskAll;
        bool depthWrite = true, depthTest = true, cullFace = true, blend = false;
    };

    // Drops GPU copies and coarser meshes of geometries nobody holds any more, and textures
    // unused for a while.
    void forgetUnused();
    void drawFrame(const FrameState &frame, const QColor &background);
    GpuMesh *mesh(const std::shared_ptr<Geometry> &geometry);
    // The geometry whose mesh the node draws with: a coarser copy when it is seen small.
    std::shared_ptr<Geometry> drawnGeometry(const DrawNode &item, double errorPixels);
    void uploadMesh(GpuMesh &g, const Mesh &m);
    void uploadInstances(GpuMesh &g, const Instanced &in, const Mesh &prototype);
    void release(GpuMesh &m);
    Texture *texture(const MaterialProperty &property);
    void use(Program &program);
    void setMaterial(const Material &material, double opacity, Texture *tex);
    void setBlending(bool on);
    void draw(const Call &call, const std::vector<float> *instances);
    // Draws the line meshes of `calls` (all of one material) in world space, in one call.
    void drawLines(const std::vector<const Call *> &calls);
    void setLights(Program &program, const FrameState &frame, const Vec3 &eye, const Vec3 &forward);

    std::unique_ptr<Program> meshProgram_, spriteProgram_;
    std::unique_ptr<NodeFilterPass> filterPass_;
    Program *current_ = nullptr;
    GlState gl_;
    std::unordered_map<const Geometry *, GpuMesh> meshes_;
    std::unordered_map<QString, Texture> textures_;
    // Coarser copies of geometries seen small, per level of MeshDetail (kept while the geometry
    // lives and keeps its revision).
    struct Coarser {
        std::weak_ptr<Geometry> source;
        std::uint64_t revision = 0;
        std::unordered_map<int, std::shared_ptr<Geometry>> levels;
    };
    std::unordered_map<const Geometry *, Coarser> coarser_;
    unsigned instanceBuffer_ = 0;
    unsigned lineVao_ = 0, lineBuffers_[2] = {0, 0};
    int drawCalls_ = 0;
    int instancedNodes_ = 0;
    int instances_ = 0;
    int batchedLines_ = 0;
};

} // namespace vv::sg
