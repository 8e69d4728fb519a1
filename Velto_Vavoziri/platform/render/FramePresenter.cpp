#include "platform/render/FramePresenter.h"

#include "platform/render/DrawingTurns.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWindow>

#include <limits>
#include <utility>

namespace vv::sg {

FramePresenter::FramePresenter(QWindow *window, QOpenGLContext *drawing, DrawingTurns *turns)
    : window_(window), turns_(turns) {
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(window->requestedFormat());
    context->setShareContext(drawing);
    if (!context->create())
        return;
    context_ = std::move(context);
    thread_.start(context_.get(), "frame-presenter");
}

FramePresenter::~FramePresenter() {
    if (!context_)
        return;
    // The context's own objects go with it current, on the thread it lives on; it then comes
    // back to this thread to be destroyed here, after the thread ends.
    thread_.stop(context_.get(), [this] {
        const DrawingTurns::Turn turn(turns_, true);
        if ((readFramebuffer_ || !leftFences_.empty()) && context_->makeCurrent(window_)) {
            auto *gl = context_->extraFunctions();
            if (readFramebuffer_)
                gl->glDeleteFramebuffers(1, &readFramebuffer_);
            for (void *fence : std::exchange(leftFences_, {}))
                gl->glDeleteSync(static_cast<GLsync>(fence));
            context_->doneCurrent();
        }
    });
}

void FramePresenter::show(const Frame &frame) {
    if (context_)
        thread_.post([this, frame] { present(frame); });
}

void FramePresenter::finish() {
    if (context_)
        thread_.runAndWait([] {});
}

void FramePresenter::releaseSurface() {
    if (!context_)
        return;
    thread_.runAndWait([this] {
        if (QOpenGLContext::currentContext() == context_.get())
            context_->doneCurrent();
    });
}

void FramePresenter::present(const Frame &frame) {
    // Made current once: the context stays current on its thread from frame to frame.
    if ((QOpenGLContext::currentContext() != context_.get() ||
         context_->surface() != window_) &&
        !context_->makeCurrent(window_)) {
        // The window has no surface to draw on (it is going, or not made yet): the frame is
        // dropped, its fence deleted once a context of the group is current here again.
        if (frame.fence)
            leftFences_.push_back(frame.fence);
        emit shown(frame.serial);
        return;
    }
    auto *gl = context_->extraFunctions();
    for (void *fence : std::exchange(leftFences_, {}))
        gl->glDeleteSync(static_cast<GLsync>(fence));
    if (frame.fence) {
        gl->glClientWaitSync(static_cast<GLsync>(frame.fence), 0,
                             std::numeric_limits<GLuint64>::max());
        gl->glDeleteSync(static_cast<GLsync>(frame.fence));
    }
    // Copying from the texture has the driver look through the drawer's work too: in a turn.
    DrawingTurns::Turn turn(turns_, true);
    if (!readFramebuffer_)
        gl->glGenFramebuffers(1, &readFramebuffer_);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               frame.texture, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context_->defaultFramebufferObject());
    // GL counts the window's rows from the bottom: a frame stored top row first is read upside
    // down, which copies its rows as they are.
    const int w = frame.size.width(), h = frame.size.height();
    gl->glBlitFramebuffer(0, frame.topDown ? h : 0, w, frame.topDown ? 0 : h, 0, 0, w, h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    context_->swapBuffers(window_);
    turn.end();
    emit shown(frame.serial);
}

} // namespace vv::sg
