#pragma once
// The 3D view of a scene-graph scene: a widget holding an OpenGL 3.3 core window that draws the
// scene from its point of view (multisampled, with the scene's background), lets the user orbit
// (left drag), pan (right or middle drag, or shift + left drag) and zoom (wheel) when camera
// control is on, picks nodes under a point and renders snapshots off screen.
//
// The view looks at the scene at the preferred frame rate while it is visible, so running
// actions, billboards and scene changes made elsewhere show without being announced; it draws
// only when the frame differs from the one it shows (FrameFingerprint.h), when asked to
// (redraw) and when the window system needs the picture again. A scene whose frames take longer
// than the frame rate allows is drawn as fast as its frames go, each begun when the last is
// drawn, not at the frame rate's next tick.
//
// Multisampling follows what the driver affords (MultisampleChoice): the view draws into a
// multisampled framebuffer of its own, times each frame on the GPU and lowers the samples while
// frames cost more than the frame rate allows; on a software rasteriser it starts without. Frames
// leave out what cannot be seen or read, and draw rounded shapes seen small with fewer segments
// (FrameDetail); picking sees the same, and tests the true shapes.
//
// A frame is built and planned (SceneRenderer::plan, with its uploads) on the main thread, in a
// context of the view's own, then drawn into one of three targets by a drawer (FrameDrawer) on a
// thread of its own, and put on screen by a presenter (FramePresenter) on another once the
// driver has rasterised it: the main thread is never held for drawing or rasterising a frame,
// and while the camera keeps moving the next frame is built and planned while the last one is
// drawn, rasterised and put on screen. Where the driver can, frames are stored top row first, as
// the window's buffer is, so that putting one on screen is a plain copy.
//
// The frames go on screen in a window of the view's own inside the widget: a widget that draws
// with OpenGL itself would have its frame drawn into a texture and composed with the rest of the
// window every frame, which on a software rasteriser costs about 20 ms of processor time. The
// window passes mouse input on to the widget; keyboard focus stays with the widget.
//
// Threads: main thread only (the drawer's and the presenter's threads are the view's own
// business).

#include "platform/render/FrameDrawer.h"
#include "platform/render/FrameState.h"
#include "platform/render/HitTest.h"
#include "platform/render/MultisampleChoice.h"
#include "platform/sg/Scene.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace vv::sg {

class FramePresenter;
class SceneWindow;

class SceneView : public QWidget {
    Q_OBJECT
public:
    explicit SceneView(QWidget *parent = nullptr);
    ~SceneView() override;

    // OpenGL 3.3 core with a depth buffer and `samples` samples per pixel.
    static QSurfaceFormat surfaceFormat(int samples);

    // The samples per pixel wanted (4 unless set; 0 for none); the view may draw with fewer.
    int wantedSamples() const { return wantedSamples_; }
    void setWantedSamples(int samples);
    // The samples per pixel the view draws with now.
    int samples() const;
    // What frames may leave out (the default leaves out what cannot be seen or read).
    const FrameDetail &frameDetail() const { return detail_; }
    void setFrameDetail(const FrameDetail &detail);

    const std::shared_ptr<Scene> &scene() const { return scene_; }
    void setScene(std::shared_ptr<Scene> scene);
    // The node (with a camera) the scene is seen from; null frames the whole scene.
    const NodePtr &pointOfView() const { return pointOfView_; }
    void setPointOfView(NodePtr node);
    // The point the user's camera moves orbit about, in scene coordinates; until set (and after
    // a new scene or point of view), the point in the middle of the view at the scene's depth.
    void setOrbitTarget(const Vec3 &target);

    bool allowsCameraControl() const { return cameraControl_; }
    void setAllowsCameraControl(bool on) { cameraControl_ = on; }
    int preferredFramesPerSecond() const { return fps_; }
    void setPreferredFramesPerSecond(int fps);

