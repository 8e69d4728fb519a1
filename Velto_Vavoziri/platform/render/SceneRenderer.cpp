/*
 * Draws a FrameState with GL. Each frame is planned into batches through a GpuCache. For each
 * batch, the renderer narrows the lights to those that can reach it, picks or builds a shader
 * program keyed by lights, kind and shading, and sets material and GL state through mirrors that
 * skip redundant calls. A batch is then issued as a single mesh, per-node instances, mesh
 * instances, merged world-space lines, or sprite points split into two passes. Frame uniforms are
 * sent to a program lazily, the first time it is used in a frame (frameSerial_). Filter groups are
 * drawn last by NodeFilterPass, which calls back into drawPass.
 */
#include "platform/render/SceneRenderer.h"

#include "platform/render/NodeFilterPass.h"
#include "platform/render/SceneShaders.h"
#include "platform/render/ShaderLights.h"

#include "platform/log/Say.h"
#include "platform/sg/Material.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace vv::sg {

namespace {

constexpr unsigned kProgramPointSize = 0x8642; // GL_PROGRAM_POINT_SIZE, desktop GL only
// Desktop GL's names for clip control (OpenGL 4.5) and the origin of sprites' own coordinates.
constexpr unsigned kNegativeOneToOne = 0x935E;       // GL_NEGATIVE_ONE_TO_ONE
constexpr unsigned kLowerLeft = 0x8CA1;              // GL_LOWER_LEFT
constexpr unsigned kUpperLeft = 0x8CA2;              // GL_UPPER_LEFT
constexpr unsigned kPointSpriteCoordOrigin = 0x8CA0; // GL_POINT_SPRITE_COORD_ORIGIN

// A property without a colour (a texture) gives black. Otherwise the colour is scaled by the
// intensity, e.g. (1, 0.5, 0) at intensity 2 gives (2, 1, 0).
QVector3D rgb(const MaterialProperty &p) {
    const QColor *c = p.color();
    if (!c)
        return {};
    const float k = float(p.intensity);
    return QVector3D(float(c->redF()), float(c->greenF()), float(c->blueF())) * k;
}

// Triangles and anything unlisted draw as GL_TRIANGLES.
GLenum glMode(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::Lines:
        return GL_LINES;
    case PrimitiveType::Points:
        return GL_POINTS;
    case PrimitiveType::Triangles:
    case PrimitiveType::Polygon: // never drawn: no indices
        break;
    }
    return GL_TRIANGLES;
}

// The smallest pass draws two by two pixels, each lit on its own (SceneShaders.cpp).
static_assert(kMinimumSpritePixels == 2);

// Screen pixels per unit at clip w = 1, as the sprite shaders and the sprite split take it.
float spritePixelsPerUnit(const FrameState &frame) {
    // projection(1, 1) maps unit height at w = 1 to clip space, which spans two units over the
    // viewport height. Example: height 600 and projection(1, 1) 1.732 give about 520 pixels per
    // unit. The max keeps a zero-height viewport from giving zero.
    return float(std::max(1, frame.viewport.height()) * frame.camera.projection(1, 1) / 2);
}

void *indexOffset(const MeshFacts::Element &e) {
    // A byte offset into the bound index buffer, at 4 bytes per index: first 300 gives 1200.
    return reinterpret_cast<void *>(e.first * sizeof(std::uint32_t));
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

// Rows go up top first, so texture coordinate v = 0 is the top of the image.
std::unique_ptr<QOpenGLTexture> makeTexture(const QImage &rgba, WrapMode s, WrapMode t) {
    auto texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
    texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture->setSize(rgba.width(), rgba.height());
    // A full mip chain is allocated before the data, then filled from level 0 by generateMipMaps.
    texture->setMipLevels(texture->maximumMipLevels());
    texture->allocateStorage();
    texture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, rgba.constBits());
    texture->generateMipMaps();
    texture->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
    texture->setWrapMode(QOpenGLTexture::DirectionS, wrap(s));
    texture->setWrapMode(QOpenGLTexture::DirectionT, wrap(t));
    return texture;
}

} // namespace

// A shader program with its uniforms' locations, looked up once (by name every draw would search
// again), and the values it was last given: a draw sends only what changed.
struct SceneRenderer::Program {
    // known false forces the next set() to send the value, even if it equals the stored one.
    template <class T> struct Cached {
        int location = -1;
        T value{};
        bool known = false;
    };

    QOpenGLShaderProgram gl;
    bool sprites = false;
    bool valid = false;
    // The frame whose uniforms it holds (SceneRenderer::frameSerial_), and which of its lights.
    std::uint64_t frame = 0;
    // A bit per light of the frame, as selectLights chose them when the lights were last sent to
    // this program.
    std::uint32_t lights = 0;
    int viewProjection = -1, eye = -1, ambient = -1, lightColor = -1, lightPosition = -1,
        lightDirection = -1, lightCone = -1, texture = -1, parentScale = -1, pixelsPerUnit = -1,
        minimumPixels = -1, viewport = -1, viewToWorld = -1, rowsDown = -1;
    Cached<QVector4D> diffuse;
    Cached<QVector3D> emission, specular;
    Cached<float> shininess, opacity;
    Cached<bool> instanceColors;
    Cached<QMatrix4x4> parent;

