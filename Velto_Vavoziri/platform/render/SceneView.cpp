#include "platform/render/SceneView.h"

#include "platform/render/FrameFingerprint.h"
#include "platform/render/FramePresenter.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"

#include "platform/log/Say.h"

#include <QApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPlatformSurfaceEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vv::sg {

QSurfaceFormat SceneView::surfaceFormat(int samples) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    format.setSamples(samples);
    return format;
}

namespace {

constexpr int kQueries = 4;

} // namespace

// The surface the view's frames go on screen in (its presenter draws here: FramePresenter). Input
// that the window system sends here goes to the view, as if the view had been under the pointer
// itself.
class SceneWindow : public QWindow {
public:
    explicit SceneWindow(SceneView *view) : view_(view) {
        setSurfaceType(QSurface::OpenGLSurface);
        // Multisampling happens in a framebuffer of the view's own, whose samples can change.
        setFormat(SceneView::surfaceFormat(0));
        // Keyboard focus stays in the widgets (shortcuts, focus chain): only the view takes it.
        setFlag(Qt::WindowDoesNotAcceptFocus);
    }

    // The view is going: the window, destroyed after it, tells it nothing more.
    void viewGone() { view_ = nullptr; }

protected:
    void exposeEvent(QExposeEvent *) override {
        if (view_)
            view_->windowExposed();
    }
    void resizeEvent(QResizeEvent *) override {
        if (view_)
            view_->windowResized();
    }
    bool event(QEvent *event) override {
        if (!view_)
            return QWindow::event(event);
        switch (event->type()) {
        case QEvent::PlatformSurface:
            if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                view_->windowSurfaceGoing();
            return QWindow::event(event);
        case QEvent::MouseButtonPress:
            // A press passed on is no longer the window system's, so the view is not focused
            // by the application as a click on a widget would be.
            if (view_->focusPolicy() & Qt::ClickFocus)
                view_->setFocus(Qt::MouseFocusReason);
            QApplication::sendEvent(view_, event);
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            QApplication::sendEvent(view_, event);
            return true;
        default:
            return QWindow::event(event);
        }
    }

private:
    SceneView *view_;
};

SceneView::SceneView(QWidget *parent) : QWidget(parent), scene_(Scene::make()) {
    window_ = new SceneWindow(this);
    QWidget *container = QWidget::createWindowContainer(window_, this);
    container->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    setMinimumSize(64, 64);
    setFocusPolicy(Qt::StrongFocus);
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, &SceneView::tick);
    timer_.setInterval(1000 / fps_);
    // A timer, not a posted event: posted events are sent before the timers due.
    soonTimer_.setSingleShot(true);
    connect(&soonTimer_, &QTimer::timeout, this, &SceneView::tick);
    partTimer_.setSingleShot(true);
    connect(&partTimer_, &QTimer::timeout, this, &SceneView::drawNextPart);
    planTimer_.setSingleShot(true);
    connect(&planTimer_, &QTimer::timeout, this, &SceneView::planAhead);
}

SceneView::~SceneView() {
    window_->viewGone();
    releaseGL();
}

void SceneView::releaseGL() {
    drawing_.reset();
    nextPlan_.reset();
    // Every frame handed over is on screen before the textures it is read from go.
    presenter_.reset();
    onTheirWay_.clear();
    if (!drawContext_)
        return;
    makeCurrent();
    renderer_.reset();
    framebuffer_.reset();
    spareFramebuffer_.reset();
    for (auto &target : shownTargets_)
        target.reset();
    auto *gl = drawContext_->extraFunctions();
    if (shownDepth_)
        gl->glDeleteRenderbuffers(1, &shownDepth_);
    shownDepth_ = 0;
    shownDepthSize_ = {};
    for (auto *queries : {&pendingQueries_, &freeQueries_}) {
        if (!queries->empty())
            gl->glDeleteQueries(GLsizei(queries->size()), queries->data());
        queries->clear();
    }
    drawContext_->doneCurrent();
    drawContext_.reset();
    drawSurface_.reset();
}

