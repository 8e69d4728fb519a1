#include "platform/render/SceneShaders.h"

#include <algorithm>

// GLSL text (no C++ beyond the functions at the end), kept apart from the code that feeds it.

namespace vv::sg {

namespace {

const char *kVertexShader = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexcoord;
// The model matrix, one row of the scene's row-vector layout per attribute: as GLSL columns they
// form the column-vector matrix. Per instance for instanced draws, the identity otherwise.
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
// The instance's own colour, read when uInstanceColors is set.
layout(location = 7) in vec4 aColor;
uniform mat4 uViewProjection;
// The node's world transform; the identity for nodes drawn together as instances (each
// instance's model is its node's).
uniform mat4 uParent;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vTexcoord;
flat out vec4 vColor;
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

// Sprites: one point per instance, sized to the sphere it stands for. Every sprite geometry
// draws in two passes, each over the points of its own size (the renderer picks them on the
// processor, SpriteSplit.h): the software rasteriser pays per point for every value a vertex
// passes on, so the smallest sprites, most of a distant cloud, pass on four rather than eight.
//   Smallest (SMALLEST 1): sprites of the smallest size, two by two pixels. They are lit here,
// once for each of their pixels (where the pixel's centre falls on the sphere), and their pixels
// only pick their colour: four values, placed by which pixel of the sprite has even window
// coordinates, so the pixels need no centre to find theirs.
//   Larger (SMALLEST 0): lit per pixel as a sphere, cut round, from the sphere's centre and
// radius and its colour.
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
uniform vec2 uViewport; // in pixels
uniform mat3 uViewToWorld;
// 1 when the frame is stored top row first (window y runs down the picture), else 0.
uniform float uRowsDown;
// Constant over the point: flat, so the rasteriser sets up no gradients for them.
//   Smallest: the colours of its pixels, 8 bits a channel, indexed by the pixel's window
// position: x even and y even, x odd, y odd, both odd.
//   Larger: the sphere's centre and radius in vA, its colour in vB.
#if SMALLEST
flat out uvec4 vColours;
#else
flat out uvec4 vA;
flat out uvec4 vB;
#endif

uint packColour(vec3 colour, float alpha) {
    uvec4 c = uvec4(round(clamp(vec4(colour, alpha), 0.0, 1.0) * 255.0));
    return c.r | (c.g << 8) | (c.b << 16) | (c.a << 24);
}

// The colour of the pixel whose centre lies p (in radii, y up) from the sprite's; 0 for one
// outside the disc the sprite shows.
uint litAt(vec2 p, vec4 sphere, vec4 base) {
#if SMALLEST
    if (dot(p, p) > 1.0)
        return 0u;
#endif
    vec3 colour = base.rgb;
#if SHADING != 0
    vec3 n = normalize(uViewToWorld * vec3(p, sqrt(max(1.0 - dot(p, p), 0.0))));
    colour = shade(base.rgb, n, sphere.xyz + n * sphere.w);
#endif
    return packColour(colour + uEmission, base.a * uOpacity);
}

void main() {
    vec4 world = uParent * vec4(aCentre, 1.0);
    vec4 sphere = vec4(world.xyz, aRadius * uParentScale);
    gl_Position = uViewProjection * world;
    float w = max(gl_Position.w, 1e-6);
#if SMALLEST
    gl_PointSize = uMinimumPixels;
#else
    gl_PointSize = max(2.0 * sphere.w * uPixelsPerUnit / w, uMinimumPixels);
#endif
    vec4 base = uInstanceColors ? aColor : uDiffuse;
#if SMALLEST
    // The pixels the point covers: those whose centres lie within a pixel of its centre.
    vec2 centre = (gl_Position.xy / w * 0.5 + 0.5) * uViewport;
    vec2 first = floor(centre - 0.5) + 0.5; // the lower left pixel's centre
    vec2 low = first - centre;
    uint ll = litAt(low, sphere, base), lr = litAt(vec2(low.x + 1.0, low.y), sphere, base);
    uint ul = litAt(vec2(low.x, low.y + 1.0), sphere, base);
    uint ur = litAt(low + 1.0, sphere, base);
    // Ordered by the parity of the pixels' window coordinates. In a frame stored top row
    // first, the lower pixels' window row counts from the top.
    vec2 window = vec2(first.x, mix(first.y, uViewport.y - first.y, uRowsDown));
    bvec2 odd = greaterThanEqual(mod(window - 0.5, 2.0), vec2(1.0));
    uvec4 lower = odd.x ? uvec4(lr, ll, 0u, 0u) : uvec4(ll, lr, 0u, 0u);
    uvec4 upper = odd.x ? uvec4(ur, ul, 0u, 0u) : uvec4(ul, ur, 0u, 0u);
    vColours = odd.y ? uvec4(upper.xy, lower.xy) : uvec4(lower.xy, upper.xy);
#else
    vA = floatBitsToUint(sphere);
    vB = floatBitsToUint(base);
#endif
}
)";

// What every shader shares: the material's uniforms and the lights. SHADING (Shading, as a
// number) picks the lighting at compile time, so a program runs only the lighting it draws with;
// LIGHTS (written by lightsCode) adds each light of the program's kinds in turn.
const char *kLighting = R"(
uniform vec4 uDiffuse;
uniform bool uInstanceColors;
uniform vec3 uEmission;
uniform vec3 uSpecular;
uniform float uShininess;
uniform float uOpacity;
uniform vec3 uEye;
uniform vec3 uAmbient;
uniform vec3 uLightColor[LIGHT_SLOTS];
uniform vec3 uLightPosition[LIGHT_SLOTS];
uniform vec3 uLightDirection[LIGHT_SLOTS];
uniform vec2 uLightCone[LIGHT_SLOTS]; // cosines of the inner and outer half angles

// Adds a light of colour c from the unit direction l (towards it), weighed by k.
void addLight(vec3 c, vec3 l, float k, vec3 n, vec3 v, inout vec3 diffuse, inout vec3 specular) {
    float nl = max(dot(n, l), 0.0);
    diffuse += c * nl * k;
#if SHADING == 2
    if (nl > 0.0) {
        vec3 h = normalize(l + v);
        specular += c * pow(max(dot(n, h), 0.0), uShininess) * k;
    }
#elif SHADING == 3
    if (nl > 0.0) {
        // Phong: the mirrored light against the view, a tighter highlight than Blinn's.
        vec3 r = reflect(-l, n);
        specular += c * pow(max(dot(r, v), 0.0), uShininess) * k;
    }
#endif
}

// How much of spot light i reaches a point lit from the direction l.
float spotFactor(vec2 cone, vec3 direction, vec3 l) {
    float c = dot(-l, direction);
    return smoothstep(cone.y, max(cone.x, cone.y + 1e-4), c);
}

// The lit colour of a surface of colour `base` with unit normal n at the world point p.
vec3 shade(vec3 base, vec3 n, vec3 p) {
#if SHADING == 0
    return base;
#else
    vec3 v = normalize(uEye - p);
    vec3 diffuse = uAmbient;
    vec3 specular = vec3(0.0);
    LIGHTS
    return base * diffuse + uSpecular * specular;
#endif
}
)";

