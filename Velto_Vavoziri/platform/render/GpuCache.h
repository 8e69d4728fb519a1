#pragma once
// The GPU copies one GL context keeps of a scene's meshes and textures, and the coarser meshes
// of rounded primitives seen small (MeshDetail). It answers the draw plan's questions, uploading
// on first ask.
//
// - A mesh is uploaded once per content and shared by every node that shows it: clones share
//   their geometry, and geometries made from equal parameters (the same box size, the same text
//   in the same font, meshes given vertex for vertex the same) share one GPU copy, so many items
//   of one kind upload once and draw as instances of one mesh. A geometry is matched again when
//   its content revision changes. An instanced geometry's instances are uploaded with it, once
//   per revision, and never shared.
// - What nobody shows any more is looked for once in kSweepFrames frames, and in every frame that
//   uploads, before its first upload: a GPU copy goes then once no live geometry shows it. A
//   scene that arrives in place of another so uploads into the memory the other one left (fresh
//   memory costs a page fault a page), and one whose geometries are made anew frame after frame
//   lets go of each frame's copies at once. The look walks every geometry drawn, a millisecond
//   in a scene of thousands of nodes, for nothing in the frames of a camera moving over a scene
//   that stays.
// - A coarser copy is made once per geometry, revision and level of detail, and kept while the
//   geometry lives and keeps its revision (its GPU copy then goes with it).
// - A texture is read and uploaded once per image (or file) and wrap modes, and forgotten after
//   kTextureUnusedFrames frames without being drawn.
// - Uploads keep to a budget per frame (UploadBudget; unlimited unless set): a mesh the frame
//   has no budget left for is not drawn in it (meshFor gives null) and is uploaded by a later
//   frame; a mesh whose geometry changed keeps drawing its former GPU copy until then.
//
// Threads: one thread, with a context of the share group current; create, use and destroy with
// it current. Meshes held by frames (hold) go when the last holder lets go, which must be on that
// thread too; takeRetired may be called from any thread.

#include "platform/render/DrawPlan.h"
#include "platform/render/DrawingTurns.h"
#include "platform/render/SpriteSplit.h"
#include "platform/render/UploadBudget.h"

#include <QElapsedTimer>
#include <QOpenGLExtraFunctions>
#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vv::sg {

// Frames a texture may go undrawn before its GPU copy is dropped.
constexpr int kTextureUnusedFrames = 600;
// Frames between looks for what nobody shows any more, at most.
constexpr int kSweepFrames = 32;

class GpuCache : public DrawSources, protected QOpenGLExtraFunctions {
public:
    // Attribute i lives in buffer i; the indices of every element share buffer 3; buffer 4 holds
    // an instanced geometry's instances. Buffers are shared by every context of the share group;
    // vertex arrays are not, so each drawing context makes its own (SceneRenderer::vertexArray), known by the
    // mesh's id.
    struct GpuMesh : MeshFacts, std::enable_shared_from_this<GpuMesh> {
        // Unique among the cache's meshes: an id is never used again.
        std::uint64_t id = 0;
        // The content it is shared by (GeometryContent.h); empty when not shared.
        std::string content;
        unsigned buffers[5] = {0, 0, 0, 0, 0};
        // Small line meshes (MeshFacts::smallLines): their vertices and indices, kept to draw
        // many such nodes of one material in one call.
        std::vector<Vec3f> linePositions;
        std::vector<std::uint32_t> lineIndices;
        // A sprite geometry's points in the order uploaded, for each frame to pick those it
        // draws (SpriteSplit.h).
        std::vector<SpritePoint> spritePoints;
        // The direction every normal shares, when they all share one (a flat shape): the
        // renderer leaves out of its draws the lights that shine on its back alone.
        std::optional<Vec3f> oneNormal;
    };
    // A texture is made where it is drawn: a texture made in one context of the group and
    // sampled in another has the software rasteriser finish the drawing's work before every
    // draw that samples it. The cache reads the picture; the renderer that draws it first makes
    // the texture (of its own context) and takes the picture, known by the texture's id.
    struct GpuTexture : TextureFacts {
        std::uint64_t id = 0; // unique among the cache's textures
        // RGBA, top row first, until made into a texture; then null.
        mutable std::atomic<std::shared_ptr<const QImage>> picture;
        WrapMode wrapS = WrapMode::Clamp, wrapT = WrapMode::Clamp;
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

