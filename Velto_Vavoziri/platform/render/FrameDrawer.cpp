#include "platform/render/FrameDrawer.h"

#include "platform/render/MultisampleChoice.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include <utility>

namespace vv::sg {

namespace {

constexpr int kQueries = 4;

} // namespace

FrameDrawer::FrameDrawer(QOpenGLContext *share, FramePresenter *presenter, DrawingTurns *turns)
    : presenter_(presenter), turns_(turns) {
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(share->format());
    surface_->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(share->format());
    context->setShareContext(share);
    if (!surface_->isValid() || !context->create())
        return;
    context_ = std::move(context);
    thread_.start(context_.get(), "frame-drawer");
    QSurface *viewSurface = share->surface();
    thread_.runAndWait([this] {
        const DrawingTurns::Turn turn(turns_, false);
        makeCurrent();
        auto renderer = std::make_unique<SceneRenderer>();
        topDown_ = renderer->setRowsTopDown(true);
        auto *gl = context_->extraFunctions();
        softwareRasteriser_ = MultisampleChoice::isSoftwareRasteriser(
            reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
        // Timer queries are core in OpenGL 3.3; without them the samples stay as chosen.
        freeQueries_.resize(kQueries);
        gl->glGenQueries(kQueries, freeQueries_.data());
        if (gl->glGetError() != GL_NO_ERROR)
            freeQueries_.clear();
        if (turns_) {
            renderer->setBetweenBatches([turns = turns_] { turns->yieldToPresenter(); });
            renderer->setUploadTurns(turns_);
        }
        renderer_ = std::move(renderer);
    });
    if (!thread_.threaded())
        share->makeCurrent(viewSurface);
}

FrameDrawer::~FrameDrawer() {
    if (!context_)
        return;
    thread_.stop(context_.get(), [this] {
        const DrawingTurns::Turn turn(turns_, false);
        makeCurrent();
        auto *gl = context_->extraFunctions();
        renderer_.reset();
        framebuffer_.reset();
        spareFramebuffer_.reset();
        for (auto &target : shownTargets_)
            target.reset();
        if (shownDepth_)
            gl->glDeleteRenderbuffers(1, &shownDepth_);
        for (auto *queries : {&pendingQueries_, &freeQueries_}) {
            if (!queries->empty())
                gl->glDeleteQueries(GLsizei(queries->size()), queries->data());
            queries->clear();
        }
        context_->doneCurrent();
    });
}

void FrameDrawer::makeCurrent() {
    if (QOpenGLContext::currentContext() != context_.get())
        context_->makeCurrent(surface_.get());
}

void FrameDrawer::draw(Frame frame) {
    if (!renderer_)
        return;
    const auto work = [this](Frame &f) {
        Drawn d = drawFrame(f, false, true);
        {
            const std::lock_guard lock(drawnLock_);
            drawn_.push_back(std::move(d));
        }
        emit drawn();
    };
    if (thread_.threaded()) {
        // The frame moves to the drawer's thread with the call.
        auto held = std::make_shared<Frame>(std::move(frame));
        thread_.post([work, held] { work(*held); });
        return;
    }
    QOpenGLContext *before = QOpenGLContext::currentContext();
    QSurface *surface = before ? before->surface() : nullptr;
    work(frame);
    if (before)
        before->makeCurrent(surface);
}

FrameDrawer::Drawn FrameDrawer::drawNow(Frame frame, bool grab, bool show) {
    Drawn d;
    if (!renderer_)
        return d;
    QOpenGLContext *before = QOpenGLContext::currentContext();
    QSurface *surface = before ? before->surface() : nullptr;
    thread_.runAndWait([&] { d = drawFrame(frame, grab, show); });
    if (!thread_.threaded() && before)
        before->makeCurrent(surface);
    return d;
}

void FrameDrawer::finish() {
    if (renderer_)
        thread_.runAndWait([] {});
}

std::vector<FrameDrawer::Drawn> FrameDrawer::takeDrawn() {
    const std::lock_guard lock(drawnLock_);
    return std::exchange(drawn_, {});
}

FrameDrawer::Drawn FrameDrawer::drawFrame(Frame &f, bool grab, bool show) {
    DrawingTurns::Turn turn(turns_, false);
    makeCurrent();
    auto *gl = context_->extraFunctions();
    if (f.uploaded) {
        gl->glWaitSync(static_cast<GLsync>(f.uploaded), 0, GL_TIMEOUT_IGNORED);
        gl->glDeleteSync(static_cast<GLsync>(f.uploaded));
    }
    Drawn d;
    d.serial = f.serial;
    d.target = f.target;
    const QSize pixels = f.frame.viewport;
    QOpenGLFramebufferObject *shown = shownTarget(f.target, pixels);
    QOpenGLFramebufferObject *target = multisampleTarget(pixels, f.samples, d.samplesRefused);
    d.asked = f.samples;
    d.samples = target ? f.samples : 0;
    (target ? target : shown)->bind();
    const auto drawWhole = [this](std::optional<PlannedFrame> &planned, const FrameState &frame,
                                  const QColor &background) {
        if (planned)
            renderer_->render(frame, background, std::move(*planned));
        else
            renderer_->render(frame, background);
    };
    // Before the timing: the warm-up's cost is not the scene's, and must not lower the samples.
    for (Frame::WarmUp &w : f.warmUps) {
        std::optional<PlannedFrame> planned = std::move(w.planned);
        drawWhole(planned, w.frame, w.background);
        if (std::optional<PlannedFrame> back = renderer_->takeDrawn())
            d.plans.push_back(std::move(*back));
    }
    startTiming();
    drawWhole(f.planned, f.frame, f.background);
    if (std::optional<PlannedFrame> back = renderer_->takeDrawn())
        d.plans.push_back(std::move(*back));
    d.revealsPending = renderer_->lastRevealsPending();
    if (target) {
        // Resolved into the target it is shown from.
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, target->handle());
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown->handle());
        gl->glBlitFramebuffer(0, 0, pixels.width(), pixels.height(), 0, 0, pixels.width(),
                              pixels.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, shown->handle());
    }
    collectTimings(d.timings);
    if (grab)
        d.image = shown->toImage(!topDown_);
    d.frame = std::move(f.frame);
    for (Frame::WarmUp &w : f.warmUps)
        d.warmUps.push_back(std::move(w.frame));
    if (show) {
        // The driver rasterises what was drawn meanwhile; the presenter puts the frame on screen
        // once it is rasterised.
        void *fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        gl->glFlush();
        // The presenter's turn may come now (it puts frames on screen on this thread where
        // there are no GL threads).
        turn.end();
        presenter_->show({shown->texture(), shown->size(), fence, f.serial, topDown_});
    }
    return d;
}

