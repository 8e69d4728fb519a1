// A frame built in the memory of an earlier frame shows its own scene only: nothing of the frame
// whose memory it took over (nodes, lights, filter groups, counts) is left in it.
#include "platform/render/FrameState.h"
#include "platform/sg/Geometry.h"

#include "support/CameraNode.h"
#include "support/TestImageFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vv::sg;

namespace {

// One size for every build, so the viewports of the recycled and fresh frames can be compared as
// equal.
const QSize kSize{160, 120};

NodePtr box(const QString &name, const Vec3 &at) {
    auto node = Node::make(Geometry::make(Box{0.2, 0.2, 0.2, 0}), name);
    node->setPosition(at);
    return node;
}

// Many boxes in view, one behind the camera (culled), a lamp and a filtered group.
std::shared_ptr<Scene> crowded() {
    auto scene = Scene::make();
    for (int i = 0; i < 40; ++i)
        scene->rootNode->addChild(box(QStringLiteral("box %1").arg(i), {0.05 * i - 1, 0, 0}));
    scene->rootNode->addChild(box("behind", {0, 0, 20}));
    auto lamp = Node::make("lamp");
    lamp->setLight(std::make_shared<Light>());
    scene->rootNode->addChild(lamp);
    // The filtered box gives the crowded scene a filter group, which a sparse frame built in its
    // memory must not keep.
    auto group = box("filtered", {0, 1, 0});
    group->setFilters({std::make_shared<vv::test::TestFilter>(
        "blur", [](QImage image, double) { return image; })});
    scene->rootNode->addChild(group);
    return scene;
}

// Two boxes in view, nothing else.
std::shared_ptr<Scene> sparse() {
    auto scene = Scene::make();
    scene->rootNode->addChild(box("left", {-1, 0, 0}));
    scene->rootNode->addChild(box("right", {1, 0, 0}));
    return scene;
}

// The names are kept in draw order, so the comparison checks the order of the nodes as well as
// which ones are present.
std::vector<QString> names(const FrameState &frame) {
    std::vector<QString> out;
    for (const DrawNode &n : frame.nodes)
        out.push_back(n.node->name());
    return out;
}

void expectSameFrame(const FrameState &recycled, const FrameState &fresh) {
    EXPECT_EQ(names(recycled), names(fresh));
    // The sizes are asserted before the loop, so a length mismatch stops here rather than indexing
    // past the end of the shorter list.
    ASSERT_EQ(recycled.nodes.size(), fresh.nodes.size());
    for (size_t i = 0; i < fresh.nodes.size(); ++i)
        EXPECT_EQ(recycled.nodes[i].world, fresh.nodes[i].world) << i;
    EXPECT_EQ(recycled.lights.size(), fresh.lights.size());
    EXPECT_EQ(recycled.filterGroups.size(), fresh.filterGroups.size());
    EXPECT_EQ(recycled.culledNodes, fresh.culledNodes);
    EXPECT_EQ(recycled.skippedTexts, fresh.skippedTexts);
    EXPECT_EQ(recycled.viewport, fresh.viewport);
}

struct Case {
    const char *name;
    std::function<std::shared_ptr<Scene>()> before, after;
};

class FrameStateRecycling : public ::testing::TestWithParam<Case> {};

TEST_P(FrameStateRecycling, ShowsOnlyItsOwnScene) {
    const NodePtr pov = vv::test::cameraNode();
    const auto before = GetParam().before(), after = GetParam().after();
    // The earlier frame must hold nodes; otherwise there would be nothing it could leave behind in
    // the recycled frame.
    FrameState earlier = FrameState::build(*before, pov, kSize, 0, nullptr);
    ASSERT_FALSE(earlier.nodes.empty());
    // The frame built with no earlier memory is the reference that the recycled frame must match.
    const FrameState fresh = FrameState::build(*after, pov, kSize, 0, nullptr);
    const FrameState recycled =
        FrameState::build(*after, pov, kSize, 0, nullptr, {}, std::move(earlier));
    expectSameFrame(recycled, fresh);
}

// The cases shrink, grow and repeat a scene, so stale entries would show up as extra items,
// missing items or changed counts.
INSTANTIATE_TEST_SUITE_P(Scenes, FrameStateRecycling,
                         ::testing::Values(Case{"LargerIntoSmaller", crowded, sparse},
                                           Case{"SmallerIntoLarger", sparse, crowded},
                                           Case{"SameSceneAgain", crowded, crowded}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