const char *kFragmentShader = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vTexcoord;
flat in vec4 vColor;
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
#if SMALLEST
flat in uvec4 vColours;
out vec4 fragColor;
void main() {
    ivec2 odd = ivec2(gl_FragCoord.xy) & 1;
    uint c = vColours[odd.x + 2 * odd.y];
    // A corner outside the disc (or a pixel that would show nothing at all).
    if (c == 0u)
        discard;
    fragColor = vec4(uvec4(c, c >> 8, c >> 16, c >> 24) & 255u) / 255.0;
}
#else
flat in uvec4 vA;
flat in uvec4 vB;
// Turns the sprite's own axes (x right, y up, z towards the viewer) into world directions.
uniform mat3 uViewToWorld;
out vec4 fragColor;
void main() {
    vec4 sphere = uintBitsToFloat(vA);
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    p.y = -p.y;
    float r2 = dot(p, p);
    if (r2 > 1.0)
        discard;
    vec4 base = uintBitsToFloat(vB);
    vec3 colour = base.rgb;
#if SHADING != 0
    vec3 n = normalize(uViewToWorld * vec3(p, sqrt(1.0 - r2)));
    colour = shade(base.rgb, n, sphere.xyz + n * sphere.w);
#endif
    fragColor = vec4(colour + uEmission, base.a * uOpacity);
}
#endif
)";

// The LIGHTS macro: one addLight per light, each reading its own slots of the arrays.
std::string lightsCode(const LightKinds &lights) {
    std::string code =
        "#define LIGHT_SLOTS " + std::to_string(std::max(lights.count, 1)) + "\n#define LIGHTS";
    for (int i = 0; i < lights.count; ++i) {
        const std::string n = std::to_string(i);
        const std::string towards = "normalize(uLightPosition[" + n + "] - p)";
        const std::string tail = ", n, v, diffuse, specular);";
        switch (lights.kinds[size_t(i)]) {
        case LightKinds::Directional:
            code += " addLight(uLightColor[" + n + "], -uLightDirection[" + n + "], 1.0" + tail;
            break;
        case LightKinds::Omni:
            code += " addLight(uLightColor[" + n + "], " + towards + ", 1.0" + tail;
            break;
        case LightKinds::Spot:
            code += " { vec3 l = " + towards + "; addLight(uLightColor[" + n +
                    "], l, spotFactor(uLightCone[" + n + "], uLightDirection[" + n + "], l)" +
                    tail + " }";
            break;
        }
    }
    return code + "\n";
}

// The text every stage starts with: the version and what this program was built for.
std::string header(Shading shading, bool textured, const LightKinds &lights) {
    return "#version 330 core\n#define SHADING " + std::to_string(int(shading)) +
           "\n#define TEXTURED " + (textured ? "1" : "0") + "\n" + lightsCode(lights);
}

} // namespace

std::uint32_t LightKinds::key() const {
    std::uint32_t k = std::uint32_t(count);
    for (int i = 0; i < count; ++i)
        k |= std::uint32_t(kinds[size_t(i)]) << (4 + 2 * i);
    return k;
}

ShaderSource meshShaders(Shading shading, bool textured, const LightKinds &lights) {
    const std::string h = header(shading, textured, lights);
    return {h + kVertexShader, h + kLighting + kFragmentShader};
}

ShaderSource spriteShaders(Shading shading, const LightKinds &lights, SpritePass pass) {
    const std::string h = header(shading, false, lights) + "#define SMALLEST " +
                          (pass == SpritePass::Smallest ? "1" : "0") + "\n";
    return {h + kLighting + kSpriteVertexShader, h + kLighting + kSpriteFragmentShader};
}

} // namespace vv::sg
