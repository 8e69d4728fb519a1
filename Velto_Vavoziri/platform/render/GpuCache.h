#pragma once
// The GPU copies one GL context keeps of a scene's meshes and textures, and the coarser meshes
// of rounded primitives seen small (MeshDetail). It answers the draw plan's questions, uploading
// on first ask.
//
// - A mesh is uploaded once per geometry and shared by every node (and clone) that shows the
//   geometry; it is uploaded again when the geometry's content revision changes, and forgotten
//   on the first frame after nobody holds the geometry any more. An instanced geometry's
//   instances are uploaded with it, once per revision.
// - A coarser copy is made once per geometry, revision and level of detail, and kept while the
//   geometry lives and keeps its revision (its GPU copy then goes with it).
// - A texture is read and uploaded once per image (or file) and wrap modes, and forgotten after
//   kTextureUnusedFrames frames without being drawn.
// - Uploads keep to a budget per frame (UploadBudget; unlimited unless set): a mesh the frame
//   has no budget left for is not drawn in it (meshFor gives null) and is uploaded by a later
//   frame; a mesh whose geometry changed keeps drawing its former GPU copy until then.
//
// Threads: the thread whose GL context is current; create, use and destroy with the same context
// current.

#include "platform/render/DrawPlan.h"
#include "platform/render/UploadBudget.h"

#include <QElapsedTimer>
#include <QOpenGLExtraFunctions>
#include <QOpenGLTexture>

#include <memory>
#include <unordered_map>

namespace vv::sg {

// Frames a texture may go undrawn before its GPU copy is dropped.
constexpr int kTextureUnusedFrames = 600;

class GpuCache : public DrawSources, protected QOpenGLExtraFunctions {
public:
    // Attribute i lives in buffer i; the indices of every element share buffer 3; buffer 4 holds
    // an instanced geometry's instances.
    struct GpuMesh : MeshFacts {
        std::weak_ptr<Geometry> geometry;
        std::uint64_t revision = 0;
        unsigned vao = 0, buffers[5] = {0, 0, 0, 0, 0};
        // Small line meshes (MeshFacts::smallLines): their vertices and indices, kept to draw
        // many such nodes of one material in one call.
        std::vector<Vec3f> linePositions;
        std::vector<std::uint32_t> lineIndices;
    };
    struct GpuTexture : TextureFacts {
        std::unique_ptr<QOpenGLTexture> texture;
        int unusedFrames = 0;
    };

    GpuCache();
    ~GpuCache() override;
    GpuCache(const GpuCache &) = delete;
    GpuCache &operator=(const GpuCache &) = delete;

    const MeshFacts *meshFor(const DrawNode &item, double errorPixels) override;
    const TextureFacts *textureFor(const MaterialProperty &property) override;

    // What the facts handed out stand for.
    static const GpuMesh &gpu(const MeshFacts &facts) {
        return static_cast<const GpuMesh &>(facts);
    }
    static const GpuTexture &gpu(const TextureFacts &facts) {
        return static_cast<const GpuTexture &>(facts);
    }

    // Drops what nobody holds or draws any more. Once a frame, not once per pass: a frame that
    // draws filter groups draws several passes, and textures would age once for each.
    void forgetUnused();

    // The upload budget of each frame, and the start of a frame (before its first meshFor).
    void setUploadBudget(UploadBudget::Limits limits) { budget_.setLimits(limits); }
    void startFrame();
    // Meshes the frame so far held back for want of budget: the scene is not fully drawn yet.
    int uploadsHeldBack() const { return budget_.heldBack(); }

    // Geometries that have a GPU copy.
    size_t meshCount() const { return meshes_.size(); }

private:
    GpuMesh *mesh(const std::shared_ptr<Geometry> &geometry);
    // The geometry the node draws with: a coarser copy when it is seen small.
    std::shared_ptr<Geometry> drawnGeometry(const DrawNode &item, double errorPixels);
    // Each gives the bytes it uploaded.
    std::size_t upload(GpuMesh &g, const Mesh &m, const std::vector<std::uint32_t> &indices);
    std::size_t uploadInstances(GpuMesh &g, const Instanced &in);
    void release(GpuMesh &m);
    // Whether the frame's budget lets one more upload in.
    bool mayUpload();

    std::unordered_map<const Geometry *, GpuMesh> meshes_;
    std::unordered_map<QString, GpuTexture> textures_;
    struct Coarser {
        std::weak_ptr<Geometry> source;
        std::uint64_t revision = 0;
        std::unordered_map<int, std::shared_ptr<Geometry>> levels;
    };
    std::unordered_map<const Geometry *, Coarser> coarser_;
    UploadBudget budget_;
    QElapsedTimer frameClock_;
};

} // namespace vv::sg
