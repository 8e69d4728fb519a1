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
// Each draw then takes only the lights that can change one of its pixels (a bit each, in the
// order above): a light is left out of a draw when
// - it is a spot and the draw's bounds lie wholly outside its outer cone (it adds nothing there);
// - every fragment of the draw faces one way (a mesh whose normals all share one direction,
//   drawn one-sided) and the light lies behind that face: a directional light shining from
//   behind it, an omni light or a spot behind the plane through its bounds' frontmost corner;
// - the draw's lighting has no highlight and the light's whole share in any of its pixels stays
//   under a 2040th (an eighth of half a level of 255, so that all eight together round as
//   before): a directional light grazing a face that looks one way, seen from either side.
// Lights of no kind have ranges here (they reach any distance), so how far a light stands from
// a draw never leaves it out.
//
// Plain logic, no GL. The thread that draws.

#include "platform/render/FrameState.h"
#include "platform/render/SceneShaders.h"
#include "platform/sg/BoundingBox.h"

#include <QVector2D>
#include <QVector3D>

#include <array>
#include <cstdint>
#include <optional>

namespace vv::sg {

struct ShaderLights {
    static constexpr int kMax = LightKinds::kMax;
    LightKinds kinds;
    QVector3D ambient;
    std::array<QVector3D, kMax> colours{}, positions{}, directions{};
    std::array<QVector2D, kMax> cones{}; // cosines of the inner and outer half angles (spots)

    static ShaderLights of(const FrameState &frame);

    // What one draw shows of the lights.
    struct Surface {
        BoundingBox box;            // in world space; an empty one stands anywhere
        std::optional<Vec3> normal; // the unit world normal all its vertices share, if they do
        bool bothSides = false;     // double-sided: seen from behind, the normal turns round
        bool highlight = false;     // lit with a specular highlight (Blinn or Phong)
        double brightest = 1;       // the largest channel of its own colour (diffuse)
    };
    // The lights (bit i for light i) that may change a pixel of `surface`.
    std::uint32_t reaching(const Surface &surface) const;
    std::uint32_t all() const { return (1u << kinds.count) - 1; }
    // These lights alone, in their order (the ambient light kept).
    ShaderLights only(std::uint32_t lights) const;
};

// The colour a light adds at full weight: its colour, tinted by its temperature (6500 K neutral)
// and scaled by its intensity (1000 neutral).
QVector3D lightColour(const Light &light);

} // namespace vv::sg
