#include "platform/render/SceneRenderer.h"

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
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vTexcoord;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    mat3 m = mat3(model);
    // Inverse transpose without an inverse: exact for scale and rotation without shear.
    vec3 s2 = vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2]));
    vNormal = m * (aNormal / max(s2, vec3(1e-12)));
    vWorld = world.xyz;
    vTexcoord = aTexcoord;
    gl_Position = uViewProjection * world;
    gl_PointSize = 4.0;
}
)";

const char *kFragmentShader = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vTexcoord;
uniform vec4 uDiffuse;
uniform bool uTextured;
uniform sampler2D uTexture;
uniform vec3 uEmission;
uniform vec3 uSpecular;
uniform float uShininess;
uniform int uLighting;      // 0 constant, 1 Lambert, 2 Blinn, 3 Phong
uniform bool uHasNormals;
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
void main() {
    vec4 base = uDiffuse;
    if (uTextured)
        base *= texture(uTexture, vTexcoord);
    vec3 colour = base.rgb;
    if (uLighting != 0 && uHasNormals) {
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing)
            n = -n;
        vec3 v = normalize(uEye - vWorld);
        vec3 diffuse = uAmbient;
        vec3 specular = vec3(0.0);
        for (int i = 0; i < uLightCount; ++i) {
            vec3 l = uLightType[i] == 2 ? -uLightDirection[i] : normalize(uLightPosition[i] - vWorld);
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
        colour = base.rgb * diffuse + uSpecular * specular;
    }
    colour += uEmission;
    fragColor = vec4(colour, base.a * uOpacity);
}
)";

constexpr unsigned kProgramPointSize = 0x8642; // GL_PROGRAM_POINT_SIZE, desktop GL only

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

SceneRenderer::SceneRenderer() {
    initializeOpenGLFunctions();
    if (!program_.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !program_.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
        !program_.link())
        say(QStringLiteral("3D view: shaders did not build: %1").arg(program_.log()));
    uniforms_.viewProjection = program_.uniformLocation("uViewProjection");
    uniforms_.eye = program_.uniformLocation("uEye");
    uniforms_.diffuse = program_.uniformLocation("uDiffuse");
    uniforms_.textured = program_.uniformLocation("uTextured");
    uniforms_.texture = program_.uniformLocation("uTexture");
    uniforms_.emission = program_.uniformLocation("uEmission");
    uniforms_.specular = program_.uniformLocation("uSpecular");
    uniforms_.shininess = program_.uniformLocation("uShininess");
    uniforms_.lighting = program_.uniformLocation("uLighting");
    uniforms_.hasNormals = program_.uniformLocation("uHasNormals");
    uniforms_.opacity = program_.uniformLocation("uOpacity");
    uniforms_.ambient = program_.uniformLocation("uAmbient");
    uniforms_.lightCount = program_.uniformLocation("uLightCount");
    uniforms_.lightType = program_.uniformLocation("uLightType");
    uniforms_.lightColor = program_.uniformLocation("uLightColor");
    uniforms_.lightPosition = program_.uniformLocation("uLightPosition");
    uniforms_.lightDirection = program_.uniformLocation("uLightDirection");
    uniforms_.lightCone = program_.uniformLocation("uLightCone");
    glGenBuffers(1, &instanceBuffer_);
}

SceneRenderer::~SceneRenderer() {
    for (auto &[key, m] : meshes_)
        release(m);
    textures_.clear();
    glDeleteBuffers(1, &instanceBuffer_);
}

void SceneRenderer::release(GpuMesh &m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(4, m.buffers);
    m.vao = 0;
    std::fill(std::begin(m.buffers), std::end(m.buffers), 0u);
}

