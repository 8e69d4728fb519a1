#include "scene/DeviceModels.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using vv::DeviceKind;

std::vector<QString> childNames(const vv::sg::NodePtr &node) {
    std::vector<QString> names;
    for (const auto &child : node->children())
        names.push_back(child->name());
    return names;
}

TEST(DeviceModels, HandheldHoldsTheViewRayThenTheModelOfItsKind) {
    const std::pair<DeviceKind, QString> cases[] = {{DeviceKind::phone, "Phone"},
                                                    {DeviceKind::tablet, "Tablet"}};
    for (const auto &[kind, name] : cases) {
        vv::test::SaidLines said;
        const auto handheld = vv::makeHandheldDevice(kind);
        EXPECT_EQ(handheld->name(), QStringLiteral("\U0001F4F1Handheld"));
        EXPECT_EQ(childNames(handheld),
                  (std::vector<QString>{QStringLiteral("\u2A64\u2014 View ray"), name}));
        EXPECT_TRUE(said.lines().empty());
        // The ray runs 10 m along the device's line of sight.
        EXPECT_NEAR(handheld->boundingBox().min.z, -10.0, 0.05) << name.toStdString();
        // The model has a body of a hand-held size.
        const auto model = handheld->children().back()->boundingBox();
        EXPECT_GT(model.max.y - model.min.y, 0.1);
        EXPECT_LT(model.max.y - model.min.y, 0.3);
    }
    // The tablet is the larger of the two.
    const auto phone = vv::makeHandheldDevice(DeviceKind::phone)->children().back()->boundingBox();
    const auto tablet = vv::makeHandheldDevice(DeviceKind::tablet)->children().back()->boundingBox();
    EXPECT_GT(tablet.max.x - tablet.min.x, phone.max.x - phone.min.x);
}

TEST(DeviceModels, ALibraryWithoutTheModelLeavesTheViewRayAndSaysSo) {
    const std::pair<DeviceKind, const char *> cases[] = {
        {DeviceKind::phone, "Oops: phone device model not found"},
        {DeviceKind::tablet, "Oops: tablet device model not found"}};
    for (const auto &[kind, message] : cases) {
        vv::test::SaidLines said;
        const auto handheld = vv::makeHandheldDevice(kind, vv::sg::Node::make("Devices"));
        EXPECT_EQ(childNames(handheld),
                  (std::vector<QString>{QStringLiteral("\u2A64\u2014 View ray")}));
        EXPECT_EQ(said.lines(), std::vector<std::string>{message});
    }
    // The model is found at any depth of the library and leaves it.
    auto library = vv::sg::Node::make("Devices");
    auto group = vv::sg::Node::make("Group");
    library->addChild(group);
    group->addChild(vv::sg::Node::make("Tablet"));
    const auto handheld = vv::makeHandheldDevice(DeviceKind::tablet, library);
    EXPECT_EQ(handheld->children().back()->name(), "Tablet");
    EXPECT_TRUE(group->children().empty());
}

} // namespace