void SceneView::redraw() {
    forced_ = true;
    nextFrame_.reset();
    nextPlan_.reset();
    requestFrame();
}

QSize SceneView::pixels() const {
    return window_->size() * window_->devicePixelRatio();
}

void SceneView::tick() {
    // A frame still being drawn in parts is the newest: the next one is built once it is drawn
    // (a frame built now could only show what that one does).
    if (drawing_)
        return;
    // The turn's time so far: the building of the frame, which the drawing has less time for.
    QElapsedTimer turn;
    turn.start();
    // While the frame drawn last is rasterised the next one is built, once: it is drawn as soon
    // as that one is on screen.
    if (!nextFrame_ && !forced_ && renderer_ && choice_) {
        FrameState frame =
            FrameState::build(*scene_, pointOfView_, pixels(), clock_.elapsed() / 1000.0,
                              &actionClock_, detail_, std::move(spareFrame_));
        const FrameLook look = lookOf(frame);
        if (look.fingerprint && look.fingerprint == shownFingerprint_ &&
            choice_->samples() == shownSamples_ && lastFrameComplete()) {
            ++framesUnchanged_;
            spareFrame_ = FrameState::emptied(std::move(frame));
            return;
        }
        nextFrame_ = std::move(frame);
        nextLook_ = look;
        nextFrameMs_ = double(turn.nsecsElapsed()) / 1e6;
    }
    // While the camera keeps moving, the next frame is drawn while the last one is rasterised
    // and put on screen: the frames come as fast as the drawing and the rasterising each allow.
    // Otherwise a frame waits for the one before it to be on screen: a change made now (a scene
    // arriving, an item edited) then goes on screen with the next frame rather than the one
    // after, and the rasteriser's threads do not take the processor from the drawing meanwhile.
    const bool moving = nextFrame_ && nextLook_.moved && shownMoved_;
    if (onTheirWay_.size() >= (moving ? kShownTargets : 1)) {
        // The frame is planned in a turn of its own meanwhile, once built, and drawn when the
        // frame before it is on screen.
        if (nextFrame_ && !nextPlan_)
            planTimer_.start(0);
        return;
    }
    // Drawn here, in the tick's own turn of the event loop. A drawing posted from here would be
    // sent before the other timers due now get their turn (posted events go first), so frames
    // drawn one after the other, as a scene arriving whole needs, would hold the main thread for
    // all of them in one go. A window that does not show draws when it does (windowExposed).
    if (renderer_ && window_->isExposed())
        drawAhead(double(turn.nsecsElapsed()) / 1e6);
}

void SceneView::planAhead() {
    // Nothing to plan when the frame was drawn or dropped since, or is planned already; nor
    // while a warm-up is still to draw (it would plan again): the frame is then planned where
    // it is drawn.
    if (!nextFrame_ || nextPlan_ || drawing_ || !renderer_ || !window_->isExposed() ||
        warmingUp())
        return;
    makeCurrent();
    // The uploads have what the building of the frame left of the frame's time, as when the
    // frame is planned where it is drawn.
    renderer_->setUploadBudget(UploadBudget::viewFrameAfter(nextFrameMs_));
    nextPlan_ = std::make_unique<PlannedFrame>(renderer_->plan(*nextFrame_));
}

void SceneView::drawAhead(double spentMs) {
    frameStarted_.start();
    makeCurrent();
    partDrawn(drawFrame(kPartMs - spentMs));
}

bool SceneView::makeCurrent() {
    // Only when something else was made current since: otherwise every frame and every part of
    // one would call into the window system for nothing.
    if (QOpenGLContext::currentContext() == drawContext_.get() &&
        drawContext_->surface() == drawSurface_.get())
        return false;
    drawContext_->makeCurrent(drawSurface_.get());
    return true;
}

