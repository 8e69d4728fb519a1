// Frames planned on this thread, in a context of their own, and drawn on the drawer's thread in
// another: the picture is the one drawn whole in one context, whatever the scene does after the
// planning, and what the drawing gives back lets go of its meshes here.
#include "platform/render/FrameDrawer.h"
#include "platform/render/FramePresenter.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneView.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/CameraNode.h"
#include "support/PictureDifference.h"
#include "support/SceneParts.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

using namespace vv::sg;

namespace {

constexpr QSize kSize(160, 120);

// Boxes, a translucent box over them, a row of sprites and a textured plane, lit: meshes,
// instances, sprites and a texture, each uploaded where the frame is planned.
std::shared_ptr<Scene> scene() {
    auto s = vv::test::boxesAndSprites();
    QImage picture(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, (x / 4 + y / 4) % 2 ? Qt::yellow : Qt::blue);
    auto plane = Geometry::make(Plane{1.6, 0.8, 0});
    plane->firstMaterial()->diffuse.contents = picture;
    auto planeNode = Node::make(plane);
    planeNode->setPosition({0, -1.3, 0.5});
    s->rootNode->addChild(planeNode);
    return s;
}

QImage drawnWhole(const Scene &s, const NodePtr &pov) {
    OffscreenRenderer whole(kSize, 0);
    whole.draw(s, pov);
    return whole.image();
}

// The view's arrangement without the view: a context of its own current here, a presenter
// (whose window never shows: frames handed to it are dropped), and the drawer.
class FrameDrawerTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface_.setFormat(SceneView::surfaceFormat(0));
        surface_.create();
        context_.setFormat(SceneView::surfaceFormat(0));
        ASSERT_TRUE(context_.create() && context_.makeCurrent(&surface_));
        window_.setSurfaceType(QSurface::OpenGLSurface);
        window_.setFormat(SceneView::surfaceFormat(0));
        presenter_ = std::make_unique<FramePresenter>(&window_, &context_, &turns_);
        drawer_ = std::make_unique<FrameDrawer>(&context_, presenter_.get(), &turns_);
        ASSERT_TRUE(drawer_->isValid());
    }
    void TearDown() override {
        if (!drawer_)
            return;
        drawer_->finish();
        presenter_.reset();
        context_.makeCurrent(&surface_);
        // What came back lets go of its meshes before the renderer goes.
        drawer_->takeDrawn();
        drawer_.reset();
    }

    FrameState buildFrame() const { return FrameState::build(*s, pov, kSize, 0, nullptr); }
    // The frame planned here and drawn on the drawer's thread; its picture.
    FrameDrawer::Drawn drawPlanned(FrameState frame, PlannedFrame planned) {
        FrameDrawer::Frame job;
        job.frame = std::move(frame);
        job.planned = std::move(planned);
        job.background = background;
        job.uploaded = context_.extraFunctions()->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        context_.extraFunctions()->glFlush();
        FrameDrawer::Drawn drawn = drawer_->drawNow(std::move(job), true, false);
        context_.makeCurrent(&surface_);
        return drawn;
    }
    // Planning uploads in this thread's context: current again after a picture drawn whole.
    SceneRenderer &renderer() {
        context_.makeCurrent(&surface_);
        return drawer_->renderer();
    }

    std::shared_ptr<Scene> s = scene();
    const NodePtr pov = vv::test::cameraNode();
    const QColor background = s->background;
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    QWindow window_;
    DrawingTurns turns_;
    std::unique_ptr<FramePresenter> presenter_;
    std::unique_ptr<FrameDrawer> drawer_;
};

} // namespace

TEST_F(FrameDrawerTest, AFramePlannedHereAndDrawnThereIsTheFrameDrawnWhole) {
    const QImage whole = drawnWhole(*s, pov);
    // The first frame uploads everything here; the second draws what the first uploaded.
    for (int i = 0; i < 2; ++i) {
        FrameState frame = buildFrame();
        PlannedFrame planned = renderer().plan(frame);
        FrameDrawer::Drawn drawn = drawPlanned(std::move(frame), std::move(planned));
        ASSERT_FALSE(drawn.image.isNull());
        EXPECT_EQ(vv::test::pixelsApart(drawn.image.convertToFormat(QImage::Format_ARGB32), whole),
                  0)
            << "frame " << i;
        EXPECT_EQ(drawn.plans.size(), 1u);
    }
}

TEST_F(FrameDrawerTest, AFrameDrawsAsPlannedWhateverTheSceneDoesBeforeTheDrawerGetsToIt) {
    const QImage before = drawnWhole(*s, pov);
    FrameState frame = buildFrame();
    PlannedFrame planned = renderer().plan(frame);
    // Every node shows another geometry, nothing else holds the old ones or their materials, and
    // the scene goes: only the frame keeps its nodes.
    for (const DrawNode &item : frame.nodes) {
        auto other = Geometry::make(Box{0.1, 0.1, 0.1});
        other->materials = {Material::withColor(Qt::magenta)};
        item.node->setGeometry(other);
    }
    s.reset();
    FrameDrawer::Drawn drawn = drawPlanned(std::move(frame), std::move(planned));
    EXPECT_EQ(vv::test::pixelsApart(drawn.image.convertToFormat(QImage::Format_ARGB32), before),
              0);
    // Given back, the plan lets go of the old meshes here; the cache then lets their GPU copies
    // go when it next looks for what nobody shows.
    const size_t held = renderer().uploadedMeshCount();
    drawn.plans.clear();
    s = Scene::make();
    for (int i = 0; i < kSweepFrames; ++i)
        renderer().plan(buildFrame());
    EXPECT_LT(renderer().uploadedMeshCount(), held);
}

TEST_F(FrameDrawerTest, FramesDrawnOnTheDrawersThreadAreReportedInOrder) {
    const int frames = 5;
    for (int i = 0; i < frames; ++i) {
        FrameDrawer::Frame job;
        job.serial = std::uint64_t(i + 1);
        job.frame = buildFrame();
        job.planned = renderer().plan(job.frame);
        job.background = background;
        job.target = i % FrameDrawer::kTargets;
        drawer_->draw(std::move(job));
    }
    drawer_->finish();
    context_.makeCurrent(&surface_);
    const std::vector<FrameDrawer::Drawn> drawn = drawer_->takeDrawn();
    ASSERT_EQ(drawn.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(drawn[size_t(i)].serial, std::uint64_t(i + 1));
        EXPECT_EQ(drawn[size_t(i)].frame.nodes.size(), buildFrame().nodes.size());
        EXPECT_EQ(drawn[size_t(i)].plans.size(), 1u);
    }
}
