#pragma once
// Renders scenes without a window: its own GL context on an off-screen surface and a
// multisampled framebuffer of a fixed size. Used for snapshots (documentation images) and by
// benchmarks. Main thread (Qt creates off-screen surfaces on the GUI thread only).

#include "platform/render/FrameState.h"
#include "platform/render/SceneRenderer.h"

#include <QImage>
#include <QSize>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace vv::sg {

class OffscreenRenderer {
public:
    OffscreenRenderer(QSize size, int samples = 4);
    ~OffscreenRenderer();

    // `samples` is a wish: the framebuffer gets as many as the driver allows.
    // False when no GL 3.3 context or no framebuffer could be made (the reason was printed once).
    bool isValid() const { return renderer_ != nullptr; }
    QSize size() const { return size_; }
    // Samples per pixel of the framebuffer (0: not multisampled).
    int samples() const;

    // What frames may leave out or draw coarser (the default: what the 3D view does).
    void setFrameDetail(const FrameDetail &detail) { detail_ = detail; }
    // What one frame may upload (unlimited unless set: one frame draws everything).
    void setUploadBudget(UploadBudget::Limits limits);
    // Draws one frame; `seconds` drives running actions.
    void draw(const Scene &scene, const NodePtr &pointOfView, double seconds = 0);
    // Waits until the GPU finished the frames drawn so far.
    void finish();
    // The last frame drawn, as an image of size().
    QImage image();
    // The frame and the renderer of the last draw (picking, draw statistics).
    const FrameState &lastFrame() const { return frame_; }
    const SceneRenderer *renderer() const { return renderer_.get(); }

private:
    QSize size_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    std::unique_ptr<SceneRenderer> renderer_;
    ActionClock clock_;
    FrameDetail detail_;
    FrameState frame_;
};

} // namespace vv::sg
