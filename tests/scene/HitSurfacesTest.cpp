// Surfaces that items add to be hit, not seen (a wide rod along a thin route, a volume's floor and
// side planes): hit testing finds them where they stand, and the frame's plan draws none of them.
#include "platform/render/DrawPlan.h"
#include "platform/render/HitTest.h"
#include "platform/sg/Scene.h"
#include "scene/Item.h"
#include "scene/ItemBuildingBlocks.h"

#include "support/ItemLoadsRecorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vv;
using sg::Vec3;

namespace {

// Meshes from the geometries themselves, no textures: the plan without a GPU.
struct OwnMeshes : sg::DrawSources {
    std::map<const sg::Geometry *, sg::MeshFacts> meshes;
    const sg::MeshFacts *meshFor(const sg::DrawNode &item, double) override {
        const sg::Geometry *g = item.node->geometry().get();
        return &meshes.try_emplace(g, sg::MeshFacts::of(*g)).first->second;
    }
    const sg::TextureFacts *textureFor(const sg::MaterialProperty &) override { return nullptr; }
};

struct Case {
    const char *type, *subtype;
    std::vector<std::vector<float>> points;
    Vec3 rayOrigin, rayDirection;
    const char *hit; // the name of the node the ray meets first
};

const std::vector<std::vector<float>> kLine{{0, 0, 0}, {2, 0, 0}};

// Rays a hand's breadth beside a thin route, or into a volume of 0.6 x 0.4 x 1 on the origin.
const Case cases[] = {
    {"Route", "Distance", kLine, {0.8, 3, 0.1}, {0, -1, 0}, "Picking Object"},
    {"Route", "Pointer", kLine, {0.8, 3, 0.1}, {0, -1, 0}, "Picking Object"},
    {"Route", "Link", kLine, {0.8, 3, 0.1}, {0, -1, 0}, "Picking Object"},
    {"Route", "Line", kLine, {0.8, 3, 0.1}, {0, -1, 0}, "Picking Object"},
    {"Volume", "Box", boxVertices(0.6f, 0.4f, 1), {0.05, 3, 0.05}, {0, -1, 0}, "Path"},
    {"Volume",
     "Box",
     boxVertices(0.6f, 0.4f, 1),
     {3, 0.5, 0.05},
     {-1, 0, 0},
     "Side Plane for picking"},
};

} // namespace

TEST(HitSurfaces, AreHitButNotDrawn) {
    test::ItemLoadsRecorder recorder;
    test::SaidLines said; // rods print their angles
    const ItemEnvironment environment = recorder.environment();
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.subtype + " hit as " + k.hit);
        auto scene = sg::Scene::make();
        scene->rootNode->addChild(
            Item::makeNode(k.points, k.type, k.subtype, "", "", "width: 0.01", environment));
        auto pov = sg::Node::make();
        pov->setCamera(std::make_shared<sg::Camera>());
        pov->setPosition({0, 3, 4});
        pov->lookAt({0, 0, 0});
        const sg::FrameState frame =
            sg::FrameState::build(*scene, pov, QSize(200, 200), 0, nullptr);

        const auto hits = sg::hitTestRay(frame, k.rayOrigin, k.rayDirection);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front().node->name(), k.hit);

        OwnMeshes meshes;
        const sg::DrawPlan plan = sg::DrawPlan::make(frame, meshes);
        EXPECT_FALSE(plan.calls.empty()); // the item itself draws
        for (const sg::DrawCall &c : plan.calls)
            EXPECT_NE(c.item->node->name(), k.hit);
    }
}
