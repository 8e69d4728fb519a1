#pragma once
// The GLSL (3.3 core) the scene renderer draws with: one program for meshes (plain, per-node
// instanced and instanced geometries) and one for sprite instances (a point per instance, shaded
// as a sphere). Both fragment shaders share the material uniforms and the lights.
//
// Attribute locations, as the renderer binds them: 0 position (sprites: centre), 1 normal
// (sprites: radius), 2 texture coordinate, 3-6 the rows of the model matrix (per instance or
// constant), 7 the instance's colour.
//
// Any thread (plain text).

#include <string>

namespace vv::sg {

struct ShaderSource {
    const char *vertex;
    std::string fragment;
};

ShaderSource meshShaders();
ShaderSource spriteShaders();

} // namespace vv::sg