SceneRenderer::GpuMesh *SceneRenderer::mesh(const std::shared_ptr<Geometry> &geometry) {
    auto it = meshes_.find(geometry.get());
    if (it != meshes_.end()) {
        if (it->second.geometry.lock() == geometry && it->second.revision == geometry->revision())
            return &it->second;
        release(it->second);
        meshes_.erase(it);
    }
    const Mesh &m = geometry->mesh();
    GpuMesh g;
    g.geometry = geometry;
    g.revision = geometry->revision();
    g.bounds = m.bounds();
    const size_t n = m.positions.size();
    g.normals = m.normals.size() == n && n > 0;
    g.texcoords = m.texcoords.size() == n && n > 0;
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(4, g.buffers);
    glBindVertexArray(g.vao);
    // Attribute i lives in buffer i.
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
    glBindVertexArray(0);
    return &(meshes_[geometry.get()] = std::move(g));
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

void SceneRenderer::setMaterial(const Material &m, double opacity, Texture *tex) {
    QVector4D diffuse(1, 1, 1, 1);
    if (const QColor *c = m.diffuse.color())
        diffuse =
            QVector4D(float(c->redF()), float(c->greenF()), float(c->blueF()), float(c->alphaF()));
    const float k = float(m.diffuse.intensity);
    diffuse = QVector4D(diffuse.x() * k, diffuse.y() * k, diffuse.z() * k, diffuse.w());
    program_.setUniformValue(uniforms_.diffuse, diffuse);
    program_.setUniformValue(uniforms_.textured, tex != nullptr);
    if (tex) {
        glActiveTexture(GL_TEXTURE0);
        tex->texture->bind();
        program_.setUniformValue(uniforms_.texture, 0);
    }
    program_.setUniformValue(uniforms_.emission, rgb(m.emission));
    program_.setUniformValue(uniforms_.specular, rgb(m.specular));
    program_.setUniformValue(uniforms_.shininess, float(std::max(1.0, m.shininess * 100)));
    int lighting = 2;
    if (m.lightingModel == LightingModel::Constant)
        lighting = 0;
    else if (m.lightingModel == LightingModel::Lambert)
        lighting = 1;
    else if (m.lightingModel == LightingModel::Phong)
        lighting = 3;
    program_.setUniformValue(uniforms_.lighting, lighting);
    program_.setUniformValue(uniforms_.opacity,
                             float(std::clamp(m.transparency, 0.0, 1.0) * opacity));
    glColorMask(m.colorBufferWriteMask & ColorMaskRed, m.colorBufferWriteMask & ColorMaskGreen,
                m.colorBufferWriteMask & ColorMaskBlue, m.colorBufferWriteMask & ColorMaskAlpha);
    glDepthMask(m.writesToDepthBuffer ? GL_TRUE : GL_FALSE);
    glDepthFunc(m.readsFromDepthBuffer ? GL_LEQUAL : GL_ALWAYS);
    if (m.doubleSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
}

void SceneRenderer::draw(const Call &call, const std::vector<float> *instances) {
    const GpuElement &e = call.mesh->elements[size_t(call.element)];
    glBindVertexArray(call.mesh->vao);
    program_.setUniformValue(uniforms_.hasNormals, call.mesh->normals);
    if (!call.mesh->texcoords)
        glVertexAttrib2f(2, 0, 0);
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

void SceneRenderer::render(const FrameState &frame, const QColor &background) {
    ++frameNumber_;
    drawCalls_ = 0;
    instancedNodes_ = 0;
    glViewport(0, 0, frame.viewport.width(), frame.viewport.height());
    const QColor bg = background.toRgb();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), float(bg.alphaF()));
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(kProgramPointSize);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // Forget GPU copies of geometries nobody holds any more.
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.geometry.expired()) {
            release(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures_.begin(); it != textures_.end();)
        it = ++it->second.unusedFrames > 600 ? textures_.erase(it) : std::next(it);

    const Vec3 eye = frame.camera.position();
    const Vec3 forward = frame.camera.world.transformDirection({0, 0, -1}).normalized();

    std::vector<Call> calls;
    calls.reserve(frame.nodes.size());
    for (const DrawNode &item : frame.nodes) {
        const auto &geometry = item.node->geometry();
        GpuMesh *gm = mesh(geometry);
        if (!gm || gm->elements.empty())
            continue;
        const double depth =
            (item.world.transformPoint(gm->bounds.empty ? Vec3{} : gm->bounds.center()) - eye)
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
            c.texture = texture(c.material->diffuse);
            c.opacity = item.opacity;
            const double alpha =
                diffuseAlpha(*c.material) * c.material->transparency * item.opacity;
            c.transparent = alpha < 0.999 || (c.texture && c.texture->alpha);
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

    program_.bind();
    const QMatrix4x4 viewProjection = frame.camera.projection * frame.camera.view;
    program_.setUniformValue(uniforms_.viewProjection, viewProjection);
    program_.setUniformValue(uniforms_.eye, QVector3D(float(eye.x), float(eye.y), float(eye.z)));

    // Lights; a scene without any gets a light from the point of view.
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
    program_.setUniformValue(uniforms_.ambient, ambient);
    program_.setUniformValue(uniforms_.lightCount, count);
    if (count) {
        program_.setUniformValueArray(uniforms_.lightType, types, count);
        program_.setUniformValueArray(uniforms_.lightColor, colours, count);
        program_.setUniformValueArray(uniforms_.lightPosition, positions, count);
        program_.setUniformValueArray(uniforms_.lightDirection, directions, count);
        program_.setUniformValueArray(uniforms_.lightCone, cones, count);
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
    std::unordered_map<GroupKey, std::vector<size_t>, GroupHash> groups;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call &c = calls[i];
        if (!c.transparent)
            groups[{c.item->node->renderingOrder(), c.mesh, c.element, c.material, c.opacity}]
                .push_back(i);
    }
    std::vector<bool> done(calls.size(), false);
    std::vector<float> instances;
    bool blending = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (done[i])
            continue;
        const Call &c = calls[i];
        if (c.transparent != blending) {
            blending = c.transparent;
            if (blending)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
        }
        setMaterial(*c.material, c.opacity, c.texture);
        if (!c.transparent) {
            auto &group =
                groups[{c.item->node->renderingOrder(), c.mesh, c.element, c.material, c.opacity}];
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
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    program_.release();
}

} // namespace vv::sg
