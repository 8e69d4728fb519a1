// A frame planned ahead of its drawing, as the 3D view plans the next frame while the last one
// is drawn: it draws as planned whatever the scene, and the frames drawn meanwhile, did since, and
// lets go of what it holds once given back.
#include "platform/render/FrameState.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/SceneView.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/CameraNode.h"
#include "support/PictureDifference.h"
#include "support/SceneParts.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <gtest/gtest.h>

#include <memory>

using namespace vv::sg;

namespace {

constexpr QSize kSize(160, 120);

// A renderer in a context of its own, drawing into a framebuffer the test reads back.
class PlanTarget {
public:
    PlanTarget() {
        surface_.setFormat(SceneView::surfaceFormat(0));
        surface_.create();
        context_.setFormat(SceneView::surfaceFormat(0));
        if (!context_.create() || !context_.makeCurrent(&surface_))
            return;
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(kSize, format);
        renderer_ = std::make_unique<SceneRenderer>();
    }
    ~PlanTarget() {
        if (context_.makeCurrent(&surface_)) {
            renderer_.reset();
            fbo_.reset();
        }
    }
    bool isValid() const { return renderer_ && fbo_->isValid(); }
    SceneRenderer &renderer() { return *renderer_; }
    // Makes the context current and binds the framebuffer.
    void bind() {
        context_.makeCurrent(&surface_);
        fbo_->bind();
    }
    QImage image() {
        bind();
        return fbo_->toImage(true).convertToFormat(QImage::Format_ARGB32);
    }

private:
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    std::unique_ptr<SceneRenderer> renderer_;
};

QImage drawnWhole(const Scene &s, const NodePtr &pov) {
    OffscreenRenderer whole(kSize, 0);
    whole.draw(s, pov);
    return whole.image();
}

// The scene above, seen from the test camera, and a target to draw it into.
class PlannedFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(target.isValid()); }
    // The frame of the scene as it is now.
    FrameState buildFrame() const { return FrameState::build(*s, pov, kSize, 0, nullptr); }
    SceneRenderer &renderer() { return target.renderer(); }

    std::shared_ptr<Scene> s = vv::test::boxesAndSprites();
    const NodePtr pov = vv::test::cameraNode();
    const QColor background = s->background;
    PlanTarget target;
};

} // namespace

TEST_F(PlannedFrames, AFramePlannedAheadDrawsAsPlannedWhateverTheSceneDoesMeanwhile) {
    const QImage before = drawnWhole(*s, pov);

    target.bind();
    const FrameState frame = buildFrame();
    PlannedFrame planned = renderer().plan(frame);
    // Before it is drawn every node shows another geometry, nothing else holds the old ones or
    // their materials, and the scene goes: only the frame keeps its nodes.
    for (const DrawNode &item : frame.nodes) {
        auto other = Geometry::make(Box{0.1, 0.1, 0.1});
        other->materials = {Material::withColor(Qt::magenta)};
        item.node->setGeometry(other);
    }
    s.reset();
    renderer().render(frame, background, std::move(planned));
    EXPECT_EQ(vv::test::pixelsApart(target.image(), before), 0);
}

TEST_F(PlannedFrames, AFramePlannedAheadDrawsAsPlannedAfterLaterFramesLetGoOfItsMeshes) {
    const QImage before = drawnWhole(*s, pov);

    target.bind();
    const FrameState frame = buildFrame();
    PlannedFrame planned = renderer().plan(frame);
    // The boxes change size, and a frame drawn meanwhile uploads their new meshes: the cache
    // lets go of those the plan names.
    double size = 0.7;
    for (const DrawNode &item : frame.nodes)
        if (std::holds_alternative<Box>(item.node->geometry()->parameters())) {
            size += 0.01;
            item.node->geometry()->setParameters(Box{size, size, size});
        }
    renderer().render(frame, background);

    target.bind();
    renderer().render(frame, background, std::move(planned));
    const QImage drawn = target.image();
    EXPECT_EQ(vv::test::pixelsApart(drawn, before), 0);
    EXPECT_GT(vv::test::pixelsApart(drawn, drawnWhole(*s, pov)), 0);

    // Given back, the frame lets go of the old meshes: their GPU copies go when the cache next
    // looks for what nobody shows.
    target.bind();
    const size_t held = renderer().uploadedMeshCount();
    ASSERT_TRUE(renderer().takeDrawn().has_value());
    EXPECT_FALSE(renderer().takeDrawn().has_value());
    for (int i = 0; i < kSweepFrames; ++i)
        renderer().render(frame, background);
    EXPECT_LT(renderer().uploadedMeshCount(), held);
}