    bool build(const ShaderSource &source) {
        const std::string &vertex = source.vertex, &fragment = source.fragment;
        if (!gl.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex.c_str()) ||
            !gl.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment.c_str()) || !gl.link()) {
            say(QStringLiteral("3D view: shaders did not build: %1").arg(gl.log()));
            return false;
        }
        auto at = [&](const char *name) { return gl.uniformLocation(name); };
        viewProjection = at("uViewProjection");
        eye = at("uEye");
        ambient = at("uAmbient");
        lightColor = at("uLightColor");
        lightPosition = at("uLightPosition");
        lightDirection = at("uLightDirection");
        lightCone = at("uLightCone");
        texture = at("uTexture");
        parentScale = at("uParentScale");
        pixelsPerUnit = at("uPixelsPerUnit");
        minimumPixels = at("uMinimumPixels");
        viewport = at("uViewport");
        viewToWorld = at("uViewToWorld");
        rowsDown = at("uRowsDown");
        diffuse.location = at("uDiffuse");
        emission.location = at("uEmission");
        specular.location = at("uSpecular");
        shininess.location = at("uShininess");
        opacity.location = at("uOpacity");
        instanceColors.location = at("uInstanceColors");
        parent.location = at("uParent");
        valid = true;
        return true;
    }

    // Uniforms the program lacks (location -1) are skipped. Values equal to the last one sent are
    // not sent again. Only the Cached members pass through here; the frame uniforms are sent
    // directly.
    template <class T> void set(Cached<T> &u, const T &value) {
        if (u.location < 0 || (u.known && u.value == value))
            return;
        u.value = value;
        u.known = true;
        gl.setUniformValue(u.location, value);
    }

    // Other code may have used the program between frames.
    void forget() {
        // Called by setFrameUniforms when a program is first used in a new frame.
        diffuse.known = emission.known = specular.known = shininess.known = opacity.known =
            instanceColors.known = parent.known = false;
    }
};

SceneRenderer::SceneRenderer() {
    initializeOpenGLFunctions();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // glClipControl is looked up only where the version or extension promises it. When it stays
    // null, startFrame skips clip control and setRowsTopDown refuses top-down rows.
    if (context->format().version() >= qMakePair(4, 5) ||
        context->hasExtension(QByteArrayLiteral("GL_ARB_clip_control")))
        clipControl_ = reinterpret_cast<void (*)(GLenum, GLenum)>(
            context->getProcAddress("glClipControl"));
    pointParameteri_ =
        reinterpret_cast<void (*)(GLenum, GLint)>(context->getProcAddress("glPointParameteri"));
    cache_ = std::make_unique<GpuCache>();
    glGenBuffers(1, &instanceBuffer_);
    glGenBuffers(1, &spriteIndexBuffer_);
    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(2, lineBuffers_);
}

