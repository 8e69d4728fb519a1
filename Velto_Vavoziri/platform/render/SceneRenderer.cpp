#include "platform/render/SceneRenderer.h"

#include "platform/render/NodeFilterPass.h"

#include "platform/log/Say.h"
#include "platform/sg/Material.h"

#include <QImage>
#include <QOpenGLTexture>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vv::sg {

namespace {

const char *kVertexShader = R"(#version 330 core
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
const char *kSpriteVertexShader = R"(#version 330 core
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

// What both fragment shaders share: the material's uniforms and the lights.
const char *kLighting = R"(#version 330 core
uniform vec4 uDiffuse;
uniform bool uInstanceColors;
uniform vec3 uEmission;
uniform vec3 uSpecular;
uniform float uShininess;
uniform int uLighting;      // 0 constant, 1 Lambert, 2 Blinn, 3 Phong
uniform float uOpacity;
uniform vec3 uEye;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform int uLightType[8];  // 1 omni, 2 directional, 3 spot
uniform vec3 uLightColor[8];
uniform vec3 uLightPosition[8];
uniform vec3 uLightDirection[8];
uniform vec2 uLightCone[8]; // cosines of the inner and outer half angles
out vec4 fragColor;

// The lit colour of a surface of colour `base` with unit normal n at the world point p.
vec3 shade(vec3 base, vec3 n, vec3 p) {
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
        if (uLighting == 2 && nl > 0.0) {
            vec3 h = normalize(l + v);
            specular += uLightColor[i] * pow(max(dot(n, h), 0.0), uShininess) * k;
        } else if (uLighting == 3 && nl > 0.0) {
            // Phong: the mirrored light against the view, a tighter highlight than Blinn's.
            vec3 r = reflect(-l, n);
            specular += uLightColor[i] * pow(max(dot(r, v), 0.0), uShininess) * k;
        }
    }
    return base * diffuse + uSpecular * specular;
}
)";

const char *kFragmentShader = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vTexcoord;
in vec4 vColor;
uniform bool uTextured;
uniform sampler2D uTexture;
uniform bool uHasNormals;
void main() {
    vec4 base = uInstanceColors ? vColor : uDiffuse;
    if (uTextured)
        base *= texture(uTexture, vTexcoord);
    vec3 colour = base.rgb;
    if (uLighting != 0 && uHasNormals) {
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing)
            n = -n;
        colour = shade(base.rgb, n, vWorld);
    }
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
void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    p.y = -p.y;
    float r2 = dot(p, p);
    if (r2 > 1.0)
        discard;
    vec3 n = normalize(uViewToWorld * vec3(p, sqrt(1.0 - r2)));
    vec4 base = uInstanceColors ? vColor : uDiffuse;
    vec3 colour = uLighting != 0 ? shade(base.rgb, n, vCentre + n * vRadius) : base.rgb;
    fragColor = vec4(colour + uEmission, base.a * uOpacity);
}
)";

constexpr unsigned kProgramPointSize = 0x8642; // GL_PROGRAM_POINT_SIZE, desktop GL only

// Line meshes of at most this many vertices may draw together with others; nodes of one
// material draw together once there are this many of them.
constexpr size_t kBatchedLineVertices = 64;
constexpr size_t kBatchedLineNodes = 8;

// The white point of a colour temperature, scaled so that 6500 K is white.
QVector3D temperatureColour(double kelvin) {
    auto raw = [](double k) {
        const double t = std::clamp(k, 1000.0, 40000.0) / 100;
        double r, g, b;
        if (t <= 66) {
            r = 255;
            g = 99.4708025861 * std::log(t) - 161.1195681661;
            b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
        } else {
            r = 329.698727446 * std::pow(t - 60, -0.1332047592);
            g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
            b = 255;
        }
        return QVector3D(float(std::clamp(r, 0.0, 255.0)), float(std::clamp(g, 0.0, 255.0)),
                         float(std::clamp(b, 0.0, 255.0)));
    };
    const QVector3D c = raw(kelvin), white = raw(6500);
    return {c.x() / white.x(), c.y() / white.y(), c.z() / white.z()};
}

QVector3D lightColour(const Light &light) {
    const QColor c = light.color.toRgb();
    const QVector3D t = temperatureColour(light.temperature);
    const float k = float(light.intensity / 1000.0);
    return QVector3D(float(c.redF()) * t.x(), float(c.greenF()) * t.y(), float(c.blueF()) * t.z()) *
           k;
}

