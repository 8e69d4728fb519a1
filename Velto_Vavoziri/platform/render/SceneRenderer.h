#pragma once
// Draws a FrameState with OpenGL 3.3 core into the framebuffer that is bound. What is drawn, in
// which order and grouped into which calls is the draw plan's (DrawPlan.h: many opaque nodes of
// one mesh in one instanced call, an instanced geometry in one call per material, small line
// meshes of one material in one call, opaque front to back then transparent back to front); the
// GPU copies of meshes and textures are the GpuCache's. The renderer sets the GL state and the
// shaders' uniforms (SceneShaders.h) and submits the plan's batches in order. Sprite instances
// are points that a shader of their own shades as spheres, each drawn in the one pass its size
// on screen calls for and not at all when it cannot show (SpriteSplit.h); the vertices of batched
// line meshes are put into world space on the processor each frame.
//
// Threads: the thread whose GL context is current; create, render and destroy with the same
// context current. Frames may be planned on another thread, with another context of the share
// group current there (plan): the 3D view plans on the main thread and draws on a thread of its
// own (FrameDrawer).

#include "platform/render/DrawPlan.h"
#include "platform/render/FrameState.h"
#include "platform/render/GpuCache.h"
#include "platform/render/SceneShaders.h"
#include "platform/render/ShaderLights.h"
#include "platform/render/SpriteSplit.h"

#include <QVector2D>
#include <QVector3D>

#include <QOpenGLExtraFunctions>
#include <QOpenGLTexture>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vv::sg {

class NodeFilterPass;

// A frame planned ahead of its drawing (SceneRenderer::plan): its plan, the GPU copies of the
// meshes it draws, and copies of the materials it draws with (its calls point to those), so that
// it draws as planned whatever happens to the scene and the GPU cache meanwhile, on whichever
// thread. The textures it draws with are the cache's, which keeps them for hundreds of frames
// after their last use. It lets go of its meshes where the cache lives (GpuCache::hold).
struct PlannedFrame {
    DrawPlan plan;
    std::vector<std::shared_ptr<const GpuCache::GpuMesh>> meshes;
    std::vector<std::unique_ptr<Material>> materials;
    // Whether the frame draws large new meshes over several frames (an upload budget was set).
    bool revealing = false;
};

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

    // The planning of render done ahead (the view plans the next frame while the last one is
    // drawn): render with the planned frame draws it, however much else the renderer planned or
    // drew since; the scene may change meanwhile. Planning uses the GPU cache (uploads) and
    // nothing of the drawing, and the drawing nothing of the cache but what the planned frame
    // holds: one thread may plan while another draws, each with a context of the share group
    // current, so long as neither draws filter groups.
    PlannedFrame plan(const FrameState &frame);
    void render(const FrameState &frame, const QColor &background, PlannedFrame planned);
    // Called between two batches of a frame (the drawer lets the presenter have a turn there).
    void setBetweenBatches(std::function<void()> call) { betweenBatches_ = std::move(call); }
    // The planned frame drawn last: given back so that it lets go of its meshes where the cache
    // lives. Empty after a frame not planned ahead.
    std::optional<PlannedFrame> takeDrawn() { return std::exchange(drawn_, std::nullopt); }

    // Figures of the last frame (for benchmarks and tests): draw calls, nodes drawn in instanced
    // groups, and instances of instanced geometries drawn.
    int lastDrawCalls() const { return drawCalls_; }
    int lastInstancedNodes() const { return instancedNodes_; }
    int lastInstances() const { return instances_; }
    // Nodes of small line meshes drawn together in one call per material.
    int lastBatchedLineNodes() const { return batchedLines_; }
    // Triangles drawn (every instance counted), and calls drawn blended, back to front.
    long lastTriangles() const { return triangles_; }
    int lastTransparentCalls() const { return transparentCalls_; }
    // Lights left out of lit draw calls, summed over the calls (ShaderLights::reaching).
    int lastLightsLeftOut() const { return lightsLeftOut_; }
    // Geometries that have a GPU copy.
    size_t uploadedMeshCount() const { return cache_->meshCount(); }

    // Frames stored top row first, as a window system's buffers are, go on screen by a plain
    // copy; GL stores them bottom row first, and turning them over costs a software rasteriser a
    // pass over every pixel. Frames drawn from now on are stored top row first when the driver
    // can (clip control, OpenGL 4.5); gives whether they are.
    bool setRowsTopDown(bool topDown);
    bool rowsTopDown() const { return topDown_; }

    // Uploads take turns with the drawing on another thread (GpuCache::setTurns).
    void setUploadTurns(DrawingTurns *turns) { cache_->setTurns(turns); }
    // What one frame may upload (GpuCache.h); unlimited unless set.
    void setUploadBudget(UploadBudget::Limits limits);
    // Meshes the last frame left out for want of budget: the frames after it draw them.
    int lastUploadsHeldBack() const { return cache_->uploadsHeldBack(); }

    // Frames with a budget draw a large mesh new to them over a few frames: an element of more
    // than kRevealIndices indices draws a growing share of its primitives, k / kRevealFrames of
    // them in the k-th frame that draws it, and all of them from the kRevealFrames-th frame on;
    // an instanced geometry of more than kRevealInstances instances (a point cloud) draws a
    // growing share of its instances the same way.
    // The software rasteriser's memory for sorting triangles into screen tiles grows with the
    // triangles of a frame, and a received room's first frames would otherwise pay for all of
    // that growth at once, a hundred milliseconds and more of page faults. The faults, not the
    // drawing, are what a frame of the reveal costs: a frame that draws a share of a room's mesh
    // costs about what one drawing all of it costs once the memory is there. Eight steps keep
    // each frame's share of that growth (with the vertices the driver shades and the point
    // sprites it sets up) within the time a frame may take. A frame without a budget (pictures
    // drawn off screen, a grab) draws every mesh whole.
    static constexpr int kRevealIndices = 60000;
    static constexpr int kRevealInstances = 4096;
    static constexpr int kRevealFrames = 8;
    // Large meshes the last frame drew only in part: the frames after it draw more of them.
    int lastRevealsPending() const { return revealsPending_; }

