#pragma once
// A frame's lights as the shaders take them: the ambient lights summed into one colour, and at
// most LightKinds::kMax others (the first ones met; a scene without any light gets one from the
// point of view). Lights that shine alike are folded into one before they reach the shaders,
// since every light costs every lit pixel of the frame its share of the fragment work (on the
// software rasteriser, a few milliseconds a frame each):
// - directional lights of one direction;
// - omni lights at one place;
// - spot lights at one place, of one direction and one cone.
// Lighting adds each light's colour times a weight that depends only on the surface and on those
// values, so the folded light, of the summed colour, lights every pixel as the lights did. The
// kMax lights are picked before folding: folding never lets in a light that was left out.
//
// Plain logic, no GL. The thread that draws.

#include "platform/render/FrameState.h"
#include "platform/render/SceneShaders.h"

#include <QVector2D>
#include <QVector3D>

#include <array>

namespace vv::sg {

struct ShaderLights {
    static constexpr int kMax = LightKinds::kMax;
    LightKinds kinds;
    QVector3D ambient;
    std::array<QVector3D, kMax> colours{}, positions{}, directions{};
    std::array<QVector2D, kMax> cones{}; // cosines of the inner and outer half angles (spots)

    static ShaderLights of(const FrameState &frame);
};

// The colour a light adds at full weight: its colour, tinted by its temperature (6500 K neutral)
// and scaled by its intensity (1000 neutral).
QVector3D lightColour(const Light &light);

} // namespace vv::sg