QVector3D rgb(const MaterialProperty &p) {
    const QColor *c = p.color();
    if (!c)
        return {};
    const float k = float(p.intensity);
    return QVector3D(float(c->redF()), float(c->greenF()), float(c->blueF())) * k;
}

QOpenGLTexture::WrapMode wrap(WrapMode mode) {
    switch (mode) {
    case WrapMode::Repeat:
        return QOpenGLTexture::Repeat;
    case WrapMode::Mirror:
        return QOpenGLTexture::MirroredRepeat;
    case WrapMode::ClampToBorder:
        return QOpenGLTexture::ClampToBorder;
    case WrapMode::Clamp:
        break;
    }
    return QOpenGLTexture::ClampToEdge;
}

double diffuseAlpha(const Material &m) {
    if (const QColor *c = m.diffuse.color())
        return c->alphaF();
    return 1;
}

} // namespace

struct SceneRenderer::Call {
    const DrawNode *item = nullptr;
    GpuMesh *mesh = nullptr;
    int element = 0;
    Material *material = nullptr;
    Texture *texture = nullptr;
    double opacity = 1;
    bool transparent = false;
    double depth = 0; // distance from the eye along the view direction
};

// A shader program with its uniforms' locations, looked up once (by name every draw would search
// again), and the values it was last given: a draw sends only what changed.
struct SceneRenderer::Program {
    template <class T> struct Cached {
        int location = -1;
        T value{};
        bool known = false;
    };

    QOpenGLShaderProgram gl;
    bool sprites = false;
    int viewProjection = -1, eye = -1, ambient = -1, lightCount = -1, lightType = -1,
        lightColor = -1, lightPosition = -1, lightDirection = -1, lightCone = -1, texture = -1,
        parentScale = -1, pixelsPerUnit = -1, minimumPixels = -1, viewToWorld = -1;
    Cached<QVector4D> diffuse;
    Cached<QVector3D> emission, specular;
    Cached<float> shininess, opacity;
    Cached<int> lighting;
    Cached<bool> textured, hasNormals, instanceColors;
    Cached<QMatrix4x4> parent;

    bool build(const char *vertex, const std::string &fragment) {
        if (!gl.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
            !gl.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment.c_str()) || !gl.link()) {
            say(QStringLiteral("3D view: shaders did not build: %1").arg(gl.log()));
            return false;
        }
        auto at = [&](const char *name) { return gl.uniformLocation(name); };
        viewProjection = at("uViewProjection");
        eye = at("uEye");
        ambient = at("uAmbient");
        lightCount = at("uLightCount");
        lightType = at("uLightType");
        lightColor = at("uLightColor");
        lightPosition = at("uLightPosition");
        lightDirection = at("uLightDirection");
        lightCone = at("uLightCone");
        texture = at("uTexture");
        parentScale = at("uParentScale");
        pixelsPerUnit = at("uPixelsPerUnit");
        minimumPixels = at("uMinimumPixels");
        viewToWorld = at("uViewToWorld");
        diffuse.location = at("uDiffuse");
        emission.location = at("uEmission");
        specular.location = at("uSpecular");
        shininess.location = at("uShininess");
        opacity.location = at("uOpacity");
        lighting.location = at("uLighting");
        textured.location = at("uTextured");
        hasNormals.location = at("uHasNormals");
        instanceColors.location = at("uInstanceColors");
        parent.location = at("uParent");
        return true;
    }

    template <class T> void set(Cached<T> &u, const T &value) {
        if (u.location < 0 || (u.known && u.value == value))
            return;
        u.value = value;
        u.known = true;
        gl.setUniformValue(u.location, value);
    }

    // Other code may have used the program between frames.
    void forget() {
        diffuse.known = emission.known = specular.known = shininess.known = opacity.known =
            lighting.known = textured.known = hasNormals.known = instanceColors.known =
                parent.known = false;
    }
};

SceneRenderer::SceneRenderer() {
    initializeOpenGLFunctions();
    meshProgram_ = std::make_unique<Program>();
    spriteProgram_ = std::make_unique<Program>();
    spriteProgram_->sprites = true;
    meshProgram_->build(kVertexShader, std::string(kLighting) + kFragmentShader);
    spriteProgram_->build(kSpriteVertexShader, std::string(kLighting) + kSpriteFragmentShader);
    glGenBuffers(1, &instanceBuffer_);
    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(2, lineBuffers_);
}