void SceneView::drawNextPart() {
    if (!drawing_)
        return;
    // With the target bound again when something else was made current since the last part.
    if (makeCurrent())
        (drawing_->target ? drawing_->target : shownTargets_[drawing_->shown].get())->bind();
    partDrawn(drawPart(kPartMs));
}

void SceneView::partDrawn(bool whole) {
    if (whole)
        drawnAhead();
    else
        partTimer_.start(0);
}

void SceneView::drawnAhead() {
    showDrawn();
    // A frame that took longer than the frame rate allows: the next one is built and drawn now,
    // while this one is rasterised and put on screen.
    if (overdue())
        requestFrame();
    emit frameDrawn();
}

void SceneView::showDrawn() {
    // The driver rasterises what was drawn while the event loop turns; the presenter puts the
    // frame on screen once it is rasterised.
    auto *gl = drawContext_->extraFunctions();
    void *fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    const QOpenGLFramebufferObject &shown = *shownTargets_[lastTarget_];
    const std::uint64_t serial = ++framesHandedOver_;
    onTheirWay_.push_back({serial, lastTarget_});
    presenter_->show({shown.texture(), shown.size(), fence, serial, renderer_->rowsTopDown()});
}

void SceneView::presented(std::uint64_t serial) {
    if (std::erase_if(onTheirWay_,
                      [serial](const OnItsWay &frame) { return frame.serial == serial; }) > 0)
        emit frameShown();
    // A target is free again: a frame built while both were taken is drawn now.
    if (nextFrame_ || overdue())
        requestFrame();
}

bool SceneView::overdue() const {
    return frameStarted_.isValid() && frameStarted_.elapsed() >= 1000 / fps_;
}

SceneView::FrameLook SceneView::lookOf(const FrameState &frame) const {
    FrameLook look;
    look.view = viewFingerprint(frame, scene_->background);
    look.moved = shownView_ && *shownView_ != look.view;
    // A camera that keeps moving draws every frame anyway: the walk over every node and material
    // is not needed to say so.
    if (!look.moved || !shownMoved_)
        look.fingerprint = frameFingerprint(frame, scene_->background);
    return look;
}

void SceneView::requestFrame() {
    // A tick of its own, now rather than at the frame rate: it draws ahead like any other, so
    // the main thread is not held for rasterising the frame, and in a turn of the event loop of
    // its own, so that whatever asked (a new scene attached in an event's handler, a camera
    // moved by the mouse) and the drawing are two pauses rather than one as long as both.
    if (!soonTimer_.isActive())
        soonTimer_.start(0);
}

bool SceneView::lastFrameComplete() const {
    return !renderer_ ||
           (renderer_->lastUploadsHeldBack() == 0 && renderer_->lastRevealsPending() == 0);
}

bool SceneView::isValid() const {
    return renderer_ && presenter_ && presenter_->isValid();
}

QImage SceneView::grabFramebuffer() {
    if (!isValid())
        return {};
    // A still view may not have drawn the latest change yet: the grab draws the frame first, into
    // a target no frame on its way to the screen holds.
    makeCurrent();
    if (onTheirWay_.size() >= kShownTargets) {
        presenter_->finish();
        onTheirWay_.clear();
    }
    grabbing_ = true;
    drawFrame(std::numeric_limits<double>::infinity());
    grabbing_ = false;
    QImage image = shownTargets_[lastTarget_]->toImage(!renderer_->rowsTopDown());
    image.setDevicePixelRatio(window_->devicePixelRatio());
    // The view now takes what the grab drew to be on screen, and looks for changes from there:
    // it goes on screen too (when the window shows).
    if (window_->isExposed())
        showDrawn();
    emit frameDrawn();
    return image;
}

void SceneView::setWantedSamples(int samples) {
    wantedSamples_ = std::max(0, samples);
    if (choice_)
        choice_ = std::make_unique<MultisampleChoice>(wantedSamples_, driverSamples_,
                                                      softwareRasteriser_);
    redraw();
}

