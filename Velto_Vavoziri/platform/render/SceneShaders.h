#pragma once
// The GLSL (3.3 core) the scene renderer draws with: programs for meshes (plain, per-node
// instanced and instanced geometries) and programs for sprite instances (a point per instance,
// shaded as a sphere), one of each per shading (DrawPlan.h's Shading) and, for meshes, with or
// without a texture. All share the material uniforms and the lights.
//
// Attribute locations, as the renderer binds them: 0 position (sprites: centre), 1 normal
// (sprites: radius), 2 texture coordinate, 3-6 the rows of the model matrix (per instance or
// constant), 7 the instance's colour.
//
// Any thread (plain text).

#include "platform/render/DrawPlan.h"

#include <string>

namespace vv::sg {

struct ShaderSource {
    std::string vertex, fragment;
};

ShaderSource meshShaders(Shading shading, bool textured);
ShaderSource spriteShaders(Shading shading);

} // namespace vv::sg