SceneRenderer::~SceneRenderer() {
    // What frames hold of the cache goes before it.
    drawn_.reset();
    cache_.reset();
    // Textures and vertex arrays are released while the context is current, before the cache's own
    // buffers.
    textures_.clear();
    for (const auto &[id, array] : vertexArrays_)
        glDeleteVertexArrays(1, &array);
    glDeleteBuffers(1, &instanceBuffer_);
    glDeleteBuffers(1, &spriteIndexBuffer_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(2, lineBuffers_);
}

SceneRenderer::Program &SceneRenderer::programFor(const DrawCall &call) {
    return programFor(call, call.texture ? 1 : 0, SpritePass::Larger);
}

SceneRenderer::Program &SceneRenderer::programFor(const DrawCall &call, SpritePass pass) {
    return programFor(call, pass == SpritePass::Smallest ? 3 : 2, pass);
}

// `kind`: 0 meshes, 1 textured meshes, 2 and 3 sprites (larger, smallest).
SceneRenderer::Program &SceneRenderer::programFor(const DrawCall &call, int kind, SpritePass pass) {
    const bool sprites = kind >= 2;
    // Unlit programs read no lights: one serves every set of them.
    const LightKinds none, &lights = call.shading == Shading::Constant ? none : selected_.kinds;
    // Lights key in the bits from 8 up, kind (0 to 3) in bits 4 to 7, shading in the low four
    // bits. Example: lights key 5, kind 2 and shading 1 give 1313. The fields stay apart while
    // shading is below 16.
    const std::uint64_t key =
        std::uint64_t(lights.key()) << 8 | std::uint64_t(kind) << 4 | std::uint64_t(call.shading);
    std::unique_ptr<Program> &p = programs_[key];
    if (!p) {
        // Built when first drawn with: most scenes use two or three of them, and the software
        // rasteriser takes tens of milliseconds for each.
        p = std::make_unique<Program>();
        p->sprites = sprites;
        // A failed build leaves valid false, yet the program stays in the map. It is not rebuilt
        // on later draws, and begin() skips it.
        p->build(sprites ? spriteShaders(call.shading, lights, pass)
                         : meshShaders(call.shading, call.texture != nullptr, lights));
    }
    return *p;
}

// Binds only on a change of program. A program last set up in an earlier frame gets all its frame
// uniforms; one already set up this frame gets lights again only if the selection changed since.
void SceneRenderer::use(Program &program) {
    if (current_ != &program) {
        program.gl.bind();
        current_ = &program;
    }
    if (program.frame != frameSerial_)
        setFrameUniforms(program, *frame_);
    else if (program.lights != selectedLights_)
        setLights(program);
}

void SceneRenderer::setBlending(bool on) {
    // gl_ mirrors the GL state this renderer last set; startFrame resets it.
    if (gl_.blend == on)
        return;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    gl_.blend = on;
}

void SceneRenderer::setMaterial(const Material &m, double opacity,
                                const GpuCache::GpuTexture *tex) {
    Program &p = *current_;
    // White when the diffuse property is not a colour, so a texture shows unchanged.
    QVector4D diffuse(1, 1, 1, 1);
    if (const QColor *c = m.diffuse.color())
        diffuse =
            QVector4D(float(c->redF()), float(c->greenF()), float(c->blueF()), float(c->alphaF()));
    const float k = float(m.diffuse.intensity);
    // Intensity scales the colour channels, not alpha.
    p.set(p.diffuse, QVector4D(diffuse.x() * k, diffuse.y() * k, diffuse.z() * k, diffuse.w()));
    // Sprites show colours only: a texture has no place on a dot.
    if (!p.sprites && tex) {
        glActiveTexture(GL_TEXTURE0);
        if (QOpenGLTexture *texture = this->texture(*tex))
            texture->bind();
        p.gl.setUniformValue(p.texture, 0);
    }
    p.set(p.emission, rgb(m.emission));
    p.set(p.specular, rgb(m.specular));
    // Shininess from 0 to 1 becomes an exponent of at least 1: 0.25 gives 25, and 0 gives 1.
    p.set(p.shininess, float(std::max(1.0, m.shininess * 100)));
    // Example: transparency 0.8 and call opacity 0.5 give 0.4.
    p.set(p.opacity, float(std::clamp(m.transparency, 0.0, 1.0) * opacity));

    const unsigned mask = m.colorBufferWriteMask & ColorMaskAll;
    if (gl_.colorMask != mask)
        glColorMask(mask & ColorMaskRed, mask & ColorMaskGreen, mask & ColorMaskBlue,
                    mask & ColorMaskAlpha);
    if (gl_.depthWrite != m.writesToDepthBuffer)
        glDepthMask(m.writesToDepthBuffer ? GL_TRUE : GL_FALSE);
    if (gl_.depthTest != m.readsFromDepthBuffer)
        glDepthFunc(m.readsFromDepthBuffer ? GL_LEQUAL : GL_ALWAYS);
    // gl_.cullFace is true while culling is on. Equality with doubleSided means GL's state
    // disagrees with what the material needs: culling on with a double-sided material turns it
    // off, and the reverse turns it on.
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

void SceneRenderer::setUploadBudget(UploadBudget::Limits limits) {
    cache_->setUploadBudget(limits);
    // Any limit other than the defaults counts as a budget. The flag becomes
    // PlannedFrame::revealing, so large new meshes appear over several frames.
    budgeted_ = std::isfinite(limits.milliseconds) || limits.bytes != UploadBudget::Limits{}.bytes;
}

unsigned SceneRenderer::vertexArray(const GpuCache::GpuMesh &g) {
    // One vertex array per mesh id, built on first draw and then reused. dropRetired deletes it
    // when the cache retires the mesh.
    const auto [at, added] = vertexArrays_.try_emplace(g.id, 0u);
    if (!added)
        return at->second;
    glGenVertexArrays(1, &at->second);
    glBindVertexArray(at->second);
    // Values of `components` floats each from the mesh's buffer `buffer`, `stride` floats apart,
    // `offset` floats in, once per vertex (divisor 0) or per instance (1).
    const auto attribute = [&](GLuint i, int buffer, GLint components, int stride, int offset,
                               GLuint divisor) {
        glBindBuffer(GL_ARRAY_BUFFER, g.buffers[buffer]);
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, components, GL_FLOAT, GL_FALSE, GLsizei(stride * sizeof(float)),
                              reinterpret_cast<void *>(size_t(offset) * sizeof(float)));
        if (divisor)
            glVertexAttribDivisor(i, divisor);
    };
    if (g.sprites) {
        // Centre, radius and colour, read once per point (GpuCache::uploadInstances).
        attribute(0, 4, 3, 8, 0, 0);
        attribute(1, 4, 1, 8, 3, 0);
        attribute(7, 4, 4, 8, 4, 0);
        return at->second;
    }
    attribute(0, 0, 3, 0, 0, 0);
    if (g.normals)
        attribute(1, 1, 3, 0, 0, 0);
    if (g.texcoords)
        attribute(2, 2, 2, 0, 0, 0);
    // Binding the index buffer while the vertex array is bound stores it in that array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.buffers[3]);
    if (g.instances > 0) {
        // Mesh instances: the 16 values of the transform, then the colour.
        for (int r = 0; r < 4; ++r)
            attribute(GLuint(3 + r), 4, 4, 20, 4 * r, 1);
        attribute(7, 4, 4, 20, 16, 1);
    }
    return at->second;
}

QOpenGLTexture *SceneRenderer::texture(const GpuCache::GpuTexture &t) {
    const auto [at, added] = textures_.try_emplace(t.id);
    // The picture is taken out of the cache entry once. If it was already gone, the entry keeps a
    // null texture, and setMaterial binds nothing.
    if (added)
        if (const std::shared_ptr<const QImage> picture = t.picture.exchange(nullptr))
            at->second = makeTexture(*picture, t.wrapS, t.wrapT);
    return at->second.get();
}

void SceneRenderer::dropRetired() {
    // Called at the start of each frame, before anything binds a retired mesh's vertex array.
    const GpuCache::Retired retired = cache_->takeRetired();
    for (const std::uint64_t id : retired.meshes)
        if (const auto at = vertexArrays_.find(id); at != vertexArrays_.end()) {
            glDeleteVertexArrays(1, &at->second);
            vertexArrays_.erase(at);
        }
    for (const std::uint64_t id : retired.textures)
        textures_.erase(id);
}

int SceneRenderer::revealedCount(const GpuCache::GpuMesh &mesh, const MeshFacts::Element &e) {
    // The primitive size keeps a partial count to whole triangles or lines. Strips and points, and
    // elements of at most kRevealIndices indices, are drawn whole.
    const int primitive = e.type == PrimitiveType::Triangles ? 3
                          : e.type == PrimitiveType::Lines   ? 2
                                                             : 0;
    if (e.count <= kRevealIndices || primitive == 0)
        return e.count;
    return revealedShare(mesh, e.count, primitive);
}

int SceneRenderer::revealedInstances(const GpuCache::GpuMesh &mesh) {
    if (mesh.instances <= kRevealInstances)
        return mesh.instances;
    return revealedShare(mesh, mesh.instances, 1);
}

int SceneRenderer::revealedShare(const GpuCache::GpuMesh &mesh, int total, int unit) {
    Reveal &reveal = reveals_[&mesh];
    // A mesh drawn in several passes of one render (two sprite passes, filter passes) advances
    // only once.
    if (reveal.lastRender != renders_) { // once a frame, whatever the passes
        reveal.lastRender = renders_;
        // Without a budget, every mesh shows whole at once.
        if (!revealing_)
            reveal.frames = kRevealFrames;
        else if (reveal.frames < kRevealFrames)
            ++reveal.frames;
        // Meshes still shown in part this frame are counted, so more frames are needed to show
        // them whole.
        if (reveal.frames < kRevealFrames)
            ++revealsPending_;
    }
    if (reveal.frames >= kRevealFrames)
        return total;
    const std::int64_t share = std::int64_t(total) * reveal.frames / kRevealFrames;
    // The share is rounded down to whole primitives: 1001 indices with unit 3 give 999. The 64-bit
    // product avoids overflow for large totals.
    return int(share / unit * unit);
}

void SceneRenderer::draw(const DrawCall &call, const std::vector<float> *instances) {
    const GpuCache::GpuMesh &gm = GpuCache::gpu(*call.mesh);
    const MeshFacts::Element &e = gm.elements[size_t(call.element)];
    Program &p = *current_;
    glBindVertexArray(vertexArray(gm));
    if (gm.texcoords)
        constants_.texcoords = false; // drawn from the array, which leaves the value undefined
    else
        zeroTexcoords();
    if (gm.instances > 0) {
        // An instanced geometry: its instances' transforms are in the node's coordinates.
        p.set(p.parent, call.item->world.toQt());
        p.set(p.instanceColors, gm.instanceColors);
        const int shown = revealedInstances(gm);
        glDrawElementsInstanced(glMode(e.type), e.count, GL_UNSIGNED_INT, indexOffset(e), shown);
        // Drawing with attributes 3 to 6 from arrays leaves their constant values unknown, so
        // identityModel sends them again next time.
        constants_.model = false;
        instances_ += shown;
        ++drawCalls_;
        return;
    }
    p.set(p.instanceColors, false);
    if (instances) {
        // Per-node instances already carry each node's world transform, so the parent is the
        // identity.
        p.set(p.parent, QMatrix4x4());
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        // The buffer is refilled for each batch. Each 16 floats are a node's matrix, row by row,
        // and attribute 3 + r reads row r.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances->size() * sizeof(float)),
                     instances->data(), GL_STREAM_DRAW);
        for (int r = 0; r < 4; ++r) {
            glEnableVertexAttribArray(GLuint(3 + r));
            glVertexAttribPointer(GLuint(3 + r), 4, GL_FLOAT, GL_FALSE, 16 * sizeof(float),
                                  reinterpret_cast<void *>(size_t(r) * 4 * sizeof(float)));
            glVertexAttribDivisor(GLuint(3 + r), 1);
        }
        const int count = int(instances->size() / 16);
        glDrawElementsInstanced(glMode(e.type), e.count, GL_UNSIGNED_INT, indexOffset(e), count);
        // These settings are recorded in the mesh's own vertex array, so they are undone. Later
        // single draws of the mesh then read attributes 3 to 6 as constants again.
        for (int r = 0; r < 4; ++r) {
            glVertexAttribDivisor(GLuint(3 + r), 0);
            glDisableVertexAttribArray(GLuint(3 + r));
        }
        constants_.model = false;
    } else {
        // The node's transform goes in as the parent, over the identity model.
        p.set(p.parent, call.item->world.toQt());
        // The model matrix is the identity, held as constant attributes 3 to 6, with the node's
        // world in the parent uniform.
        identityModel();
        glDrawElements(glMode(e.type), revealedCount(gm, e), GL_UNSIGNED_INT, indexOffset(e));
    }
    ++drawCalls_;
}