    // Uploads take a turn of these (DrawingTurns.h): the view's drawer draws meanwhile.
    void setTurns(DrawingTurns *turns) { turns_ = turns; }
    // The upload budget of each frame.
    void setUploadBudget(UploadBudget::Limits limits) { budget_.setLimits(limits); }
    // The start of a frame, before its first meshFor: once a frame, not once per pass (a frame
    // that draws filter groups draws several passes, and textures would age once for each).
    // Drops what nobody holds or draws any more when it is time to look (see above).
    void startFrame();
    // Meshes the frame so far held back for want of budget: the scene is not fully drawn yet.
    int uploadsHeldBack() const { return budget_.heldBack(); }

    // GPU copies of meshes (geometries of equal content share one).
    size_t meshCount() const { return liveMeshes_; }

    // Holds the GPU copy `facts` (given out by meshFor) stands for: a frame drawn later, or on
    // another thread, keeps the meshes it draws until it lets go of them. The last holder lets
    // go on the cache's thread, with a context of the share group current.
    static std::shared_ptr<const GpuMesh> hold(const MeshFacts &facts) {
        return gpu(facts).shared_from_this();
    }
    // The ids of the meshes gone since the last call, whose vertex arrays can go too, and of the
    // textures gone, whose textures can go. Safe to call from any thread.
    struct Retired {
        std::vector<std::uint64_t> meshes, textures;
    };
    Retired takeRetired();

private:
    using MeshPtr = std::shared_ptr<GpuMesh>;
    // A geometry and the GPU copy that shows it at its revision.
    struct Use {
        std::weak_ptr<Geometry> geometry;
        std::uint64_t revision = 0;
        MeshPtr mesh;
    };

    GpuMesh *mesh(const std::shared_ptr<Geometry> &geometry);
    // A new GPU copy of what `geometry` shows.
    MeshPtr makeMesh(const Geometry &geometry);
    // Lets go of a copy a geometry showed; one nobody else shows goes now.
    void letGo(MeshPtr mesh);
    // The geometry the node draws with: a coarser copy when it is seen small.
    const std::shared_ptr<Geometry> &drawnGeometry(const DrawNode &item, double errorPixels);
    // Each gives the bytes it uploaded.
    std::size_t upload(GpuMesh &g, const Mesh &m, const std::vector<std::uint32_t> &indices);
    std::size_t uploadInstances(GpuMesh &g, const Instanced &in);
    void release(GpuMesh &m);
    // Whether the frame's budget lets one more upload in.
    bool mayUpload();
    // Drops what nobody holds or draws any more; before an upload, once a frame.
    void sweep();
    void sweepBeforeUpload();

    std::unordered_map<const Geometry *, Use> uses_;
    // GPU copies by the content they show (GeometryContent.h), for geometries that may share.
    std::unordered_map<std::string_view, MeshPtr> shared_; // keys: GpuMesh::content
    std::size_t liveMeshes_ = 0;
    // A texture's image (by its cache key) or file, and its wrap modes.
    struct TextureKey {
        QString file;
        qint64 image = 0;
        int wrapS = 0, wrapT = 0;
        bool operator==(const TextureKey &) const = default;
    };
    struct TextureKeyHash {
        std::size_t operator()(const TextureKey &k) const;
    };
    // Null for an image that could not be read (not read again while asked for).
    struct TextureSlot {
        std::unique_ptr<GpuTexture> texture;
        int unusedFrames = 0;
    };
    std::unordered_map<TextureKey, TextureSlot, TextureKeyHash> textures_;
    struct Coarser {
        std::weak_ptr<Geometry> source;
        std::uint64_t revision = 0;
        double errorPixels = 0;
        // By detail level; null where the level draws the geometry's own mesh.
        std::unordered_map<int, std::shared_ptr<Geometry>> levels;
    };
    std::unordered_map<const Geometry *, Coarser> coarser_;
    UploadBudget budget_;
    DrawingTurns *turns_ = nullptr;
    QElapsedTimer frameClock_;
    std::uint64_t lastId_ = 0; // of meshes and textures
    std::mutex retiredLock_;
    Retired retired_;
    int framesSinceSweep_ = 0;
    bool sweptThisFrame_ = false;
};

} // namespace vv::sg