    // Nodes drawn ahead, out of sight, so that the first frame showing nodes like them does not
    // build their drawing on its own. The first frame that draws a kind of drawing (a shader
    // program, a state of the drawing pipeline) pays for building it, on a software rasteriser
    // tens of milliseconds each, so a scene that arrives whole would hold the main thread for all
    // of them in one frame. Each node is drawn alone, one a frame, before that frame's own
    // drawing clears it away: from the first frames on, and again after the samples per pixel
    // change (the drawing built for one sample count does not serve another). Nodes like those
    // the view will show serve best; none (the default) warms nothing. The nodes must belong to
    // no scene: the view holds them, and each is in a scene of its own while it is drawn.
    void setWarmUp(std::vector<NodePtr> nodes);
    // Whether nodes of the warm-up are still to be drawn at the samples drawn with now.
    bool warmingUp() const;

    // Nodes under a widget point (logical pixels), nearest first.
    std::vector<HitResult> hitTest(QPointF point) const;
    // The frame as it is drawn now at the widget's size (transforms, lights, camera).
    FrameState currentFrame() const;

    // Draws a new frame soon, changed or not (the view looks for changes on its own at the
    // preferred frame rate too).
    void redraw();
    // Frames drawn (they go on screen a moment later: frameShown), and frames the view looked at
    // and left undrawn as they showed nothing new.
    int framesDrawn() const { return framesDrawn_; }
    int framesUnchanged() const { return framesUnchanged_; }
    // Whether the view's OpenGL context exists (after it was first shown).
    bool isValid() const;
    // The frame on screen, drawn anew with every mesh of the scene (whatever the upload budget).
    QImage grabFramebuffer();
    // Whether the last frame drew every mesh of the scene whole: a frame that ran out of upload
    // budget left some for the frames after it, and a large mesh new to the view is drawn over a
    // few frames (SceneRenderer::kRevealFrames); the view draws those frames without being asked.
    bool lastFrameComplete() const;

    // The scene from the point of view, drawn off screen at `size` pixels.
    QImage snapshot(QSize size) const;
    static QImage renderImage(const Scene &scene, const NodePtr &pointOfView, QSize size,
                              int samples = 4);

signals:
    // A frame was drawn (it goes on screen once rasterised), and a frame went on screen.
    void frameDrawn();
    void frameShown();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class SceneWindow;
    // The window shows (the first time: the contexts are made), changed size, or is about to lose
    // its surface (it moves to another window).
    void windowExposed();
    void windowResized();
    void windowSurfaceGoing();
    void initializeGL();
    void releaseGL();
    // At the frame rate: draws the frame ahead when it changed.
    void tick();
    // Plans the frame the tick built while the last one is drawn (SceneRenderer::plan), in a
    // turn of the event loop of its own: it is handed to the drawer as soon as a target is free.
    void planAhead();
    // Hands the frame to the drawer, which draws it into a free shown target and hands it to the
    // presenter, which puts it on screen once the driver has rasterised it. The main thread is
    // then never held for the drawing: it builds the next frame meanwhile. `spentMs`: what the
    // turn already took (building the frame), which the frame's uploads have less of.
    void drawAhead(double spentMs);
    // Makes the view's context (planning, uploads) current on its own surface, unless it is
    // already.
    void makeCurrent();
    // The drawer drew frames: what they gave back (timings, what they left to later frames, the
    // frame's memory, the plans that let go of their meshes here).
    void collectDrawn();
    void absorb(FrameDrawer::Drawn &drawn);
    // The presenter put a frame on screen: its target is free again.
    void presented(std::uint64_t serial);
    // The frame itself: builds it (unless the tick did), plans it (unless planned ahead) and
    // hands it to the drawer. A grab, and a frame that draws filter groups, are drawn while this
    // thread waits; a grab's picture is given back.
    QImage drawFrame(double spentMs);
    void requestFrame();
    QSize pixels() const;
    // A target no frame on its way to the screen holds.
    int freeTarget() const;
    // The next warm-up node's frame, if any, planned: drawn before the frame, into its target.
    std::optional<FrameDrawer::Frame::WarmUp> warmUpStep(QSize pixels);
    // A frame's view (viewFingerprint), whether it looks from elsewhere than the frame shown,
    // and its fingerprint, when worked out.
    struct FrameLook {
        std::uint64_t view = 0;
        bool moved = false;
        std::optional<std::uint64_t> fingerprint;
    };
    FrameLook lookOf(const FrameState &frame) const;
    // Makes sure there is a camera node the user may move.
    void takeCamera();
    void placeCamera(const Vec3 &eye);

