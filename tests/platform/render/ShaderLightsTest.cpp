// A frame's lights as the shaders take them: lights that shine alike folded into one of their
// summed colour, the others kept in the order met, at most the shaders' number of them.
#include "platform/render/ShaderLights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vv::sg;

namespace {

// One light of a test frame. An intensity of 1000 gives a red channel of 1 for a white light. The
// outer angle matters only for spots.
struct Spec {
    Light::Type type;
    Vec3 position, direction;
    double intensity = 1000;
    double outerAngle = 45;
};

// Builds a frame with one light per spec, kept in the order given. Each light carries its spec's
// type, intensity, cone, position and direction.
FrameState frameOf(const std::vector<Spec> &specs) {
    FrameState frame;
    for (const Spec &s : specs) {
        Light light;
        light.type = s.type;
        light.intensity = s.intensity;
        light.spotOuterAngle = s.outerAngle;
        frame.lights.push_back({light, s.position, s.direction});
    }
    return frame;
}

constexpr auto Omni = Light::Type::Omni;
constexpr auto Directional = Light::Type::Directional;
constexpr auto Spot = Light::Type::Spot;
constexpr auto Ambient = Light::Type::Ambient;

} // namespace

TEST(ShaderLights, FoldsLightsThatShineAlikeIntoOneOfTheirSummedColour) {
    // The points at and there are half a metre apart along z, and down and up point in opposite
    // directions.
    const Vec3 down{0, -1, 0}, up{0, 1, 0}, at{1, 2, 3}, there{1, 2, 3.5};
    struct Case {
        const char *name;
        std::vector<Spec> lights;
        // The kinds and red channels (white lights: intensity / 1000) the shaders get, in order.
        std::vector<LightKinds::Kind> kinds;
        std::vector<float> reds;
    };
    // For example, in the first case 300 and 500 fold into one light of red 800 / 1000 = 0.8. In
    // the ordering case, 100 and 400 fold into the first directional light, giving 0.5, and the
    // omni light keeps its place second at 0.2.
    const Case cases[] = {
        {"directional lights of one direction",
         {{Directional, at, down, 300}, {Directional, there, down, 500}},
         {LightKinds::Directional},
         {0.8f}},
        {"directional lights of opposite directions",
         {{Directional, at, down}, {Directional, at, up}},
         {LightKinds::Directional, LightKinds::Directional},
         {1, 1}},
        {"directions a thousandth apart",
         {{Directional, at, down}, {Directional, at, {0.001, -1, 0}}},
         {LightKinds::Directional, LightKinds::Directional},
         {1, 1}},
        {"directions a ten-millionth apart",
         {{Directional, at, down}, {Directional, at, {1e-7, -1, 0}}},
         {LightKinds::Directional},
         {2}},
        {"omni lights at one place, whatever their axes",
         {{Omni, at, down, 200}, {Omni, at, up, 200}},
         {LightKinds::Omni},
         {0.4f}},
        {"omni lights half a metre apart",
         {{Omni, at, down}, {Omni, there, down}},
         {LightKinds::Omni, LightKinds::Omni},
         {1, 1}},
        {"an omni and a directional light of one place and direction",
         {{Omni, at, down}, {Directional, at, down}},
         {LightKinds::Omni, LightKinds::Directional},
         {1, 1}},
        {"spots of one place, direction and cone",
         {{Spot, at, down, 1000, 30}, {Spot, at, down, 1000, 30}},
         {LightKinds::Spot},
         {2}},
        {"spots of other cones",
         {{Spot, at, down, 1000, 30}, {Spot, at, down, 1000, 60}},
         {LightKinds::Spot, LightKinds::Spot},
         {1, 1}},
        {"spots of other directions",
         {{Spot, at, down}, {Spot, at, up}},
         {LightKinds::Spot, LightKinds::Spot},
         {1, 1}},
        {"a light folded into the first of its kind, the order kept",
         {{Directional, at, down, 100}, {Omni, at, down, 200}, {Directional, at, down, 400}},
         {LightKinds::Directional, LightKinds::Omni},
         {0.5f, 0.2f}},
        {"ambient lights are summed apart",
         {{Ambient, at, down}, {Directional, at, down}, {Ambient, at, down}},
         {LightKinds::Directional},
         {1}},
    };
    for (const Case &c : cases) {
        const ShaderLights s = ShaderLights::of(frameOf(c.lights));
        // The count is checked with ASSERT so that the loop below never reads past the lights the
        // shaders got.
        ASSERT_EQ(s.kinds.count, int(c.kinds.size())) << c.name;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(s.kinds.kinds[i], c.kinds[i]) << c.name << ", light " << i;
            EXPECT_NEAR(s.colours[i].x(), c.reds[i], 1e-5) << c.name << ", light " << i;
        }
    }
}

TEST(ShaderLights, FoldsOnlyTheLightsTheShadersWouldTake) {
    // Twelve alike: the shaders took the first eight, so folding sums those eight, no more.
    std::vector<Spec> alike(12, Spec{Directional, {0, 0, 0}, {0, -1, 0}, 100});
    ShaderLights s = ShaderLights::of(frameOf(alike));
    ASSERT_EQ(s.kinds.count, 1);
    // Only kMax lights of 0.1 each are taken and summed. The four after them add nothing.
    EXPECT_NEAR(s.colours[0].x(), 0.1f * LightKinds::kMax, 1e-5);

    // Eight distinct omni lights fill the places; a ninth, alike to the first, is not taken.
    std::vector<Spec> distinct;
    for (int i = 0; i < LightKinds::kMax; ++i)
        distinct.push_back({Omni, {double(i), 0, 0}, {0, 0, -1}, 100});
    // The ninth light stands where the first does. The first light's red staying at 0.1 shows the
    // ninth was not folded into it.
    distinct.push_back({Omni, {0, 0, 0}, {0, 0, -1}, 100});
    s = ShaderLights::of(frameOf(distinct));
    ASSERT_EQ(s.kinds.count, LightKinds::kMax);
    EXPECT_NEAR(s.colours[0].x(), 0.1f, 1e-5);
}

