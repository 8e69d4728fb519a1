#include "platform/render/SceneShaders.h"

// GLSL text (no C++ beyond the functions at the end), kept apart from the code that feeds it.

namespace vv::sg {

namespace {

const char *kVertexShader = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexcoord;
// The model matrix, one row of the scene's row-vector layout per attribute: as GLSL columns they
// form the column-vector matrix. Per instance for instanced draws, constant otherwise.
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
// The instance's own colour, read when uInstanceColors is set.
layout(location = 7) in vec4 aColor;
uniform mat4 uViewProjection;
// The node's world transform under per-instance models; the identity otherwise.
uniform mat4 uParent;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vTexcoord;
out vec4 vColor;
void main() {
    mat4 model = uParent * mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    mat3 m = mat3(model);
    // Inverse transpose without an inverse: exact for scale and rotation without shear.
    vec3 s2 = vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2]));
    vNormal = m * (aNormal / max(s2, vec3(1e-12)));
    vWorld = world.xyz;
    vTexcoord = aTexcoord;
    vColor = aColor;
    gl_Position = uViewProjection * world;
    gl_PointSize = 4.0;
}
)";

// Sprites: one point per instance, sized to the sphere it stands for.
const char *kSpriteVertexShader = R"(
layout(location = 0) in vec3 aCentre;
layout(location = 1) in float aRadius;
layout(location = 7) in vec4 aColor;
uniform mat4 uViewProjection;
uniform mat4 uParent;
uniform float uParentScale;
// Pixels per world unit at clip w = 1, and the smallest diameter in pixels.
uniform float uPixelsPerUnit;
uniform float uMinimumPixels;
// Constant over the point: flat, so the rasteriser sets up no gradients for them.
flat out vec3 vCentre;
flat out float vRadius;
flat out vec4 vColor;
void main() {
    vec4 world = uParent * vec4(aCentre, 1.0);
    vRadius = aRadius * uParentScale;
    vCentre = world.xyz;
    vColor = aColor;
    gl_Position = uViewProjection * world;
    float w = max(gl_Position.w, 1e-6);
    gl_PointSize = max(2.0 * vRadius * uPixelsPerUnit / w, uMinimumPixels);
}
)";

// What every shader shares: the material's uniforms and the lights. SHADING (Shading, as a
// number) picks the lighting at compile time, so a program runs only the lighting it draws with.
const char *kLighting = R"(
uniform vec4 uDiffuse;
uniform bool uInstanceColors;
uniform vec3 uEmission;
uniform vec3 uSpecular;
uniform float uShininess;
uniform float uOpacity;
uniform vec3 uEye;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform int uLightType[8];  // 1 omni, 2 directional, 3 spot
uniform vec3 uLightColor[8];
uniform vec3 uLightPosition[8];
uniform vec3 uLightDirection[8];
uniform vec2 uLightCone[8]; // cosines of the inner and outer half angles

// The lit colour of a surface of colour `base` with unit normal n at the world point p.
vec3 shade(vec3 base, vec3 n, vec3 p) {
#if SHADING == 0
    return base;
#else
    vec3 v = normalize(uEye - p);
    vec3 diffuse = uAmbient;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l = uLightType[i] == 2 ? -uLightDirection[i] : normalize(uLightPosition[i] - p);
        float k = 1.0;
        if (uLightType[i] == 3) {
            float c = dot(-l, uLightDirection[i]);
            k = smoothstep(uLightCone[i].y, max(uLightCone[i].x, uLightCone[i].y + 1e-4), c);
        }
        float nl = max(dot(n, l), 0.0);
        diffuse += uLightColor[i] * nl * k;
#if SHADING == 2
        if (nl > 0.0) {
            vec3 h = normalize(l + v);
            specular += uLightColor[i] * pow(max(dot(n, h), 0.0), uShininess) * k;
        }
#elif SHADING == 3
        if (nl > 0.0) {
            // Phong: the mirrored light against the view, a tighter highlight than Blinn's.
            vec3 r = reflect(-l, n);
            specular += uLightColor[i] * pow(max(dot(r, v), 0.0), uShininess) * k;
        }
#endif
    }
    return base * diffuse + uSpecular * specular;
#endif
}
)";

const char *kFragmentShader = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vTexcoord;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    vec4 base = uInstanceColors ? vColor : uDiffuse;
#if TEXTURED
    base *= texture(uTexture, vTexcoord);
#endif
    vec3 colour = base.rgb;
#if SHADING != 0
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing)
        n = -n;
    colour = shade(base.rgb, n, vWorld);
#endif
    colour += uEmission;
    fragColor = vec4(colour, base.a * uOpacity);
}
)";

const char *kSpriteFragmentShader = R"(
flat in vec3 vCentre;
flat in float vRadius;
flat in vec4 vColor;
// Turns the sprite's own axes (x right, y up, z towards the viewer) into world directions.
uniform mat3 uViewToWorld;
out vec4 fragColor;
void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    p.y = -p.y;
    float r2 = dot(p, p);
    if (r2 > 1.0)
        discard;
    vec4 base = uInstanceColors ? vColor : uDiffuse;
    vec3 colour = base.rgb;
#if SHADING != 0
    vec3 n = normalize(uViewToWorld * vec3(p, sqrt(1.0 - r2)));
    colour = shade(base.rgb, n, vCentre + n * vRadius);
#endif
    fragColor = vec4(colour + uEmission, base.a * uOpacity);
}
)";

// The text every stage starts with: the version and what this program was built for.
std::string header(Shading shading, bool textured) {
    return "#version 330 core\n#define SHADING " + std::to_string(int(shading)) +
           "\n#define TEXTURED " + (textured ? "1" : "0") + "\n";
}

} // namespace

ShaderSource meshShaders(Shading shading, bool textured) {
    const std::string h = header(shading, textured);
    return {h + kVertexShader, h + kLighting + kFragmentShader};
}

ShaderSource spriteShaders(Shading shading) {
    const std::string h = header(shading, false);
    return {h + kSpriteVertexShader, h + kLighting + kSpriteFragmentShader};
}

} // namespace vv::sg