SceneRenderer::~SceneRenderer() {
    for (auto &[key, m] : meshes_)
        release(m);
    textures_.clear();
    glDeleteBuffers(1, &instanceBuffer_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(2, lineBuffers_);
}

void SceneRenderer::release(GpuMesh &m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(5, m.buffers);
    m.vao = 0;
    std::fill(std::begin(m.buffers), std::end(m.buffers), 0u);
}

SceneRenderer::GpuMesh *SceneRenderer::mesh(const std::shared_ptr<Geometry> &geometry) {
    auto it = meshes_.find(geometry.get());
    if (it != meshes_.end()) {
        if (it->second.geometry.lock() == geometry &&
            it->second.revision == geometry->contentRevision())
            return &it->second;
        release(it->second);
        meshes_.erase(it);
    }
    GpuMesh g;
    g.geometry = geometry;
    g.revision = geometry->contentRevision();
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(5, g.buffers);
    glBindVertexArray(g.vao);
    if (const Instanced *in = geometry->as<Instanced>()) {
        static const Mesh none;
        const Mesh &prototype = in->prototype ? in->prototype->mesh() : none;
        if (in->style == InstanceStyle::Mesh)
            uploadMesh(g, prototype);
        uploadInstances(g, *in, prototype);
    } else {
        uploadMesh(g, geometry->mesh());
    }
    glBindVertexArray(0);
    return &(meshes_[geometry.get()] = std::move(g));
}

// Attribute i lives in buffer i; the indices of every element share buffer 3.
void SceneRenderer::uploadMesh(GpuMesh &g, const Mesh &m) {
    const size_t n = m.positions.size();
    g.normals = m.normals.size() == n && n > 0;
    g.texcoords = m.texcoords.size() == n && n > 0;
    auto attribute = [&](GLuint i, const void *data, size_t bytes, GLint components) {
        glBindBuffer(GL_ARRAY_BUFFER, g.buffers[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, components, GL_FLOAT, GL_FALSE, 0, nullptr);
    };
    attribute(0, m.positions.data(), n * sizeof(Vec3f), 3);
    if (g.normals)
        attribute(1, m.normals.data(), n * sizeof(Vec3f), 3);
    if (g.texcoords)
        attribute(2, m.texcoords.data(), n * sizeof(Vec2f), 2);
    std::vector<std::uint32_t> indices;
    for (const MeshElement &e : m.elements) {
        GpuElement ge;
        switch (e.type) {
        case PrimitiveType::Triangles:
            ge.mode = GL_TRIANGLES;
            break;
        case PrimitiveType::TriangleStrip:
            ge.mode = GL_TRIANGLE_STRIP;
            break;
        case PrimitiveType::Lines:
            ge.mode = GL_LINES;
            break;
        case PrimitiveType::Points:
            ge.mode = GL_POINTS;
            break;
        case PrimitiveType::Polygon:
            break; // counted, not drawn: left empty below
        }
        ge.offset = indices.size() * sizeof(std::uint32_t);
        if (e.type != PrimitiveType::Polygon)
            for (std::uint32_t i : e.indices)
                if (i < n)
                    indices.push_back(i);
        ge.count = int(indices.size() - ge.offset / sizeof(std::uint32_t));
        g.elements.push_back(ge);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.buffers[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    const bool linesAlone = std::all_of(g.elements.begin(), g.elements.end(), [](const auto &e) {
        return e.mode == GL_LINES || e.count == 0;
    });
    if (linesAlone && n <= kBatchedLineVertices && !g.normals && !g.texcoords) {
        g.linePositions = m.positions;
        g.lineIndices = std::move(indices);
    }
}

// Buffer 4 holds the instances. Mesh instances: the 16 values of the transform, then the colour,
// read once per instance. Sprites: centre, radius and colour, read once per point.
void SceneRenderer::uploadInstances(GpuMesh &g, const Instanced &in, const Mesh &prototype) {
    const BoundingBox box = in.prototypeBox();
    if (box.empty || (in.style == InstanceStyle::Mesh && prototype.positions.empty()))
        return; // nothing to show: no elements, so no call
    g.sprites = in.style == InstanceStyle::Sprite;
    g.instanceColors = in.colors.size() == in.transforms.size();
    g.instances = int(in.transforms.size());
    const int stride = g.sprites ? 8 : 20;
    std::vector<float> data;
    data.reserve(in.transforms.size() * size_t(stride));
    const double radius = in.spriteRadius();
    for (size_t i = 0; i < in.transforms.size(); ++i) {
        const Matrix4 &t = in.transforms[i];
        if (g.sprites) {
            const Vec3 c = t.transformPoint(box.center());
            data.insert(data.end(),
                        {float(c.x), float(c.y), float(c.z), float(radius * t.largestScale())});
        } else {
            for (const auto &row : t.m)
                data.insert(data.end(),
                            {float(row[0]), float(row[1]), float(row[2]), float(row[3])});
        }
        QColor c = g.instanceColors ? in.colors[i].toRgb() : QColor(Qt::white);
        data.insert(data.end(),
                    {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())});
    }
    glBindBuffer(GL_ARRAY_BUFFER, g.buffers[4]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    const GLsizei bytes = GLsizei(stride * sizeof(float));
    auto offset = [](int floats) {
        return reinterpret_cast<void *>(size_t(floats) * sizeof(float));
    };
    if (g.sprites) {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, bytes, offset(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, bytes, offset(3));
        glEnableVertexAttribArray(7);
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, bytes, offset(4));
        g.elements = {GpuElement{GL_POINTS, g.instances, 0}};
        return;
    }
    for (GLuint r = 0; r < 4; ++r) {
        glEnableVertexAttribArray(3 + r);
        glVertexAttribPointer(3 + r, 4, GL_FLOAT, GL_FALSE, bytes, offset(int(r) * 4));
        glVertexAttribDivisor(3 + r, 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, bytes, offset(16));
    glVertexAttribDivisor(7, 1);
}

std::shared_ptr<Geometry> SceneRenderer::drawnGeometry(const DrawNode &item, double errorPixels) {
    const std::shared_ptr<Geometry> &geometry = item.node->geometry();
    if (item.pixelsPerUnit <= 0 || errorPixels <= 0)
        return geometry;
    std::optional<CoarserMesh> coarse =
        coarserMesh(geometry->parameters(), item.pixelsPerUnit, errorPixels);
    if (!coarse)
        return geometry;
    Coarser &copies = coarser_[geometry.get()];
    if (copies.source.lock() != geometry || copies.revision != geometry->revision())
        copies = Coarser{geometry, geometry->revision(), {}};
    std::shared_ptr<Geometry> &copy = copies.levels[coarse->level];
    if (!copy)
        copy = Geometry::make(std::move(coarse->parameters));
    return copy;
}

SceneRenderer::Texture *SceneRenderer::texture(const MaterialProperty &p) {
    QString key, file;
    QImage image;
    if (const auto *img = std::get_if<QImage>(&p.contents)) {
        if (img->isNull())
            return nullptr;
        key = QStringLiteral("image:%1").arg(img->cacheKey());
        image = *img;
    } else if (const auto *path = std::get_if<QString>(&p.contents)) {
        file = *path;
        key = QStringLiteral("file:") + file;
    } else if (const auto *url = std::get_if<QUrl>(&p.contents)) {
        if (!url->isLocalFile())
            return nullptr; // remote images are fetched by whoever sets them, never while drawing
        file = url->toLocalFile();
        key = QStringLiteral("file:") + file;
    } else {
        return nullptr;
    }
    key += QStringLiteral("|%1|%2").arg(int(p.wrapS)).arg(int(p.wrapT));
    if (auto it = textures_.find(key); it != textures_.end()) {
        it->second.unusedFrames = 0;
        return it->second.texture ? &it->second : nullptr;
    }
    if (image.isNull() && !file.isEmpty() && !image.load(file))
        say(QStringLiteral("3D view: cannot read the image %1").arg(file));
    Texture t;
    if (!image.isNull()) {
        // Rows go up top first, so texture coordinate v = 0 is the top of the image.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        t.texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
        t.texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
        t.texture->setSize(rgba.width(), rgba.height());
        t.texture->setMipLevels(t.texture->maximumMipLevels());
        t.texture->allocateStorage();
        t.texture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, rgba.constBits());
        t.texture->generateMipMaps();
        t.texture->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
        t.texture->setWrapMode(QOpenGLTexture::DirectionS, wrap(p.wrapS));
        t.texture->setWrapMode(QOpenGLTexture::DirectionT, wrap(p.wrapT));
        t.alpha = image.hasAlphaChannel();
    }
    auto &slot = textures_[key] = std::move(t);
    return slot.texture ? &slot : nullptr;
}

void SceneRenderer::use(Program &program) {
    if (current_ == &program)
        return;
    program.gl.bind();
    current_ = &program;
}

void SceneRenderer::setBlending(bool on) {
    if (gl_.blend == on)
        return;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    gl_.blend = on;
}

void SceneRenderer::setMaterial(const Material &m, double opacity, Texture *tex) {
    Program &p = *current_;
    QVector4D diffuse(1, 1, 1, 1);
    if (const QColor *c = m.diffuse.color())
        diffuse =
            QVector4D(float(c->redF()), float(c->greenF()), float(c->blueF()), float(c->alphaF()));
    const float k = float(m.diffuse.intensity);
    p.set(p.diffuse, QVector4D(diffuse.x() * k, diffuse.y() * k, diffuse.z() * k, diffuse.w()));
    // Sprites show colours only: a texture has no place on a dot.
    if (!p.sprites) {
        p.set(p.textured, tex != nullptr);
        if (tex) {
            glActiveTexture(GL_TEXTURE0);
            tex->texture->bind();
            p.gl.setUniformValue(p.texture, 0);
        }
    }
    p.set(p.emission, rgb(m.emission));
    p.set(p.specular, rgb(m.specular));
    p.set(p.shininess, float(std::max(1.0, m.shininess * 100)));
    int lighting = 2;
    if (m.lightingModel == LightingModel::Constant)
        lighting = 0;
    else if (m.lightingModel == LightingModel::Lambert)
        lighting = 1;
    else if (m.lightingModel == LightingModel::Phong)
        lighting = 3;
    p.set(p.lighting, lighting);
    p.set(p.opacity, float(std::clamp(m.transparency, 0.0, 1.0) * opacity));

    const unsigned mask = m.colorBufferWriteMask & ColorMaskAll;
    if (gl_.colorMask != mask)
        glColorMask(mask & ColorMaskRed, mask & ColorMaskGreen, mask & ColorMaskBlue,
                    mask & ColorMaskAlpha);
    if (gl_.depthWrite != m.writesToDepthBuffer)
        glDepthMask(m.writesToDepthBuffer ? GL_TRUE : GL_FALSE);
    if (gl_.depthTest != m.readsFromDepthBuffer)
        glDepthFunc(m.readsFromDepthBuffer ? GL_LEQUAL : GL_ALWAYS);
    if (gl_.cullFace == m.doubleSided) {
        if (m.doubleSided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
    }
    gl_.colorMask = mask;
    gl_.depthWrite = m.writesToDepthBuffer;
    gl_.depthTest = m.readsFromDepthBuffer;
    gl_.cullFace = !m.doubleSided;
}

void SceneRenderer::draw(const Call &call, const std::vector<float> *instances) {
    const GpuMesh &gm = *call.mesh;
    const GpuElement &e = gm.elements[size_t(call.element)];
    Program &p = *current_;
    glBindVertexArray(gm.vao);
    if (gm.sprites) {
        const Matrix4 &w = call.item->world;
        p.set(p.parent, w.toQt());
        p.gl.setUniformValue(p.parentScale, float(w.largestScale()));
        p.set(p.instanceColors, gm.instanceColors);
        glDrawArrays(GL_POINTS, 0, gm.instances);
        instances_ += gm.instances;
        ++drawCalls_;
        return;
    }
    p.set(p.hasNormals, gm.normals);
    if (!gm.texcoords)
        glVertexAttrib2f(2, 0, 0);
    if (gm.instances > 0) {
        // An instanced geometry: its instances' transforms are in the node's coordinates.
        p.set(p.parent, call.item->world.toQt());
        p.set(p.instanceColors, gm.instanceColors);
        glDrawElementsInstanced(e.mode, e.count, GL_UNSIGNED_INT,
                                reinterpret_cast<void *>(e.offset), gm.instances);
        instances_ += gm.instances;
        ++drawCalls_;
        return;
    }
    p.set(p.parent, QMatrix4x4());
    p.set(p.instanceColors, false);
    if (instances) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances->size() * sizeof(float)),
                     instances->data(), GL_STREAM_DRAW);
        for (int r = 0; r < 4; ++r) {
            glEnableVertexAttribArray(GLuint(3 + r));
            glVertexAttribPointer(GLuint(3 + r), 4, GL_FLOAT, GL_FALSE, 16 * sizeof(float),
                                  reinterpret_cast<void *>(size_t(r) * 4 * sizeof(float)));
            glVertexAttribDivisor(GLuint(3 + r), 1);
        }
        const int count = int(instances->size() / 16);
        glDrawElementsInstanced(e.mode, e.count, GL_UNSIGNED_INT,
                                reinterpret_cast<void *>(e.offset), count);
        for (int r = 0; r < 4; ++r) {
            glVertexAttribDivisor(GLuint(3 + r), 0);
            glDisableVertexAttribArray(GLuint(3 + r));
        }
    } else {
        const Matrix4 &w = call.item->world;
        for (int r = 0; r < 4; ++r)
            glVertexAttrib4f(GLuint(3 + r), float(w.m[r][0]), float(w.m[r][1]), float(w.m[r][2]),
                             float(w.m[r][3]));
        glDrawElements(e.mode, e.count, GL_UNSIGNED_INT, reinterpret_cast<void *>(e.offset));
    }
    ++drawCalls_;
}

void SceneRenderer::drawLines(const std::vector<const Call *> &calls) {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    for (const Call *c : calls) {
        const GpuMesh &gm = *c->mesh;
        const GpuElement &e = gm.elements[size_t(c->element)];
        const auto base = std::uint32_t(positions.size() / 3);
        for (const Vec3f &v : gm.linePositions) {
            const Vec3 w = c->item->world.transformPoint({v.x, v.y, v.z});
            positions.insert(positions.end(), {float(w.x), float(w.y), float(w.z)});
        }
        const size_t first = e.offset / sizeof(std::uint32_t);
        for (size_t i = first; i < first + size_t(e.count); ++i)
            indices.push_back(base + gm.lineIndices[i]);
    }
    Program &p = *current_;
    p.set(p.hasNormals, false);
    p.set(p.parent, QMatrix4x4());
    p.set(p.instanceColors, false);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lineBuffers_[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STREAM_DRAW);
    glVertexAttrib2f(2, 0, 0);
    for (GLuint r = 0; r < 4; ++r)
        glVertexAttrib4f(3 + r, r == 0, r == 1, r == 2, r == 3);
    glDrawElements(GL_LINES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
    batchedLines_ += int(calls.size());
    ++drawCalls_;
}

void SceneRenderer::setLights(Program &program, const FrameState &frame, const Vec3 &eye,
                              const Vec3 &forward) {
    // A scene without any light gets one from the point of view.
    QVector3D ambient;
    int count = 0;
    GLint types[8];
    QVector3D colours[8], positions[8], directions[8];
    QVector2D cones[8];
    auto addLight = [&](int type, const QVector3D &colour, const Vec3 &p, const Vec3 &d,
                        double inner, double outer) {
        if (count == 8)
            return;
        types[count] = type;
        colours[count] = colour;
        positions[count] = QVector3D(float(p.x), float(p.y), float(p.z));
        directions[count] = QVector3D(float(d.x), float(d.y), float(d.z));
        cones[count] =
            QVector2D(float(std::cos(inner * M_PI / 360)), float(std::cos(outer * M_PI / 360)));
        ++count;
    };
    for (const FrameLight &l : frame.lights) {
        switch (l.light.type) {
        case Light::Type::Ambient:
            ambient += lightColour(l.light);
            break;
        case Light::Type::Omni:
            addLight(1, lightColour(l.light), l.position, l.direction, 0, 0);
            break;
        case Light::Type::Directional:
            addLight(2, lightColour(l.light), l.position, l.direction, 0, 0);
            break;
        case Light::Type::Spot:
            addLight(3, lightColour(l.light), l.position, l.direction, l.light.spotInnerAngle,
                     l.light.spotOuterAngle);
            break;
        }
    }
    if (frame.lights.empty()) {
        addLight(2, QVector3D(0.9f, 0.9f, 0.9f), eye, forward, 0, 0);
        ambient = QVector3D(0.15f, 0.15f, 0.15f);
    }
    QOpenGLShaderProgram &gl = program.gl;
    gl.setUniformValue(program.ambient, ambient);
    gl.setUniformValue(program.lightCount, count);
    if (count) {
        gl.setUniformValueArray(program.lightType, types, count);
        gl.setUniformValueArray(program.lightColor, colours, count);
        gl.setUniformValueArray(program.lightPosition, positions, count);
        gl.setUniformValueArray(program.lightDirection, directions, count);
        gl.setUniformValueArray(program.lightCone, cones, count);
    }
}

void SceneRenderer::render(const FrameState &frame, const QColor &background) {
    drawCalls_ = 0;
    instancedNodes_ = 0;
    instances_ = 0;
    batchedLines_ = 0;
    forgetUnused();
    drawFrame(frame, background);
    if (frame.filterGroups.empty())
        return;
    if (!filterPass_)
        filterPass_ = std::make_unique<NodeFilterPass>();
    filterPass_->run(frame, animationClock(),
                     [this](const FrameState &part) { drawFrame(part, Qt::transparent); });
}

// Once a frame, not once per pass: a frame that draws filter groups draws several passes, and
// textures would age once for each.
void SceneRenderer::forgetUnused() {
    // Forget GPU copies of geometries nobody holds any more.
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.geometry.expired()) {
            release(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    // Their coarser copies too (whose GPU copies then go on the next frame).
    std::erase_if(coarser_, [](const auto &entry) { return entry.second.source.expired(); });
    for (auto it = textures_.begin(); it != textures_.end();)
        it = ++it->second.unusedFrames > 600 ? textures_.erase(it) : std::next(it);
}

void SceneRenderer::drawFrame(const FrameState &frame, const QColor &background) {
    current_ = nullptr;
    glViewport(0, 0, frame.viewport.width(), frame.viewport.height());
    const QColor bg = background.toRgb();
    // The state every frame starts from, whatever other code left behind.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    gl_ = {};
    glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), float(bg.alphaF()));
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(kProgramPointSize);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    const Vec3 eye = frame.camera.position();
    const Vec3 forward = frame.camera.forward();

    std::vector<Call> calls;
    calls.reserve(frame.nodes.size());
    for (const DrawNode &item : frame.nodes) {
        if (item.filterGroup >= 0)
            continue; // drawn through its filters afterwards
        const auto &geometry = item.node->geometry();
        GpuMesh *gm = mesh(drawnGeometry(item, frame.meshErrorPixels));
        if (!gm || gm->elements.empty())
            continue;
        const double depth =
            ((item.worldBox.empty ? item.world.translationPart() : item.worldBox.center()) - eye)
                .dot(forward);
        for (size_t i = 0; i < gm->elements.size(); ++i) {
            if (gm->elements[i].count == 0)
                continue;
            Call c;
            c.item = &item;
            c.mesh = gm;
            c.element = int(i);
            if (geometry->materials.empty())
                c.material = geometry->firstMaterial().get();
            else
                c.material = geometry->materials[i % geometry->materials.size()].get();
            if (!c.material)
                continue;
            c.texture = gm->sprites ? nullptr : texture(c.material->diffuse);
            c.opacity = item.opacity;
            const double alpha =
                diffuseAlpha(*c.material) * c.material->transparency * item.opacity;
            c.transparent = alpha < 0.999 || (c.texture && c.texture->alpha);
            if (gm->instanceColors && !c.transparent) {
                const Instanced *in = geometry->as<Instanced>();
                c.transparent = std::any_of(in->colors.begin(), in->colors.end(),
                                            [](const QColor &q) { return q.alphaF() < 0.999; });
            }
            if (c.material->colorBufferWriteMask == ColorMaskNone)
                c.transparent = false; // an occluder only fills depth
            c.depth = depth;
            calls.push_back(c);
        }
    }
    std::stable_sort(calls.begin(), calls.end(), [](const Call &a, const Call &b) {
        const int oa = a.item->node->renderingOrder(), ob = b.item->node->renderingOrder();
        if (oa != ob)
            return oa < ob;
        if (a.transparent != b.transparent)
            return !a.transparent;
        return a.transparent ? a.depth > b.depth : a.depth < b.depth;
    });

    const QMatrix4x4 viewProjection = frame.camera.projection * frame.camera.view;
    const QVector3D eyeQt(float(eye.x), float(eye.y), float(eye.z));
    for (Program *p : {meshProgram_.get(), spriteProgram_.get()}) {
        p->forget();
        use(*p);
        p->gl.setUniformValue(p->viewProjection, viewProjection);
        p->gl.setUniformValue(p->eye, eyeQt);
        setLights(*p, frame, eye, forward);
    }
    {
        Program &p = *spriteProgram_;
        p.gl.setUniformValue(p.pixelsPerUnit, float(std::max(1, frame.viewport.height()) *
                                                    frame.camera.projection(1, 1) / 2));
        p.gl.setUniformValue(p.minimumPixels, float(kMinimumSpritePixels));
        // The camera's axes without its scale: columns of the rotation part of its world.
        const Vec3 x = frame.camera.world.transformDirection({1, 0, 0}).normalized();
        const Vec3 y = frame.camera.world.transformDirection({0, 1, 0}).normalized();
        const Vec3 z = frame.camera.world.transformDirection({0, 0, 1}).normalized();
        const float axes[9] = {float(x.x), float(x.y), float(x.z), float(y.x), float(y.y),
                               float(y.z), float(z.x), float(z.y), float(z.z)};
        p.gl.setUniformValue(p.viewToWorld, QMatrix3x3(axes).transposed());
    }

    // Opaque calls of one mesh, element, material and opacity within one rendering order draw
    // in one instanced call where they are many: among opaque draws the order only serves speed.
    struct GroupKey {
        int order;
        const GpuMesh *mesh;
        int element;
        const Material *material;
        double opacity;
        bool operator==(const GroupKey &) const = default;
    };
    struct GroupHash {
        size_t operator()(const GroupKey &k) const {
            return std::hash<const void *>()(k.mesh) ^
                   (std::hash<const void *>()(k.material) << 1) ^
                   std::hash<int>()(k.element * 31 + k.order) ^ std::hash<double>()(k.opacity);
        }
    };
    auto keyOf = [](const Call &c) {
        return GroupKey{c.item->node->renderingOrder(), c.mesh, c.element, c.material, c.opacity};
    };
    std::unordered_map<GroupKey, std::vector<size_t>, GroupHash> groups;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call &c = calls[i];
        if (!c.transparent && c.mesh->instances == 0)
            groups[keyOf(c)].push_back(i);
    }
    // Opaque small line meshes of one material and opacity within one rendering order draw in
    // one call where they are many (the first of them stands for the rest in the order).
    struct LineKey {
        int order;
        const Material *material;
        double opacity;
        bool operator==(const LineKey &) const = default;
    };
    struct LineHash {
        size_t operator()(const LineKey &k) const {
            return std::hash<const void *>()(k.material) ^ std::hash<int>()(k.order) ^
                   std::hash<double>()(k.opacity);
        }
    };
    auto lineKeyOf = [](const Call &c) {
        return LineKey{c.item->node->renderingOrder(), c.material, c.opacity};
    };
    auto lineMesh = [](const Call &c) {
        return !c.transparent && !c.mesh->lineIndices.empty() && !c.texture;
    };
    std::unordered_map<LineKey, std::vector<const Call *>, LineHash> lines;
    for (const Call &c : calls)
        if (lineMesh(c))
            lines[lineKeyOf(c)].push_back(&c);
    std::vector<bool> lineBatched(calls.size(), false);
    for (size_t i = 0; i < calls.size(); ++i)
        lineBatched[i] =
            lineMesh(calls[i]) && lines[lineKeyOf(calls[i])].size() >= kBatchedLineNodes;

    std::vector<bool> done(calls.size(), false);
    std::vector<float> instances;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (done[i])
            continue;
        const Call &c = calls[i];
        use(c.mesh->sprites ? *spriteProgram_ : *meshProgram_);
        setBlending(c.transparent);
        setMaterial(*c.material, c.opacity, c.texture);
        if (lineBatched[i]) {
            const auto &batch = lines[lineKeyOf(c)];
            for (const Call *b : batch)
                done[size_t(b - calls.data())] = true;
            drawLines(batch);
            continue;
        }
        if (!c.transparent && c.mesh->instances == 0) {
            auto &group = groups[keyOf(c)];
            if (group.size() >= 8) {
                instances.clear();
                instances.reserve(group.size() * 16);
                for (size_t k : group) {
                    const Matrix4 &w = calls[k].item->world;
                    for (int r = 0; r < 4; ++r)
                        for (int col = 0; col < 4; ++col)
                            instances.push_back(float(w.m[r][col]));
                    done[k] = true;
                }
                instancedNodes_ += int(group.size());
                draw(c, &instances);
                continue;
            }
        }
        draw(c, nullptr);
    }
    setBlending(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    if (current_)
        current_->gl.release();
    current_ = nullptr;
}

} // namespace vv::sg