void SceneRenderer::zeroTexcoords() {
    if (std::exchange(constants_.texcoords, true))
        return;
    glVertexAttrib2f(2, 0, 0);
}

void SceneRenderer::identityModel() {
    if (std::exchange(constants_.model, true))
        return;
    for (GLuint r = 0; r < 4; ++r)
        glVertexAttrib4f(3 + r, r == 0, r == 1, r == 2, r == 3);
}

void SceneRenderer::drawSprites(const DrawCall &call) {
    const GpuCache::GpuMesh &gm = GpuCache::gpu(*call.mesh);
    const Matrix4 &world = call.item->world;
    // splitSprites takes the full clip transform of the node, the pixels per unit, the node's
    // largest scale, the minimum sprite size and the viewport.
    const SpriteView view{frame_->camera.projection * frame_->camera.view * world.toQt(),
                          spritePixelsPerUnit(*frame_), float(world.largestScale()),
                          float(kMinimumSpritePixels), frame_->viewport};
    // spriteSplit_ is reused between calls, so its lists keep their capacity.
    splitSprites(gm.spritePoints, view, spriteSplit_);
    const std::vector<std::uint32_t> &larger = spriteSplit_.larger,
                                     &smallest = spriteSplit_.smallest;
    // A large cloud new to the frames is revealed as a large mesh is: the points before its
    // share this frame (each list keeps the points' order).
    const auto shown = std::uint32_t(revealedInstances(gm));
    const auto revealed = [shown](const std::vector<std::uint32_t> &v) {
        // The lists hold point indices in ascending order. lower_bound counts those below shown:
        // shown 500 and a list {10, 480, 520} give 2.
        return std::size_t(std::lower_bound(v.begin(), v.end(), shown) - v.begin());
    };
    const std::size_t largerShown = revealed(larger), smallestShown = revealed(smallest);
    if (largerShown == 0 && smallestShown == 0)
        return;
    // The index buffer is the vertex array's: bound with it.
    glBindVertexArray(vertexArray(gm));
    // Bound while the sprite array is bound, this index buffer becomes part of that array's state.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteIndexBuffer_);
    const auto bytes = [](const std::vector<std::uint32_t> &v) {
        return GLsizeiptr(v.size() * sizeof(std::uint32_t));
    };
    // One buffer holds the larger list, then the smallest list. The smallest pass starts at index
    // larger.size(), the whole list, even when fewer are revealed.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes(larger) + bytes(smallest), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes(larger), larger.data());
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, bytes(larger), bytes(smallest), smallest.data());
    // The larger sprites stand nearer: drawn first, they hide what lies behind them before the
    // smallest ones' pixels are shaded.
    if (largerShown > 0 && begin(programFor(call, SpritePass::Larger), call))
        drawSpriteIndices(call, 0, largerShown);
    if (smallestShown > 0 && begin(programFor(call, SpritePass::Smallest), call))
        drawSpriteIndices(call, larger.size(), smallestShown);
}

