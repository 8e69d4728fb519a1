#pragma once
// Draws the 3D view's frames from a thread of its own, in a context of its own that shares the
// view's context's objects, and hands each one to the presenter (FramePresenter) to go on screen.
//
// The view builds and plans each frame on the main thread (SceneRenderer::plan: what is drawn,
// and the uploads it needs, in the view's context); the drawer submits it. A large scene's frame
// is mostly submission, so the main thread plans the next frame while this one is submitted,
// and is never held for the drawing. The drawer owns what the drawing needs: the renderer (whose
// GPU cache the main thread plans with), the targets frames are drawn into and shown from, and
// the GPU timings of the frames.
//
// A frame that draws filter groups, and a grab, plan as they draw (a filter pass plans its own
// part): the drawer then draws them while the main thread waits for it (drawNow), so that the
// cache is never used by both at once.
//
// Where the platform offers no OpenGL on other threads, frames are drawn on the calling thread
// when given.
//
// Threads: made, used and destroyed on the main thread, with the view's context current (the
// drawer makes its own current where it draws, and the view's current again afterwards when it
// draws on the calling thread).

#include "platform/render/ContextThread.h"
#include "platform/render/DrawingTurns.h"
#include "platform/render/FramePresenter.h"
#include "platform/render/FrameState.h"
#include "platform/render/SceneRenderer.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace vv::sg {

class FrameDrawer : public QObject {
    Q_OBJECT
public:
    // Frames drawn into target `target` (of kTargets) at `samples` samples per pixel (the
    // drawer draws without when the driver refuses them), after the warm-up frames, each into
    // the same target before the frame clears it.
    struct Frame {
        std::uint64_t serial = 0;
        FrameState frame;
        // Empty: planned as it is drawn (drawNow only).
        std::optional<PlannedFrame> planned;
        QColor background;
        int target = 0;
        int samples = 0;
        struct WarmUp {
            FrameState frame;
            PlannedFrame planned;
            QColor background;
        };
        std::vector<WarmUp> warmUps;
        // A GLsync of the share group the planning's uploads must have reached first; null: none.
        void *uploaded = nullptr;
    };
    // What drawing a frame gave back, to the main thread: the frame and its plans (which let go
    // of their meshes there), its GPU timings, whether the samples were refused, and the large
    // meshes it left to later frames.
    struct Drawn {
        std::uint64_t serial = 0;
        int target = 0;
        int asked = 0, samples = 0; // samples per pixel asked for, and drawn with
        FrameState frame;
        // The warm-up's frames and every plan drawn: what they hold of the scene and the cache
        // goes on the main thread.
        std::vector<FrameState> warmUps;
        std::vector<PlannedFrame> plans;
        std::vector<double> timings; // milliseconds, of earlier frames as the results come in
        bool samplesRefused = false;
        int revealsPending = 0;
        QImage image; // drawNow's with `grab`
    };
    // Three: while the camera keeps moving, one frame is put on screen, one drawn, and the next
    // waits, built and planned, for the drawer (which then never waits for it). With two, the
    // drawer would wait on a busy machine for the presenter's thread to free a target.
    static constexpr int kTargets = 3;

    // Shares the objects of `share` (current on the calling thread); its frames go to
    // `presenter`. Made current where it draws, its renderer stores frames top row first where
    // the driver can.
    FrameDrawer(QOpenGLContext *share, FramePresenter *presenter, DrawingTurns *turns = nullptr);
    ~FrameDrawer() override;
    // Whether its context and renderer could be made.
    bool isValid() const { return renderer_ != nullptr; }
    // The renderer frames are planned with (on the main thread, with the view's context current)
    // and drawn with (here).
    SceneRenderer &renderer() { return *renderer_; }
    bool rowsTopDown() const { return topDown_; }

    // Draws the frame and hands it to the presenter; reports drawn() once it is drawn.
    void draw(Frame frame);
    // Draws the frame and gives back what it gave, once every frame given before is drawn; with
    // `grab`, the picture too (it goes on screen only with `show`).
    Drawn drawNow(Frame frame, bool grab, bool show);
    // Returns once every frame given is drawn (their reports may still be on their way).
    void finish();
    // The reports of frames drawn since the last call, oldest first.
    std::vector<Drawn> takeDrawn();

signals:
    // A frame was drawn: takeDrawn has its report.
    void drawn();

private:
    Drawn drawFrame(Frame &frame, bool grab, bool show);
    QOpenGLFramebufferObject *multisampleTarget(QSize pixels, int samples, bool &refused);
    QOpenGLFramebufferObject *shownTarget(int index, QSize pixels);
    void makeCurrent();
    void startTiming();
    void collectTimings(std::vector<double> &timings);

    FramePresenter *presenter_;
    DrawingTurns *turns_; // with the presenter: each frame is drawn in a turn
    ContextThread thread_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<SceneRenderer> renderer_;
    bool topDown_ = false;
    bool softwareRasteriser_ = false;
    // The multisampled target, and the one of the sample count drawn with before, kept while
    // the size holds: the choice moves between two levels as frames get dearer and cheaper, and
    // making a target again costs a software rasteriser hundreds of milliseconds.
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer_, spareFramebuffer_;
    std::unique_ptr<QOpenGLFramebufferObject> shownTargets_[kTargets];
    unsigned shownDepth_ = 0; // the depth buffer they all share, of this size
    QSize shownDepthSize_;
    // GPU timer queries in flight, oldest first; none when the driver has none.
    std::vector<unsigned> pendingQueries_, freeQueries_;
    bool timing_ = false;
    std::mutex drawnLock_;
    std::vector<Drawn> drawn_;
};

} // namespace vv::sg