QOpenGLFramebufferObject *FrameDrawer::multisampleTarget(QSize pixels, int samples,
                                                          bool &refused) {
    const auto fits = [&](const std::unique_ptr<QOpenGLFramebufferObject> &target) {
        return target && target->size() == pixels && target->format().samples() == samples;
    };
    // The target left behind is kept as the spare while it has the size drawn at.
    const auto setAside = [&] {
        if (framebuffer_ && framebuffer_->size() == pixels)
            spareFramebuffer_ = std::move(framebuffer_);
        framebuffer_.reset();
        if (spareFramebuffer_ && spareFramebuffer_->size() != pixels)
            spareFramebuffer_.reset();
    };
    if (samples > 0) {
        if (fits(framebuffer_))
            return framebuffer_.get();
        if (fits(spareFramebuffer_)) {
            std::swap(framebuffer_, spareFramebuffer_);
            return framebuffer_.get();
        }
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        format.setSamples(samples);
        auto made = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
        if (made->isValid() && made->format().samples() == samples) {
            setAside();
            framebuffer_ = std::move(made);
            return framebuffer_.get();
        }
        refused = true; // the driver cannot: fewer samples from the next frame on
    }
    setAside();
    return nullptr;
}

QOpenGLFramebufferObject *FrameDrawer::shownTarget(int index, QSize pixels) {
    std::unique_ptr<QOpenGLFramebufferObject> &target = shownTargets_[index];
    if (!target || target->size() != pixels) {
        auto *gl = context_->extraFunctions();
        // One depth buffer serves every target (for frames drawn straight into them, without
        // multisampling): a frame clears it only after the one before has drawn, in the order
        // drawn, so a second frame-sized buffer would hold nothing the first does not.
        if (shownDepthSize_ != pixels) {
            if (!shownDepth_)
                gl->glGenRenderbuffers(1, &shownDepth_);
            gl->glBindRenderbuffer(GL_RENDERBUFFER, shownDepth_);
            gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, pixels.width(),
                                      pixels.height());
            gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
            shownDepthSize_ = pixels;
        }
        target = std::make_unique<QOpenGLFramebufferObject>(pixels);
        target->bind();
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      shownDepth_);
        // A software rasteriser copies a frame stored top row first to the window as it is when
        // it has the channel order of the window's buffer too: asked for by the layout of the
        // pixels the texture starts from (it keeps that of the data it is given).
        if (softwareRasteriser_ && topDown_) {
            gl->glBindTexture(GL_TEXTURE_2D, target->texture());
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0,
                             GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    return target.get();
}

void FrameDrawer::startTiming() {
    timing_ = !freeQueries_.empty();
    if (!timing_)
        return;
    const unsigned query = freeQueries_.back();
    freeQueries_.pop_back();
    pendingQueries_.push_back(query);
    context_->extraFunctions()->glBeginQuery(GL_TIME_ELAPSED, query);
}

// Results come back frames later; the drawer never waits for one.
void FrameDrawer::collectTimings(std::vector<double> &timings) {
    auto *gl = context_->extraFunctions();
    if (timing_)
        gl->glEndQuery(GL_TIME_ELAPSED);
    timing_ = false;
    while (!pendingQueries_.empty()) {
        const unsigned query = pendingQueries_.front();
        GLuint available = 0;
        gl->glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            break;
        GLuint nanoseconds = 0;
        gl->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &nanoseconds);
        pendingQueries_.erase(pendingQueries_.begin());
        freeQueries_.push_back(query);
        timings.push_back(nanoseconds / 1e6);
    }
}

} // namespace vv::sg