void SceneRenderer::drawSpriteIndices(const DrawCall &call, std::size_t first, std::size_t count) {
    const GpuCache::GpuMesh &gm = GpuCache::gpu(*call.mesh);
    Program &p = *current_;
    const Matrix4 &w = call.item->world;
    p.set(p.parent, w.toQt());
    // Sent on every call, not cached, unlike the parent matrix.
    p.gl.setUniformValue(p.parentScale, float(w.largestScale()));
    p.set(p.instanceColors, gm.instanceColors);
    glDrawElements(GL_POINTS, GLsizei(count), GL_UNSIGNED_INT,
                   reinterpret_cast<void *>(first * sizeof(std::uint32_t)));
}

void SceneRenderer::drawLines(const DrawPlan &plan, const DrawBatch &batch) {
    // Every call's line positions are moved to world space on the CPU and merged into one buffer,
    // so a whole batch is one draw. Each call's indices are offset by the positions before it: a
    // first call with 4 positions gives the second a base of 4.
    std::vector<float> &positions = linePositions_;
    std::vector<std::uint32_t> &indices = lineIndices_;
    positions.clear();
    indices.clear();
    for (size_t k : batch.calls) {
        const DrawCall &c = plan.calls[k];
        const GpuCache::GpuMesh &gm = GpuCache::gpu(*c.mesh);
        const MeshFacts::Element &e = gm.elements[size_t(c.element)];
        const auto base = std::uint32_t(positions.size() / 3);
        for (const Vec3f &v : gm.linePositions) {
            const Vec3 w = c.item->world.transformPoint({v.x, v.y, v.z});
            positions.insert(positions.end(), {float(w.x), float(w.y), float(w.z)});
        }
        for (size_t i = e.first; i < e.first + size_t(e.count); ++i)
            indices.push_back(base + gm.lineIndices[i]);
    }
    Program &p = *current_;
    // Positions are already in world space, so the parent and model are identities.
    p.set(p.parent, QMatrix4x4());
    p.set(p.instanceColors, false);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    // lineVao_ is shared by all line batches. The attribute pointer is set again on each call
    // after its buffer is refilled.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lineBuffers_[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STREAM_DRAW);
    zeroTexcoords();
    identityModel();
    glDrawElements(GL_LINES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
    batchedLines_ += int(batch.calls.size());
    ++drawCalls_;
}

void SceneRenderer::setLights(Program &program) {
    QOpenGLShaderProgram &gl = program.gl;
    const ShaderLights &s = selected_;
    const int count = s.kinds.count;
    // Recorded so that use() sends lights again only when selectedLights_ differs.
    program.lights = selectedLights_;
    gl.setUniformValue(program.ambient, s.ambient);
    // Ambient is always sent; the arrays only when there is at least one light.
    if (count) {
        gl.setUniformValueArray(program.lightColor, s.colours.data(), count);
        gl.setUniformValueArray(program.lightPosition, s.positions.data(), count);
        gl.setUniformValueArray(program.lightDirection, s.directions.data(), count);
        gl.setUniformValueArray(program.lightCone, s.cones.data(), count);
    }
}

namespace {

// What one call's pixels can show of the lights (ShaderLights::reaching).
ShaderLights::Surface surfaceOf(const DrawCall &c) {
    ShaderLights::Surface s;
    s.box = c.item->worldBox;
    s.bothSides = c.material->doubleSided;
    s.highlight = c.shading == Shading::Blinn || c.shading == Shading::Phong;
    const MaterialProperty &diffuse = c.material->diffuse;
    const QColor *colour = diffuse.color(); // a texture's channels reach 1 at most
    // The brightest channel scaled by the intensity's size. A texture counts as 1, as its channels
    // reach 1 at most.
    s.brightest = std::abs(diffuse.intensity) *
                  (colour ? std::max({colour->redF(), colour->greenF(), colour->blueF()}) : 1.0);
    if (const auto &n = GpuCache::gpu(*c.mesh).oneNormal) {
        // As the vertex shader turns normals: by the model matrix over each axis's squared scale.
        const Matrix4 &w = c.item->world;
        // The squared length of row r, kept above zero so a zero scale does not divide by zero.
        auto squared = [&](int r) {
            return std::max(w.m[r][0] * w.m[r][0] + w.m[r][1] * w.m[r][1] + w.m[r][2] * w.m[r][2],
                            1e-12);
        };
        // Example: a world that doubles x turns the normal (1, 1, 0) into (0.25, 1, 0) before the
        // transform, and (0.5, 1, 0) after it.
        const Vec3 turned =
            w.transformDirection({n->x / squared(0), n->y / squared(1), n->z / squared(2)});
        if (turned.length() > 0)
            s.normal = turned.normalized();
    }
    return s;
}

} // namespace

void SceneRenderer::selectLights(const DrawPlan &plan, const DrawBatch &batch) {
    const DrawCall &first = plan.calls[batch.calls.front()];
    const GpuCache::GpuMesh &gm = GpuCache::gpu(*first.mesh);
    // All lights by default: for unlit shading, lines, instanced geometries, sprites, and meshes
    // with no single normal while no spot light is present.
    std::uint32_t lights = lights_.all();
    // Instanced geometries and sprites stand wherever their instances do.
    if (first.shading != Shading::Constant && batch.kind != DrawBatch::Kind::Lines &&
        gm.instances == 0 && !gm.sprites && (gm.oneNormal || lights_.kinds.has(LightKinds::Spot))) {
        lights = 0;
        for (std::size_t k : batch.calls)
            if ((lights |= lights_.reaching(surfaceOf(plan.calls[k]))) == lights_.all())
                break;
        // Counts the lights this batch leaves out, for the draw statistics.
        lightsLeftOut_ += lights_.kinds.count - std::popcount(lights);
    }
    // An unchanged selection keeps the selected lights as they are, and programs keep theirs.
    if (lights == selectedLights_)
        return;
    selected_ = lights_.only(lights);
    selectedLights_ = lights;
}

void SceneRenderer::render(const FrameState &frame, const QColor &background) {
    // Without planning ahead the planned frame holds no meshes or materials of its own, and drawn_
    // stays empty after the frame.
    drawFrame(frame, background, PlannedFrame{planFrame(frame), {}, {}, budgeted_}, false);
}

PlannedFrame SceneRenderer::plan(const FrameState &frame) {
    PlannedFrame planned{planFrame(frame), {}, {}, budgeted_};
    // Each mesh and material once, however many calls draw with it.
    std::unordered_map<const MeshFacts *, bool> meshes;
    // Each call is pointed at a copy of its material owned by the planned frame, made once per
    // distinct material. Calls that shared a material share its copy.
    std::unordered_map<const Material *, const Material *> materials;
    for (DrawCall &c : planned.plan.calls) {
        // Holding each mesh keeps its GPU data alive while the planned frame is kept.
        if (meshes.try_emplace(c.mesh, true).second)
            planned.meshes.push_back(GpuCache::hold(*c.mesh));
        const auto [at, added] = materials.try_emplace(c.material, nullptr);
        if (added)
            at->second =
                planned.materials.emplace_back(std::make_unique<Material>(*c.material)).get();
        c.material = at->second;
    }
    return planned;
}

void SceneRenderer::render(const FrameState &frame, const QColor &background,
                           PlannedFrame planned) {
    // The planned frame is kept in drawn_ until the next frame starts.
    drawFrame(frame, background, std::move(planned), true);
}

void SceneRenderer::drawFrame(const FrameState &frame, const QColor &background,
                              PlannedFrame planned, bool planAhead) {
    drawCalls_ = 0;
    instancedNodes_ = 0;
    instances_ = 0;
    batchedLines_ = 0;
    triangles_ = 0;
    transparentCalls_ = 0;
    lightsLeftOut_ = 0;
    ++renders_;
    revealsPending_ = 0;
    // Reveal records are keyed by mesh address. They are dropped once a mesh goes undrawn for more
    // than kRevealForgetFrames renders, so a mesh that returns later is revealed again.
    std::erase_if(reveals_, [this](const auto &entry) {
        return renders_ - entry.second.lastRender > kRevealForgetFrames;
    });
    revealing_ = planned.revealing;
    // The previous planned frame is released before retired meshes and textures are dropped.
    drawn_.reset();
    dropRetired();
    prepareDrawing(frame, background);
    for (const DrawBatch &batch : planned.plan.batches) {
        submit(planned.plan, batch);
        // An optional hook run after each batch.
        if (betweenBatches_)
            betweenBatches_();
    }
    finishDrawing();
    if (planAhead)
        drawn_ = std::move(planned);
    if (frame.filterGroups.empty())
        return;
    if (!filterPass_)
        filterPass_ = std::make_unique<NodeFilterPass>();
    // Filter groups are drawn after the frame's state is restored. Each part is drawn by drawPass
    // on a transparent background, into the pass's own framebuffer.
    filterPass_->run(frame, animationClock(), topDown_,
                     [this](const FrameState &part) { drawPass(part, Qt::transparent); });
}

bool SceneRenderer::setRowsTopDown(bool topDown) {
    // Top-down rows need clip control; the return value says whether they are in use.
    topDown_ = topDown && clipControl_;
    return topDown_;
}

void SceneRenderer::startFrame(QSize viewport, const QColor &background) {
    current_ = nullptr;
    // Top row first: window y runs down the picture. Clip control keeps which side of a triangle
    // faces the viewer; sprites' own coordinates (gl_PointCoord) keep their top at the top.
    if (clipControl_)
        clipControl_(topDown_ ? kUpperLeft : kLowerLeft, kNegativeOneToOne);
    if (pointParameteri_)
        pointParameteri_(kPointSpriteCoordOrigin, GLint(topDown_ ? kLowerLeft : kUpperLeft));
    glViewport(0, 0, viewport.width(), viewport.height());
    const QColor bg = background.toRgb();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // After the explicit settings above, the mirrors and the constant attributes start over, so
    // the first material and draw set what they need.
    gl_ = {};
    constants_ = {};
    glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), float(bg.alphaF()));
    glClearDepthf(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Lets the sprite shaders set each point's size.
    glEnable(kProgramPointSize);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void SceneRenderer::setFrameUniforms(Program &p, const FrameState &frame) {
    // Marks the program as set up for this frame, and makes it forget its cached material
    // uniforms, which other code may have changed.
    p.frame = frameSerial_;
    const Vec3 eye = frame.camera.position();
    p.forget();
    p.gl.setUniformValue(p.viewProjection, frame.camera.projection * frame.camera.view);
    p.gl.setUniformValue(p.eye, QVector3D(float(eye.x), float(eye.y), float(eye.z)));
    setLights(p);
    if (!p.sprites)
        return;
    p.gl.setUniformValue(p.pixelsPerUnit, spritePixelsPerUnit(frame));
    p.gl.setUniformValue(p.minimumPixels, float(kMinimumSpritePixels));
    p.gl.setUniformValue(p.viewport,
                         QVector2D(float(frame.viewport.width()), float(frame.viewport.height())));
    p.gl.setUniformValue(p.rowsDown, topDown_ ? 1.0f : 0.0f);
    // The camera's axes without its scale: columns of the rotation part of its world.
    const Vec3 x = frame.camera.world.transformDirection({1, 0, 0}).normalized();
    const Vec3 y = frame.camera.world.transformDirection({0, 1, 0}).normalized();
    const Vec3 z = frame.camera.world.transformDirection({0, 0, 1}).normalized();
    const float axes[9] = {float(x.x), float(x.y), float(x.z), float(y.x), float(y.y),
                           float(y.z), float(z.x), float(z.y), float(z.z)};
    p.gl.setUniformValue(p.viewToWorld, QMatrix3x3(axes).transposed());
}

void SceneRenderer::countFigures(const DrawPlan &plan, const DrawBatch &batch) {
    // Transparency is counted once per batch, from its first call.
    transparentCalls_ += plan.calls[batch.calls.front()].transparent;
    for (size_t k : batch.calls) {
        const DrawCall &c = plan.calls[k];
        const MeshFacts::Element &e = c.mesh->elements[size_t(c.element)];
        if (e.type == PrimitiveType::Triangles)
            triangles_ += long(e.count / 3) * std::max(c.mesh->instances, 1);
    }
}

bool SceneRenderer::begin(Program &program, const DrawCall &call) {
    if (!program.valid)
        return false; // said when it failed to build
    use(program);
    setBlending(call.transparent);
    setMaterial(*call.material, call.opacity,
                call.texture ? &GpuCache::gpu(*call.texture) : nullptr);
    return true;
}

void SceneRenderer::submit(const DrawPlan &plan, const DrawBatch &batch) {
    const DrawCall &c = plan.calls[batch.calls.front()];
    selectLights(plan, batch);
    // Sprites pick and bind their programs per pass inside drawSprites. Their statistics are
    // counted here whether or not any point is drawn.
    if (GpuCache::gpu(*c.mesh).sprites) {
        drawSprites(c);
        countFigures(plan, batch);
        instances_ += GpuCache::gpu(*c.mesh).instances;
        ++drawCalls_;
        return;
    }
    if (!begin(programFor(c), c))
        return;
    countFigures(plan, batch);
    switch (batch.kind) {
    case DrawBatch::Kind::Lines:
        drawLines(plan, batch);
        return;
    case DrawBatch::Kind::Instanced: {
        std::vector<float> &instances = instanceScratch_;
        instances.clear();
        // 16 floats per node, filled row by row as draw() reads them.
        instances.reserve(batch.calls.size() * 16);
        for (size_t k : batch.calls) {
            const Matrix4 &w = plan.calls[k].item->world;
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    instances.push_back(float(w.m[r][col]));
        }
        instancedNodes_ += int(batch.calls.size());
        draw(c, &instances);
        return;
    }
    case DrawBatch::Kind::Single:
        draw(c, nullptr);
        return;
    }
}

DrawPlan SceneRenderer::makePlan(const FrameState &frame) {
    return DrawPlan::make(frame, *cache_);
}

DrawPlan SceneRenderer::planFrame(const FrameState &frame) {
    // Once a frame, not once per pass (see GpuCache::startFrame).
    cache_->startFrame();
    return makePlan(frame);
}

void SceneRenderer::prepareDrawing(const FrameState &frame, const QColor &background) {
    // After planning, whose uploads bind buffers and arrays of their own: the state set here
    // stays as set.
    startFrame(frame.viewport, background);
    frame_ = &frame;
    lights_ = ShaderLights::of(frame);
    selected_ = lights_;
    // Each frame starts with every light selected, as programs get all of them when their frame
    // uniforms are sent.
    selectedLights_ = lights_.all();
    ++frameSerial_;
}

void SceneRenderer::finishDrawing() {
    setBlending(false);
    // Masks and bindings are left as other GL code expects them.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    if (current_)
        current_->gl.release();
    current_ = nullptr;
    frame_ = nullptr;
}

void SceneRenderer::drawPass(const FrameState &part, const QColor &background) {
    // Unlike drawFrame, this does not advance renders_ or drop retired objects, so a filter pass
    // shows the same reveal shares as the frame it belongs to.
    const DrawPlan plan = makePlan(part);
    prepareDrawing(part, background);
    for (const DrawBatch &batch : plan.batches)
        submit(plan, batch);
    finishDrawing();
}

} // namespace vv::sg
