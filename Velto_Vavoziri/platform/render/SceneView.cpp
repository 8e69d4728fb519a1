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
#include <QPlatformSurfaceEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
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
    planTimer_.setSingleShot(true);
    connect(&planTimer_, &QTimer::timeout, this, &SceneView::planAhead);
}

SceneView::~SceneView() {
    window_->viewGone();
    releaseGL();
}

void SceneView::releaseGL() {
    nextPlan_.reset();
    // Every frame given to the drawer is drawn, and every frame handed over is on screen,
    // before the textures they are read from go.
    if (drawer_)
        drawer_->finish();
    presenter_.reset();
    onTheirWay_.clear();
    if (!drawContext_)
        return;
    makeCurrent();
    // What the frames drawn gave back lets go of its meshes here, before the cache goes.
    collectDrawn();
    drawer_.reset();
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
    // The turn's time so far: the building of the frame, which the drawing has less time for.
    QElapsedTimer turn;
    turn.start();
    // While the frame drawn last is rasterised the next one is built, once: it is drawn as soon
    // as that one is on screen.
    if (!nextFrame_ && !forced_ && drawer_ && choice_) {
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
    // Never faster than the frame rate: a frame built early (the one before it came late) is
    // handed over when its interval is up.
    const qint64 early = frameStarted_.isValid() ? 1000 / fps_ - frameStarted_.elapsed() : 0;
    const bool targetFree = onTheirWay_.size() < std::size_t(moving ? FrameDrawer::kTargets : 1);
    if (!targetFree || early > 0) {
        // The frame is planned in a turn of its own meanwhile, once built, and handed over when
        // a target is free (the frame before it is on screen) and its time has come.
        if (nextFrame_ && !nextPlan_)
            planTimer_.start(0);
        if (targetFree && !soonTimer_.isActive())
            soonTimer_.start(int(early));
        return;
    }
    // Drawn here, in the tick's own turn of the event loop. A drawing posted from here would be
    // sent before the other timers due now get their turn (posted events go first), so frames
    // drawn one after the other, as a scene arriving whole needs, would hold the main thread for
    // all of them in one go. A window that does not show draws when it does (windowExposed).
    if (drawer_ && window_->isExposed())
        drawAhead(double(turn.nsecsElapsed()) / 1e6);
}

void SceneView::planAhead() {
    // Nothing to plan when the frame was drawn or dropped since, or is planned already.
    if (!nextFrame_ || nextPlan_ || !drawer_ || !window_->isExposed())
        return;
    makeCurrent();
    // The uploads have what the building of the frame left of the frame's time, as when the
    // frame is planned where it is handed to the drawer.
    SceneRenderer &renderer = drawer_->renderer();
    renderer.setUploadBudget(UploadBudget::viewFrameAfter(nextFrameMs_));
    nextPlan_ = std::make_unique<PlannedFrame>(renderer.plan(*nextFrame_));
}

void SceneView::drawAhead(double spentMs) {
    // Frames come slower than the frame rate allows: the next one is built and planned now,
    // while this one is drawn, rasterised and put on screen.
    const bool behind = overdue();
    frameStarted_.start();
    makeCurrent();
    drawFrame(spentMs);
    if (behind)
        requestFrame();
    emit frameDrawn();
}

void SceneView::makeCurrent() {
    // Only when something else was made current since: otherwise every frame and every plan
    // would call into the window system for nothing.
    if (QOpenGLContext::currentContext() == drawContext_.get() &&
        drawContext_->surface() == drawSurface_.get())
        return;
    drawContext_->makeCurrent(drawSurface_.get());
}

void SceneView::collectDrawn() {
    if (!drawer_)
        return;
    std::vector<FrameDrawer::Drawn> reports = drawer_->takeDrawn();
    if (reports.empty())
        return;
    // The plans let go of their meshes with the view's context current.
    makeCurrent();
    for (FrameDrawer::Drawn &drawn : reports)
        absorb(drawn);
}

void SceneView::absorb(FrameDrawer::Drawn &drawn) {
    for (const double milliseconds : drawn.timings)
        choice_->frameTimed(milliseconds, 1000.0 / fps_);
    if (drawn.samplesRefused) {
        // Frames drawn meanwhile may have asked for the same samples: the choice goes down once.
        if (drawn.asked == choice_->samples())
            choice_->refused();
        if (drawn.serial == framesHandedOver_)
            shownSamples_ = drawn.samples;
    }
    revealsPending_ = drawn.revealsPending;
    spareFrame_ = FrameState::emptied(std::move(drawn.frame));
    drawn.plans.clear();
    drawn.warmUps.clear();
    // The meshes this frame had no upload budget for, the rest of large meshes it drew in part,
    // and the warm-up's next node come in the frame of the next tick, animated or not.
    if (!lastFrameComplete() || warmingUp())
        forced_ = true;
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
    return !drawer_ ||
           (drawer_->renderer().lastUploadsHeldBack() == 0 && revealsPending_ == 0);
}

bool SceneView::isValid() const {
    return drawer_ && presenter_ && presenter_->isValid();
}

QImage SceneView::grabFramebuffer() {
    if (!isValid())
        return {};
    // A still view may not have drawn the latest change yet: the grab draws the frame first, into
    // a target no frame on its way to the screen holds.
    makeCurrent();
    if (onTheirWay_.size() >= FrameDrawer::kTargets) {
        drawer_->finish();
        presenter_->finish();
        onTheirWay_.clear();
    }
    grabbing_ = true;
    QImage image = drawFrame(0);
    grabbing_ = false;
    image.setDevicePixelRatio(window_->devicePixelRatio());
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

std::optional<FrameDrawer::Frame::WarmUp> SceneView::warmUpStep(QSize pixels) {
    if (warmUp_.empty())
        return std::nullopt;
    if (warmedSamples_ != choice_->samples()) {
        warmedSamples_ = choice_->samples();
        warmUpNext_ = 0;
    }
    if (warmUpNext_ >= warmUp_.size())
        return std::nullopt;
    // The node alone, every part of it drawn whatever its size on screen, from a camera that
    // frames it: no frame leaves out what the warm-up is there to draw.
    const NodePtr &node = warmUp_[warmUpNext_++];
    Scene scene;
    scene.rootNode->addChild(node);
    FrameDetail everything;
    everything.cull = false;
    everything.minimumTextPixels = 0;
    everything.meshErrorPixels = detail_.meshErrorPixels;
    SceneRenderer &renderer = drawer_->renderer();
    renderer.setUploadBudget(UploadBudget::Limits{});
    FrameDrawer::Frame::WarmUp warm{
        FrameState::build(scene, nullptr, pixels, 0, nullptr, everything), {}, scene.background};
    warm.planned = renderer.plan(warm.frame);
    node->removeFromParent();
    return warm;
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
    // The frames on their way are drawn and shown (or dropped) before the surface goes; the
    // presenter draws on the window's next surface.
    if (!presenter_)
        return;
    if (drawer_)
        drawer_->finish();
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
    presenter_ = std::make_unique<FramePresenter>(window_, drawContext_.get(), &turns_);
    connect(presenter_.get(), &FramePresenter::shown, this, &SceneView::presented);
    // The presenter may have made its context current here (where it has no thread of its own).
    makeCurrent();
    drawer_ = std::make_unique<FrameDrawer>(drawContext_.get(), presenter_.get(), &turns_);
    makeCurrent();
    if (!drawer_->isValid()) {
        say(QStringLiteral("3D view: no context to draw frames in; the view stays empty"));
        drawer_.reset();
        return;
    }
    connect(drawer_.get(), &FrameDrawer::drawn, this, &SceneView::collectDrawn);
    auto *gl = drawContext_->extraFunctions();
    GLint maximum = 0;
    gl->glGetIntegerv(GL_MAX_SAMPLES, &maximum);
    driverSamples_ = maximum;
    softwareRasteriser_ = MultisampleChoice::isSoftwareRasteriser(
        reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    choice_ =
        std::make_unique<MultisampleChoice>(wantedSamples_, driverSamples_, softwareRasteriser_);
}

FrameState SceneView::currentFrame() const {
    return FrameState::build(*scene_, pointOfView_, size(), clock_.elapsed() / 1000.0,
                             const_cast<ActionClock *>(&actionClock_), detail_);
}

int SceneView::freeTarget() const {
    for (int index = 0; index < FrameDrawer::kTargets; ++index)
        if (std::none_of(onTheirWay_.begin(), onTheirWay_.end(),
                         [index](const OnItsWay &frame) { return frame.target == index; }))
            return index;
    return lastTarget_; // not reached: frames are drawn only while a target is free
}

QImage SceneView::drawFrame(double spentMs) {
    QElapsedTimer work;
    work.start();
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
    FrameDrawer::Frame job;
    job.serial = ++framesHandedOver_;
    job.target = freeTarget();
    job.samples = choice_->samples();
    job.background = scene_->background;
    if (std::optional<FrameDrawer::Frame::WarmUp> warm = warmUpStep(pixels))
        job.warmUps.push_back(std::move(*warm));
    // The time the frame took so far, the tick's building of it included, is the uploads' less.
    const double spent = spentMs + double(work.nsecsElapsed()) / 1e6 + (built ? nextFrameMs_ : 0);
    SceneRenderer &renderer = drawer_->renderer();
    renderer.setUploadBudget(grabbing_ ? UploadBudget::Limits{}
                                       : UploadBudget::viewFrameAfter(spent));
    // A frame that draws filter groups plans each filter's part as it draws it, and a grab is
    // waited for: the drawer draws them while this thread waits, and plans them itself.
    const bool waited = grabbing_ || !frame.filterGroups.empty();
    if (waited)
        planned.reset();
    else if (!planned)
        planned = std::make_unique<PlannedFrame>(renderer.plan(frame));
    if (planned)
        job.planned = std::move(*planned);
    job.frame = std::move(frame);
    // What planning uploaded reaches the drawer's context before it draws.
    auto *gl = drawContext_->extraFunctions();
    job.uploaded = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    shownSamples_ = job.samples;
    lastTarget_ = job.target;
    // A grab goes on screen too when the window shows: the view takes what it drew to be on
    // screen, and looks for changes from there.
    const bool shown = !grabbing_ || window_->isExposed();
    if (shown)
        onTheirWay_.push_back({job.serial, job.target});
    if (!waited) {
        drawer_->draw(std::move(job));
        return {};
    }
    FrameDrawer::Drawn drawn = drawer_->drawNow(std::move(job), grabbing_, shown);
    makeCurrent();
    QImage image = std::move(drawn.image);
    absorb(drawn);
    return image;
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
