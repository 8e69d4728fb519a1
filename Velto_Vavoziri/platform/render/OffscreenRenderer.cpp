/*
 * Owns an off-screen surface, a GL context, a framebuffer and a SceneRenderer. Each public call
 * makes the context current itself, so callers need no context of their own. Any failure during
 * construction leaves renderer_ null; isValid and every later call check that pointer before using
 * the context or the framebuffer.
 */
#include "platform/render/OffscreenRenderer.h"

#include "platform/log/Say.h"
#include "platform/render/SceneView.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <algorithm>

namespace vv::sg {

OffscreenRenderer::OffscreenRenderer(QSize size, int samples) : size_(size.expandedTo({1, 1})) {
    // The same surface format as the on-screen view asks for, without multisampling on the surface
    // itself; samples live on the framebuffer.
    const QSurfaceFormat format = SceneView::surfaceFormat(0);
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(format);
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format);
    if (!context_->create() || !context_->makeCurrent(surface_.get())) {
        say("3D view: no OpenGL 3.3 context for off-screen drawing");
        return;
    }
    // Samples the driver does not offer fall back to what it does, down to none.
    GLint maximum = 0;
    context_->functions()->glGetIntegerv(GL_MAX_SAMPLES, &maximum);
    // Halving tries wanted counts until the driver accepts one. Example: 6 samples with a maximum
    // of 8 tries 6, 3, 1, then 0. A count of 0 always ends the loop, whatever its result, and a
    // negative wish clamps to 0.
    for (int s = std::clamp(samples, 0, int(maximum));; s /= 2) {
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        fboFormat.setSamples(s);
        // Each attempt replaces the framebuffer the previous attempt made.
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(size_, fboFormat);
        if (fbo_->isValid() || s == 0)
            break;
    }
    if (!fbo_->isValid()) {
        say("3D view: no off-screen framebuffer of this size");
        fbo_.reset();
        context_->doneCurrent();
        return;
    }
    // Made while the context is current, as its constructor makes GL calls on the current context.
    renderer_ = std::make_unique<SceneRenderer>();
    context_->doneCurrent();
}

int OffscreenRenderer::samples() const {
    return fbo_ ? fbo_->format().samples() : 0;
}

OffscreenRenderer::~OffscreenRenderer() {
    // The renderer and framebuffer are released while their context is current, because their
    // destructors make GL calls.
    if (context_ && context_->makeCurrent(surface_.get())) {
        renderer_.reset();
        fbo_.reset();
        context_->doneCurrent();
    }
}

void OffscreenRenderer::draw(const Scene &scene, const NodePtr &pointOfView, double seconds) {
    if (!renderer_ || !context_->makeCurrent(surface_.get()))
        return;
    fbo_->bind();
    // The frame is kept for lastFrame(). clock_ carries the running actions' time from one draw to
    // the next.
    frame_ = FrameState::build(scene, pointOfView, size_, seconds, &clock_, detail_);
    renderer_->render(frame_, scene.background);
    fbo_->release();
}

void OffscreenRenderer::setUploadBudget(UploadBudget::Limits limits) {
    if (renderer_)
        renderer_->setUploadBudget(limits);
}

void OffscreenRenderer::finish() {
    if (renderer_ && context_->makeCurrent(surface_.get()))
        context_->functions()->glFinish();
}

QImage OffscreenRenderer::image() {
    if (!renderer_ || !context_->makeCurrent(surface_.get()))
        return {};
    // toImage(true) gives rows top first. The result is converted from premultiplied alpha to
    // plain ARGB32.
    return fbo_->toImage(true).convertToFormat(QImage::Format_ARGB32);
}

} // namespace vv::sg