    SceneWindow *window_ = nullptr; // owned by its container, a child of the view
    bool grabbing_ = false;         // the frame drawn is grabbed: no upload waits
    // Frames handed to the presenter and not reported on screen yet, oldest first.
    struct OnItsWay {
        std::uint64_t serial = 0;
        int target = 0;
    };
    std::vector<OnItsWay> onTheirWay_;
    std::uint64_t framesHandedOver_ = 0;
    int lastTarget_ = 0; // the shown target drawn into last
    bool glUnavailable_ = false; // no context could be made: said once, not tried again
    QTimer soonTimer_;              // a tick asked for before the next one due
    QTimer planTimer_;              // plans the frame built ahead (planAhead)
    // Since the last frame was handed to the drawer. Frames that come further apart than the
    // frame rate allows (overdue: the drawing, not the frame rate, sets their pace) are each
    // followed at once, rather than at the frame rate's next tick: the next frame is built and
    // planned while the last one is drawn, and handed over as soon as a target is free. A scene
    // whose frames take 1.1 intervals would otherwise be drawn every second one, and the drawer
    // would wait for each frame's building and planning.
    QElapsedTimer frameStarted_;
    bool overdue() const;
    bool forced_ = true;            // the next frame draws whether it changed or not
    // The frame a tick found changed, built there; paintGL draws it rather than build another.
    std::optional<FrameState> nextFrame_;
    // Its plan, made in the next turn while the frame before is drawn (planAhead).
    std::unique_ptr<PlannedFrame> nextPlan_;
    // The memory of the frame drawn last (or of a frame a tick found unchanged), emptied: the
    // next frame is built in it (FrameState::build).
    FrameState spareFrame_;
    FrameLook nextLook_;
    double nextFrameMs_ = 0; // the time building it took
    // What the picture on screen shows; none after a frame that has no fingerprint. While the
    // camera keeps moving (a frame looking from elsewhere than the one shown, which itself moved)
    // frames are drawn without working out the rest of their fingerprint, a walk over every node
    // and material that costs a sixth of a large scene's frame: the first frame after the camera
    // stops is then drawn once more, and compared from there on.
    std::optional<std::uint64_t> shownFingerprint_;
    std::optional<std::uint64_t> shownView_;
    bool shownMoved_ = false;
    int shownSamples_ = -1;
    int framesDrawn_ = 0, framesUnchanged_ = 0;
    std::shared_ptr<Scene> scene_;
    NodePtr pointOfView_;
    bool cameraControl_ = false;
    int fps_ = 60;
    QTimer timer_;
    QElapsedTimer clock_;
    ActionClock actionClock_;
    FrameDetail detail_;
    int wantedSamples_ = 4;
    int driverSamples_ = 0; // the most the driver offers
    bool softwareRasteriser_ = false;
    std::unique_ptr<MultisampleChoice> choice_;
    // The context frames are planned in, current on a surface of its own; the presenter (with a
    // context of its own on the window) that puts them on screen; and the drawer (with a context
    // of its own) that draws them. All three share their objects.
    std::unique_ptr<QOffscreenSurface> drawSurface_;
    std::unique_ptr<QOpenGLContext> drawContext_;
    DrawingTurns turns_; // the drawer's and the presenter's
    std::unique_ptr<FramePresenter> presenter_;
    std::unique_ptr<FrameDrawer> drawer_;
    // Large meshes the last frame drawn drew only in part (SceneRenderer::lastRevealsPending).
    int revealsPending_ = 0;
    std::vector<NodePtr> warmUp_;
    size_t warmUpNext_ = 0;  // the next node to draw
    int warmedSamples_ = -1; // the samples the warm-up draws at
    QPointF lastMouse_;
    Vec3 target_;
    bool hasTarget_ = false;
};

} // namespace vv::sg