int SceneView::samples() const {
    return choice_ ? choice_->samples() : 0;
}

void SceneView::setFrameDetail(const FrameDetail &detail) {
    detail_ = detail;
    redraw();
}

void SceneView::setWarmUp(std::vector<NodePtr> nodes) {
    warmUp_ = std::move(nodes);
    std::erase(warmUp_, nullptr);
    warmUpNext_ = 0;
    warmedSamples_ = -1;
    if (!warmUp_.empty())
        redraw();
}

bool SceneView::warmingUp() const {
    return !warmUp_.empty() &&
           (warmUpNext_ < warmUp_.size() || !choice_ || warmedSamples_ != choice_->samples());
}

void SceneView::warmUpStep(QSize pixels) {
    if (warmUp_.empty())
        return;
    if (warmedSamples_ != choice_->samples()) {
        warmedSamples_ = choice_->samples();
        warmUpNext_ = 0;
    }
    if (warmUpNext_ >= warmUp_.size())
        return;
    // The node alone, every part of it drawn whatever its size on screen, from a camera that
    // frames it: no frame leaves out what the warm-up is there to draw.
    const NodePtr &node = warmUp_[warmUpNext_++];
    Scene scene;
    scene.rootNode->addChild(node);
    FrameDetail everything;
    everything.cull = false;
    everything.minimumTextPixels = 0;
    everything.meshErrorPixels = detail_.meshErrorPixels;
    renderer_->setUploadBudget(UploadBudget::Limits{});
    renderer_->render(FrameState::build(scene, nullptr, pixels, 0, nullptr, everything),
                      scene.background);
    node->removeFromParent();
}

void SceneView::setScene(std::shared_ptr<Scene> scene) {
    scene_ = scene ? std::move(scene) : Scene::make();
    hasTarget_ = false;
    if (choice_)
        choice_->sceneChanged();
    redraw();
}

void SceneView::setPointOfView(NodePtr node) {
    pointOfView_ = std::move(node);
    hasTarget_ = false;
    redraw();
}

void SceneView::setOrbitTarget(const Vec3 &target) {
    target_ = target;
    hasTarget_ = true;
    redraw();
}

void SceneView::setPreferredFramesPerSecond(int fps) {
    fps_ = std::clamp(fps, 1, 240);
    timer_.setInterval(1000 / fps_);
}

void SceneView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    timer_.start();
}