TEST(ShaderLights, AFrameWithoutLightsGetsOneFromThePointOfView) {
    const ShaderLights s = ShaderLights::of(FrameState{});
    // A frame with no lights still gets one directional light, and a positive ambient.
    ASSERT_EQ(s.kinds.count, 1);
    EXPECT_EQ(s.kinds.kinds[0], LightKinds::Directional);
    EXPECT_GT(s.ambient.x(), 0);
}

namespace {

// A white light down, a blue one up, an omni light and a spot (a cone of 15 degrees each side of
// its axis) five metres above the origin, the spot shining down.
ShaderLights fourLights() {
    // The lights are numbered 0 to 3 in this order. The bits of each case below refer to them.
    FrameState frame = frameOf({{Directional, {}, {0, -1, 0}},
                                {Directional, {}, {0, 1, 0}},
                                {Omni, {0, 5, 0}, {0, 0, -1}},
                                {Spot, {0, 5, 0}, {0, -1, 0}, 1000, 30}});
    // The blue colour makes light 1 differ from light 0, so the copies compared at 391 are told
    // apart.
    frame.lights[1].light.color = Qt::blue;
    return ShaderLights::of(frame);
}

// A zero half-size along an axis gives a flat box, as the floor has in y.
BoundingBox around(const Vec3 &centre, const Vec3 &half) {
    return BoundingBox::of(centre - half, centre + half);
}

} // namespace

TEST(ShaderLights, ADrawTakesOnlyTheLightsThatCanChangeItsPixels) {
    const ShaderLights lights = fourLights();
    ASSERT_EQ(lights.kinds.count, 4);
    // The floor is a one-metre square with no height at the origin. The cube has the same span and
    // a height of one metre.
    const BoundingBox floor = around({0, 0, 0}, {0.5, 0, 0.5}), cube = around({}, {0.5, 0.5, 0.5});
    const Vec3 up{0, 1, 0}, down{0, -1, 0}, side{1, 0, 0};
    using Surface = ShaderLights::Surface;
    struct Case {
        const char *name;
        Surface surface;
        std::uint32_t lights; // bit i: light i of fourLights()
    };
    // A surface lists, in order, its bounds, its normal, whether it is seen from both sides and
    // whether it has a highlight. The dark-floor case adds a fifth value, 1e-4. For example, the
    // spot at height 5 with 15 degrees each side reaches 5 × tan 15° ≈ 1.34 from its axis. A box
    // centred at 1.6 with half-size 0.5 comes within 1.1, so it straddles the cone. A box at 10
    // lies outside, which leaves 0b0111.
    const Case cases[] = {
        {"a box of many normals under the spot", {cube, {}, false, true}, 0b1111},
        {"a box far off the spot's cone", {around({10, 0, 0}, {0.5, 0.5, 0.5}), {}}, 0b0111},
        {"a box straddling the edge of the spot's cone",
         {around({1.6, 0, 0}, {0.5, 0.5, 0.5}), {}},
         0b1111},
        {"a floor facing up, one-sided", {floor, up, false, true}, 0b1101},
        {"a floor facing down, one-sided: all lights above it", {floor, down, false, true}, 0b0010},
        {"the floor facing up, seen from both sides", {floor, up, true}, 0b1111},
        {"a wall seen from both sides, the directional lights grazing it",
         {cube, side, true, false},
         0b1100},
        {"the same wall with a highlight, which a grazing light may still show",
         {cube, side, true, true},
         0b1111},
        {"a wall seen from one side, without highlight", {cube, side, false, false}, 0b1100},
        {"a wall seen from one side, with a highlight", {cube, side, false, true}, 0b1111},
        {"a floor so dark that no directional light moves it by a level",
         {floor, up, true, false, 1e-4},
         0b1100},
        {"a wall with the omni light and the spot behind it",
         {around({1, 0, 0}, {0, 0.5, 0.5}), side, false, false},
         0b0000},
        {"the same wall facing the lights",
         {around({1, 0, 0}, {0, 0.5, 0.5}), -side, false, false},
         0b1100},
        {"a draw without bounds", {BoundingBox{}, {}}, 0b1111},
    };
    // The result is a bit mask with bit i set for light i of fourLights().
    for (const Case &c : cases)
        EXPECT_EQ(lights.reaching(c.surface), c.lights) << c.name;
}

TEST(ShaderLights, TheLightsOfADrawKeepTheirOrderAndValues) {
    const ShaderLights lights = fourLights();
    // Mask 0b1010 keeps lights 1 and 3, which become lights 0 and 1 of the result in the same
    // order.
    const ShaderLights some = lights.only(0b1010);
    ASSERT_EQ(some.kinds.count, 2);
    EXPECT_EQ(some.kinds.kinds[0], LightKinds::Directional);
    EXPECT_EQ(some.kinds.kinds[1], LightKinds::Spot);
    EXPECT_EQ(some.colours[0], lights.colours[1]);
    EXPECT_EQ(some.directions[0], lights.directions[1]);
    EXPECT_EQ(some.positions[1], lights.positions[3]);
    EXPECT_EQ(some.cones[1], lights.cones[3]);
    EXPECT_EQ(some.ambient, lights.ambient);
    // An empty mask leaves no lights.
    EXPECT_EQ(lights.only(0).kinds.count, 0);
    // The mask all() gives back the same kinds, compared by their key.
    EXPECT_EQ(lights.only(lights.all()).kinds.key(), lights.kinds.key());
}
