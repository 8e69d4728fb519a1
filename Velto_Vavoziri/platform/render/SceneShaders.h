#pragma once
// The GLSL (3.3 core) the scene renderer draws with: programs for meshes (plain, per-node
// instanced and instanced geometries) and programs for sprite instances (a point per instance,
// shaded as a sphere; those of the smallest size drawn in a pass of their own, lit once for each
// of their four pixels by the vertex shader), one of each per shading (DrawPlan.h's Shading) and,
// for meshes, with or without a texture. All share the material uniforms and the lights. The kinds
// of the lights are built into the program (LightKinds): a fragment runs straight through the
// lights there are, with no loop, no branch on a light's kind and no uniform array indexed by a
// variable, which the software rasteriser pays for in every fragment.
//
// Attribute locations, as the renderer binds them: 0 position (sprites: centre), 1 normal
// (sprites: radius), 2 texture coordinate, 3-6 the rows of the model matrix (per instance or
// constant), 7 the instance's colour.
//
// Any thread (plain text).

#include "platform/render/DrawPlan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace vv::sg {

// The kinds of the lights a program shades with, in the order the renderer sends them.
struct LightKinds {
    static constexpr int kMax = 8;
    enum Kind : std::uint8_t { Omni = 1, Directional = 2, Spot = 3 };
    std::array<Kind, kMax> kinds{};
    int count = 0;

    void add(Kind kind) {
        if (count < kMax)
            kinds[size_t(count++)] = kind;
    }
    bool has(Kind kind) const {
        return std::find(kinds.begin(), kinds.begin() + count, kind) != kinds.begin() + count;
    }
    // One number per set of lights (2 bits a light and the count), to key programs by.
    std::uint32_t key() const;
};

struct ShaderSource {
    std::string vertex, fragment;
};

ShaderSource meshShaders(Shading shading, bool textured, const LightKinds &lights);
// Sprites draw in two passes over the same points (see the vertex shader): those of the smallest
// size, then the larger ones.
enum class SpritePass { Smallest, Larger };
ShaderSource spriteShaders(Shading shading, const LightKinds &lights, SpritePass pass);

} // namespace vv::sg