void SceneView::hideEvent(QHideEvent *event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void SceneView::windowExposed() {
    if (!window_->isExposed())
        return;
    if (!drawContext_ && !glUnavailable_)
        initializeGL();
    redraw();
}

void SceneView::windowResized() {
    if (choice_)
        choice_->resized();
    redraw();
}

void SceneView::windowSurfaceGoing() {
    // The frames on their way are shown (or dropped) before the surface goes; the presenter
    // draws on the window's next surface.
    if (!presenter_)
        return;
    presenter_->finish();
    presenter_->releaseSurface();
    onTheirWay_.clear();
}

void SceneView::initializeGL() {
    drawSurface_ = std::make_unique<QOffscreenSurface>();
    drawSurface_->setFormat(surfaceFormat(0));
    drawSurface_->create();
    drawContext_ = std::make_unique<QOpenGLContext>();
    drawContext_->setFormat(surfaceFormat(0));
    if (!drawSurface_->isValid() || !drawContext_->create() ||
        !drawContext_->makeCurrent(drawSurface_.get())) {
        say(QStringLiteral("3D view: OpenGL 3.3 is not available; the view stays empty"));
        glUnavailable_ = true;
        drawContext_.reset();
        drawSurface_.reset();
        return;
    }
    presenter_ = std::make_unique<FramePresenter>(window_, drawContext_.get());
    connect(presenter_.get(), &FramePresenter::shown, this, &SceneView::presented);
    // The presenter may have made its context current here (where it has no thread of its own).
    makeCurrent();
    renderer_ = std::make_unique<SceneRenderer>();
    renderer_->setRowsTopDown(true);
    auto *gl = drawContext_->extraFunctions();
    GLint maximum = 0;
    gl->glGetIntegerv(GL_MAX_SAMPLES, &maximum);
    driverSamples_ = maximum;
    softwareRasteriser_ = MultisampleChoice::isSoftwareRasteriser(
        reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    choice_ =
        std::make_unique<MultisampleChoice>(wantedSamples_, driverSamples_, softwareRasteriser_);
    // Timer queries are core in OpenGL 3.3; without them the samples stay as chosen.
    freeQueries_.resize(kQueries);
    gl->glGenQueries(kQueries, freeQueries_.data());
    if (gl->glGetError() != GL_NO_ERROR)
        freeQueries_.clear();
}

FrameState SceneView::currentFrame() const {
    return FrameState::build(*scene_, pointOfView_, size(), clock_.elapsed() / 1000.0,
                             const_cast<ActionClock *>(&actionClock_), detail_);
}

QOpenGLFramebufferObject *SceneView::multisampleTarget(QSize pixels) {
    const auto fits = [&](const std::unique_ptr<QOpenGLFramebufferObject> &target) {
        return target && target->size() == pixels &&
               target->format().samples() == choice_->samples();
    };
    // The target left behind is kept as the spare while it has the size drawn at.
    const auto setAside = [&] {
        if (framebuffer_ && framebuffer_->size() == pixels)
            spareFramebuffer_ = std::move(framebuffer_);
        framebuffer_.reset();
        if (spareFramebuffer_ && spareFramebuffer_->size() != pixels)
            spareFramebuffer_.reset();
    };
    while (choice_->samples() > 0) {
        if (fits(framebuffer_))
            return framebuffer_.get();
        if (fits(spareFramebuffer_)) {
            std::swap(framebuffer_, spareFramebuffer_);
            return framebuffer_.get();
        }
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        format.setSamples(choice_->samples());
        auto made = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
        if (made->isValid() && made->format().samples() == choice_->samples()) {
            setAside();
            framebuffer_ = std::move(made);
            return framebuffer_.get();
        }
        choice_->refused(); // the driver cannot: fewer samples
    }
    setAside();
    return nullptr;
}

QOpenGLFramebufferObject *SceneView::shownTarget(int index, QSize pixels) {
    std::unique_ptr<QOpenGLFramebufferObject> &target = shownTargets_[index];
    if (!target || target->size() != pixels) {
        auto *gl = drawContext_->extraFunctions();
        // One depth buffer serves both targets (for frames drawn straight into them, without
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
        if (softwareRasteriser_ && renderer_->rowsTopDown()) {
            gl->glBindTexture(GL_TEXTURE_2D, target->texture());
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0,
                             GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    return target.get();
}

int SceneView::freeTarget() const {
    for (int index = 0; index < kShownTargets; ++index)
        if (std::none_of(onTheirWay_.begin(), onTheirWay_.end(),
                         [index](const OnItsWay &frame) { return frame.target == index; }))
            return index;
    return lastTarget_; // not reached: frames are drawn only while a target is free
}

void SceneView::startTiming() {
    timing_ = !freeQueries_.empty();
    if (!timing_)
        return;
    const unsigned query = freeQueries_.back();
    freeQueries_.pop_back();
    pendingQueries_.push_back(query);
    drawContext_->extraFunctions()->glBeginQuery(GL_TIME_ELAPSED, query);
}

// Results come back frames later; the view never waits for one.
void SceneView::collectTimings() {
    auto *gl = drawContext_->extraFunctions();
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
        choice_->frameTimed(nanoseconds / 1e6, 1000.0 / fps_);
    }
}

bool SceneView::drawFrame(double partMs) {
    QElapsedTimer work;
    work.start();
    // A frame whose parts are still being drawn is left unfinished: this one shows the scene
    // as it is now.
    if (drawing_) {
        drawing_.reset();
        collectTimings();
    }
    const QSize pixels = this->pixels();
    // A grab shows the scene as it is now: the frame of the last tick may be older than a change
    // made since (a frame drawn stale otherwise is drawn again at the next tick, as it differs).
    const bool built = nextFrame_ && nextFrame_->viewport == pixels && !grabbing_;
    FrameState frame =
        built ? std::move(*nextFrame_)
              : FrameState::build(*scene_, pointOfView_, pixels, clock_.elapsed() / 1000.0,
                                  &actionClock_, detail_, std::move(spareFrame_));
    const FrameLook look = built ? nextLook_ : lookOf(frame);
    std::unique_ptr<PlannedFrame> planned = std::move(nextPlan_);
    if (!built)
        planned.reset();
    shownFingerprint_ = look.fingerprint;
    shownView_ = look.view;
    shownMoved_ = look.moved;
    nextFrame_.reset();
    forced_ = false;
    ++framesDrawn_;
    const int shown = freeTarget();
    QOpenGLFramebufferObject *shownFbo = shownTarget(shown, pixels);
    QOpenGLFramebufferObject *target = multisampleTarget(pixels);
    (target ? target : shownFbo)->bind();
    // Before the timing: the warm-up's cost is not the scene's, and must not lower the samples.
    warmUpStep(pixels);
    // The time the frame took so far, the tick's building of it included, is the uploads' less.
    const double spent = double(work.nsecsElapsed()) / 1e6 + (built ? nextFrameMs_ : 0);
    renderer_->setUploadBudget(grabbing_ ? UploadBudget::Limits{}
                                         : UploadBudget::viewFrameAfter(spent));
    startTiming();
    drawing_.emplace(Drawing{std::move(frame), target, shown});
    // A frame planned ahead is drawn as planned, unless the renderer drew something else since
    // (the warm-up): it plans afresh then.
    if (planned)
        renderer_->startRender(drawing_->frame, scene_->background, std::move(*planned));
    else
        renderer_->startRender(drawing_->frame, scene_->background);
    // Building and planning may have taken the part's time (a scene's first frame uploads its
    // meshes for most of it): the drawing then begins in a part of its own.
    const double left = partMs - double(work.nsecsElapsed()) / 1e6;
    return left > 0 && drawPart(left);
}

bool SceneView::drawPart(double ms) {
    if (!renderer_->renderPart(ms))
        return false;
    Drawing &drawn = *drawing_;
    if (drawn.target) {
        // Resolved into the target it is shown from.
        auto *gl = drawContext_->extraFunctions();
        const QSize &pixels = drawn.frame.viewport;
        const GLuint shown = shownTargets_[drawn.shown]->handle();
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn.target->handle());
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown);
        gl->glBlitFramebuffer(0, 0, pixels.width(), pixels.height(), 0, 0, pixels.width(),
                              pixels.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, shown);
    }
    lastTarget_ = drawn.shown;
    shownSamples_ = choice_->samples(); // as drawn: timings may change it for the next frame
    spareFrame_ = FrameState::emptied(std::move(drawn.frame));
    drawing_.reset();
    collectTimings();
    // The meshes this frame had no upload budget for, the rest of large meshes it drew in part,
    // and the warm-up's next node come in the frame of the next tick, animated or not.
    if (!lastFrameComplete() || warmingUp())
        forced_ = true;
    return true;
}

std::vector<HitResult> SceneView::hitTest(QPointF point) const {
    return sg::hitTest(currentFrame(), point);
}

QImage SceneView::snapshot(QSize size) const {
    return renderImage(*scene_, pointOfView_, size, wantedSamples_);
}

QImage SceneView::renderImage(const Scene &scene, const NodePtr &pointOfView, QSize size,
                              int samples) {
    OffscreenRenderer renderer(size, samples);
    renderer.draw(scene, pointOfView);
    return renderer.image();
}

void SceneView::takeCamera() {
    if (!pointOfView_ || !pointOfView_->camera()) {
        const FrameCamera cam = FrameState::cameraFor(*scene_, nullptr, size());
        auto node = Node::make(QStringLiteral("Camera"));
        auto camera = std::make_shared<Camera>();
        camera->fieldOfView = cam.fieldOfView;
        camera->zNear = cam.zNear;
        camera->zFar = cam.zFar;
        node->setCamera(camera);
        node->setTransform(cam.world);
        pointOfView_ = node;
    }
    if (!hasTarget_) {
        // Orbit about the middle of the scene, at the depth where the camera looks.
        const Matrix4 world = pointOfView_->worldTransform();
        const Vec3 eye = world.translationPart();
        const Vec3 forward = world.transformDirection({0, 0, -1}).normalized();
        const BoundingBox box =
            scene_->rootNode->boundingBox().transformed(scene_->rootNode->transform());
        const Vec3 centre = box.empty ? Vec3{} : box.center();
        const double depth = std::max((centre - eye).dot(forward), 0.01);
        target_ = eye + forward * depth;
        hasTarget_ = true;
    }
}

void SceneView::placeCamera(const Vec3 &eye) {
    const Matrix4 world = Matrix4::compose(eye, lookAtOrientation(eye, target_), {1, 1, 1});
    const NodePtr parent = pointOfView_->parent();
    pointOfView_->setTransform(parent ? world * parent->worldTransform().inverted() : world);
    redraw();
}

void SceneView::mousePressEvent(QMouseEvent *event) {
    lastMouse_ = event->position();
    if (cameraControl_)
        takeCamera();
    QWidget::mousePressEvent(event);
}

void SceneView::mouseMoveEvent(QMouseEvent *event) {
    if (!cameraControl_ || !pointOfView_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->position() - lastMouse_;
    lastMouse_ = event->position();
    const Vec3 eye = pointOfView_->worldTransform().translationPart();
    const Vec3 offset = eye - target_;
    const double radius = std::max(offset.length(), 1e-4);
    const bool pan = (event->buttons() & (Qt::RightButton | Qt::MiddleButton)) ||
                     (event->modifiers() & Qt::ShiftModifier);
    if (pan) {
        const Matrix4 world = pointOfView_->worldTransform();
        const Vec3 right = world.transformDirection({1, 0, 0}).normalized();
        const Vec3 up = world.transformDirection({0, 1, 0}).normalized();
        const double fov = pointOfView_->camera() ? pointOfView_->camera()->fieldOfView : 60;
        const double perPixel = 2 * radius * std::tan(fov * M_PI / 360) / std::max(1, height());
        const Vec3 move = right * (-delta.x() * perPixel) + up * (delta.y() * perPixel);
        target_ += move;
        placeCamera(eye + move);
        return;
    }
    double yaw = std::atan2(offset.x, offset.z);
    double pitch = std::asin(std::clamp(offset.y / radius, -1.0, 1.0));
    yaw -= delta.x() * 0.01;
    pitch = std::clamp(pitch + delta.y() * 0.01, -1.55, 1.55);
    placeCamera(target_ + Vec3{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                               std::cos(pitch) * std::cos(yaw)} *
                              radius);
}

void SceneView::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
}

void SceneView::wheelEvent(QWheelEvent *event) {
    if (!cameraControl_) {
        QWidget::wheelEvent(event);
        return;
    }
    takeCamera();
    const Vec3 eye = pointOfView_->worldTransform().translationPart();
    const double factor = std::pow(0.999, event->angleDelta().y());
    Vec3 offset = (eye - target_) * factor;
    if (offset.length() < 1e-4)
        offset = offset.normalized() * 1e-4;
    placeCamera(target_ + offset);
    event->accept();
}

} // namespace vv::sg