private:
    struct Program;
    // The GL state materials set, as last set (a frame starts from these values): a draw changes
    // only what differs.
    struct GlState {
        unsigned colorMask = ColorMaskAll;
        bool depthWrite = true, depthTest = true, cullFace = true, blend = false;
    };

    // The frame: its figures start afresh, its GL state is set (prepareDrawing), its batches are
    // submitted, the state it leaves behind is reset (finishDrawing), then its filter groups are
    // drawn (drawPass). A frame planned ahead is kept for takeDrawn.
    void drawFrame(const FrameState &frame, const QColor &background, PlannedFrame planned,
                   bool planAhead);
    // A filter pass's part of a frame: its plan and GL state, its batches, then the state it
    // leaves behind.
    void drawPass(const FrameState &part, const QColor &background);
    DrawPlan makePlan(const FrameState &frame);
    // The plan of a frame (not of a filter pass): the GPU cache starts its frame first.
    DrawPlan planFrame(const FrameState &frame);
    // The frame's GL state, camera and lights, once its plan is made.
    void prepareDrawing(const FrameState &frame, const QColor &background);
    void finishDrawing();
    // Clears and sets the GL state every frame starts from, whatever other code left behind.
    void startFrame(QSize viewport, const QColor &background);
    // The program that draws `call` (a mesh's), or one pass of its sprites, built on first use.
    Program &programFor(const DrawCall &call);
    Program &programFor(const DrawCall &call, SpritePass pass);
    Program &programFor(const DrawCall &call, int kind, SpritePass pass);
    // Gives the program this frame's camera and lights, once a frame, when first used in it.
    void setFrameUniforms(Program &program, const FrameState &frame);
    // Adds the batch to the last frame's figures.
    void countFigures(const DrawPlan &plan, const DrawBatch &batch);
    void submit(const DrawPlan &plan, const DrawBatch &batch);
    void use(Program &program);
    // Uses the program with the call's material and blending; false when it did not build.
    bool begin(Program &program, const DrawCall &call);
    void setMaterial(const Material &material, double opacity, const GpuCache::GpuTexture *tex);
    void setBlending(bool on);
    void draw(const DrawCall &call, const std::vector<float> *instances);
    // The values a draw reads where its vertex array has none: texture coordinates (0, 0), and
    // the identity model (a single node's transform goes in the parent uniform). Each is set
    // only when other drawing changed it since: a vertex value set anew has the driver upload
    // the values again and check its vertex state for the draw, which costs it more than a
    // uniform changed per draw.
    void zeroTexcoords();
    void identityModel();
    // The vertex array of this renderer's context that draws `mesh`, made when first drawn.
    unsigned vertexArray(const GpuCache::GpuMesh &mesh);
    // The texture of this renderer's context that shows `t`, made when first drawn.
    QOpenGLTexture *texture(const GpuCache::GpuTexture &t);
    // Lets go of the vertex arrays and textures of meshes and textures the cache let go of.
    void dropRetired();
    // Draws a sprite geometry's points in its two passes, each pass only the points it shows.
    void drawSprites(const DrawCall &call);
    // Draws `count` of this frame's sprite indices from `first` with the current program.
    void drawSpriteIndices(const DrawCall &call, std::size_t first, std::size_t count);
    // Draws the line meshes of a line batch in world space, in one call.
    void drawLines(const DrawPlan &plan, const DrawBatch &batch);
    // Gives the program the lights selected for the batch being drawn.
    void setLights(Program &program);
    // Selects the lights the batch's draws may show, before its program is chosen.
    void selectLights(const DrawPlan &plan, const DrawBatch &batch);

    // The indices of `e` this frame draws: fewer than all while a large mesh is being revealed.
    int revealedCount(const GpuCache::GpuMesh &mesh, const MeshFacts::Element &e);
    // The instances of an instanced geometry this frame draws.
    int revealedInstances(const GpuCache::GpuMesh &mesh);
    // The share of `total` this frame draws of a mesh being revealed, in whole `unit`s.
    int revealedShare(const GpuCache::GpuMesh &mesh, int total, int unit);

    std::unique_ptr<GpuCache> cache_;
    // Large meshes being revealed or revealed: frames drawn of each, and the last frame (render
    // call) that drew it. A mesh not drawn for kRevealForgetFrames frames is forgotten.
    struct Reveal {
        int frames = 0;
        std::uint64_t lastRender = 0;
    };
    static constexpr std::uint64_t kRevealForgetFrames = 600;
    std::unordered_map<const MeshFacts *, Reveal> reveals_;
    bool budgeted_ = false;  // planning: an upload budget is set
    bool revealing_ = false; // drawing: the frame drawn reveals large meshes over frames
    int revealsPending_ = 0;
    std::uint64_t renders_ = 0;
    // Per kind (meshes without texture, meshes with one, each pass of sprites), shading and set
    // of lights (the key programFor makes), built on first use and kept: lights come and go.
    std::unordered_map<std::uint64_t, std::unique_ptr<Program>> programs_;
    ShaderLights lights_;               // of the frame being drawn
    ShaderLights selected_;             // those the batch being drawn may show
    std::uint32_t selectedLights_ = 0;  // which of lights_ they are (a bit each)
    const FrameState *frame_ = nullptr; // the frame being drawn
    std::uint64_t frameSerial_ = 0;
    std::unique_ptr<NodeFilterPass> filterPass_;
    // glClipControl where the driver has it; whether frames are stored top row first.
    void (*clipControl_)(GLenum origin, GLenum depth) = nullptr;
    void (*pointParameteri_)(GLenum name, GLint value) = nullptr; // desktop GL only
    bool topDown_ = false;
    std::optional<PlannedFrame> drawn_;
    std::function<void()> betweenBatches_;
    // This context's vertex arrays and textures, by mesh and texture id (GpuCache).
    std::unordered_map<std::uint64_t, unsigned> vertexArrays_;
    std::unordered_map<std::uint64_t, std::unique_ptr<QOpenGLTexture>> textures_;
    Program *current_ = nullptr;
    GlState gl_;
    // Whether the constant vertex values hold what zeroTexcoords and identityModel set; false
    // at the start of a frame (other code may have set them) and after a draw from arrays at
    // their locations, which leaves them undefined.
    struct Constants {
        bool texcoords = false, model = false;
    };
    Constants constants_;
    unsigned instanceBuffer_ = 0;
    // The indices of the sprites a draw shows, made and uploaded for every sprite draw.
    unsigned spriteIndexBuffer_ = 0;
    SpriteSplit spriteSplit_;
    unsigned lineVao_ = 0, lineBuffers_[2] = {0, 0};
    // What instanced batches and line batches put together on the processor, kept from frame
    // to frame: a frame would otherwise take its memory afresh, a page fault for every page.
    std::vector<float> instanceScratch_, linePositions_;
    std::vector<std::uint32_t> lineIndices_;
    int drawCalls_ = 0;
    int instancedNodes_ = 0;
    int instances_ = 0;
    int batchedLines_ = 0;
    long triangles_ = 0;
    int transparentCalls_ = 0;
    int lightsLeftOut_ = 0;
};

} // namespace vv::sg
