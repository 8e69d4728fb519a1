// A long line of cylinder segments as the renderer draws it: one mesh uploaded for all its
// segments, drawn in a few calls, and the same picture as cylinders made to each segment's length.
#include "scene/LineNodes.h"

#include "platform/render/OffscreenRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/PictureDifference.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv;

TEST(LineRendering, SegmentsOfALongLineShareOneMeshAndDrawAsSeparateCylindersWould) {
    vv::test::SaidLines said; // every segment prints its angles
    std::vector<sg::Vec3> points;
    for (int i = 0; i < 400; ++i) {
        const double a = i * 0.05;
        points.push_back({std::cos(a) * (0.5 + i * 0.003), std::sin(a) * 0.8, -i * 0.004});
    }
    const QColor colour(255, 160, 40);
    auto shared = sg::Scene::make(), separate = sg::Scene::make();
    shared->background = separate->background = Qt::black;
    shared->rootNode->addChild(makeLineSegments(points, colour, 0.04));
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        // Placed as a segment is, but a cylinder of its own length, unstretched.
        sg::NodePtr segment = makeCylinderSegment(points[i], points[i + 1], 0.04);
        const double length = (points[i + 1] - points[i]).length();
        segment->setGeometry(sg::Geometry::make(sg::Cylinder{0.04, length, 6}));
        segment->setScale({1, 1, 1});
        segment->geometry()->firstMaterial()->diffuse.contents = colour;
        separate->rootNode->addChild(segment);
    }
    auto camera = sg::Node::make("Camera");
    camera->setCamera(std::make_shared<sg::Camera>());
    camera->setPosition({0, 0, 3});

    sg::FrameDetail everySegment; // the same mesh for every segment, near or far
    everySegment.meshErrorPixels = 0;
    sg::OffscreenRenderer a(QSize(200, 160), 0), b(QSize(200, 160), 0);
    ASSERT_TRUE(a.isValid());
    a.setFrameDetail(everySegment);
    b.setFrameDetail(everySegment);
    a.draw(*shared, camera);
    b.draw(*separate, camera);
    EXPECT_EQ(a.renderer()->uploadedMeshCount(), 1u);
    EXPECT_EQ(b.renderer()->uploadedMeshCount(), points.size() - 1);
    EXPECT_LE(a.renderer()->lastDrawCalls(), 2);

    const auto [lit, differing] = test::pictureDifference(a.image(), b.image());
    ASSERT_GT(lit, 1500) << lit;
    // Stretching a unit cylinder rounds differently from a cylinder of the length: single
    // pixels along the outline may flip.
    EXPECT_LT(differing, lit / 50) << differing << " of " << lit;
}
