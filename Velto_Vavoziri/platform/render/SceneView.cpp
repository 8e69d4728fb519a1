#include "platform/render/SceneView.h"

#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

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

SceneView::SceneView(QWidget *parent) : QOpenGLWidget(parent), scene_(Scene::make()) {
    setFormat(surfaceFormat(4));
    setMinimumSize(64, 64);
    setFocusPolicy(Qt::StrongFocus);
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    timer_.setInterval(1000 / fps_);
}

SceneView::~SceneView() {
    // The base class destroys the context after this part of the object is gone.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    releaseGL();
}

void SceneView::releaseGL() {
    if (!renderer_)
        return;
    makeCurrent();
    renderer_.reset();
    doneCurrent();
}

void SceneView::setScene(std::shared_ptr<Scene> scene) {
    scene_ = scene ? std::move(scene) : Scene::make();
    hasTarget_ = false;
    update();
}

void SceneView::setPointOfView(NodePtr node) {
    pointOfView_ = std::move(node);
    hasTarget_ = false;
    update();
}

void SceneView::setPreferredFramesPerSecond(int fps) {
    fps_ = std::clamp(fps, 1, 240);
    timer_.setInterval(1000 / fps_);
}

void SceneView::showEvent(QShowEvent *event) {
    QOpenGLWidget::showEvent(event);
    timer_.start();
}

void SceneView::hideEvent(QHideEvent *event) {
    timer_.stop();
    QOpenGLWidget::hideEvent(event);
}

void SceneView::initializeGL() {
    // A new context (the widget moved to another window) needs new GPU copies.
    renderer_.reset();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &SceneView::releaseGL,
            Qt::UniqueConnection);
    renderer_ = std::make_unique<SceneRenderer>();
}

FrameState SceneView::currentFrame() const {
    return FrameState::build(*scene_, pointOfView_, size(), clock_.elapsed() / 1000.0,
                             const_cast<ActionClock *>(&actionClock_));
}

void SceneView::paintGL() {
    if (!renderer_)
        return;
    const qreal ratio = devicePixelRatioF();
    FrameState frame = FrameState::build(*scene_, pointOfView_, size() * ratio,
                                         clock_.elapsed() / 1000.0, &actionClock_);
    renderer_->render(frame, scene_->background);
    emit frameDrawn();
}

std::vector<HitResult> SceneView::hitTest(QPointF point) const {
    return sg::hitTest(currentFrame(), point);
}

QImage SceneView::snapshot(QSize size) const {
    return renderImage(*scene_, pointOfView_, size, format().samples());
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
    update();
}

void SceneView::mousePressEvent(QMouseEvent *event) {
    lastMouse_ = event->position();
    if (cameraControl_)
        takeCamera();
    QOpenGLWidget::mousePressEvent(event);
}

void SceneView::mouseMoveEvent(QMouseEvent *event) {
    if (!cameraControl_ || !pointOfView_) {
        QOpenGLWidget::mouseMoveEvent(event);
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
    QOpenGLWidget::mouseReleaseEvent(event);
}

void SceneView::wheelEvent(QWheelEvent *event) {
    if (!cameraControl_) {
        QOpenGLWidget::wheelEvent(event);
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
