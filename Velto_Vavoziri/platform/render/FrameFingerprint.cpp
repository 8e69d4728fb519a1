/*
 * Fingerprints a frame by running its view, drawn nodes, their geometries and materials, and its
 * lights through one FNV-1a hash of 64-bit words. viewFingerprint hashes the viewport, the
 * background, the camera's matrices and the mesh error setting. frameFingerprint takes that result
 * as its first word, then adds every node and light in list order, so reordering a list also
 * changes the result. Each list's length is hashed before its items. A frame with filter groups
 * gets no fingerprint at all.
 */
#include "platform/render/FrameFingerprint.h"

#include "platform/sg/Geometry.h"

#include <QHashFunctions>

#include <cstring>
#include <type_traits>

namespace vv::sg {

namespace {

// FNV-1a over 64-bit words: fast, and any changed word changes the result.
class Hasher {
public:
    void word(std::uint64_t v) { h_ = (h_ ^ v) * 0x100000001b3ull; }
    template <class T> void value(const T &v) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Floats are widened to double and hashed by their bits, so 1.0f and 1.0 give the same
        // word while 0.0 and -0.0 give different ones.
        if constexpr (std::is_floating_point_v<T>) {
            const double d = double(v);
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            word(bits);
        } else {
            // Integers, bools and enums are converted to 64 bits; a negative int wraps modulo
            // 2^64, so -1 hashes as all ones.
            word(std::uint64_t(v));
        }
    }
    void pointer(const void *p) { word(std::uint64_t(reinterpret_cast<std::uintptr_t>(p))); }
    void matrix(const Matrix4 &m) {
        for (const auto &row : m.m)
            for (double v : row)
                value(v);
    }
    void vec(const Vec3 &v) {
        value(v.x);
        value(v.y);
        value(v.z);
    }
    // rgba64 packs all four 16-bit channels, alpha included, into one word.
    void colour(const QColor &c) { word(c.rgba64()); }
    std::uint64_t result() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

void contents(Hasher &h, const Contents &c) {
    // The alternative's index goes first, so a colour and a path whose hashed words happen to
    // match still differ; an alternative not listed below adds only its index.
    h.value(c.index());
    if (const QColor *colour = std::get_if<QColor>(&c))
        h.colour(*colour);
    else if (const QImage *image = std::get_if<QImage>(&c))
        h.value(image->cacheKey());
    else if (const QString *path = std::get_if<QString>(&c))
        h.value(qHash(*path));
    else if (const QUrl *url = std::get_if<QUrl>(&c))
        h.value(qHash(*url));
}

void property(Hasher &h, const MaterialProperty &p) {
    contents(h, p.contents);
    h.value(p.intensity);
    h.value(int(p.wrapS));
    h.value(int(p.wrapT));
}

void material(Hasher &h, const Material *m) {
    // The pointer is hashed before the null test, so an empty material slot still adds a word and
    // shifts everything after it.
    h.pointer(m);
    if (!m)
        return;
    property(h, m->diffuse);
    property(h, m->emission);
    property(h, m->specular);
    h.value(m->shininess);
    h.value(m->transparency);
    h.value(m->doubleSided);
    h.value(int(m->lightingModel));
    h.value(m->colorBufferWriteMask);
    h.value(m->writesToDepthBuffer);
    h.value(m->readsFromDepthBuffer);
}

void geometry(Hasher &h, const Geometry *g) {
    h.pointer(g);
    if (!g)
        return;
    // The geometry's contents count only through its revision number and its materials' fields,
    // never through its vertex data.
    h.value(g->contentRevision());
    // The count keeps materials that move between the geometry's own list and its prototype's list
    // from hashing alike.
    h.value(g->materials.size());
    for (const auto &m : g->materials)
        material(h, m.get());
    // An instanced geometry draws with its prototype's materials when it has none.
    if (const Instanced *in = g->as<Instanced>(); in && in->prototype)
        for (const auto &m : in->prototype->materials)
            material(h, m.get());
}

} // namespace

std::uint64_t viewFingerprint(const FrameState &frame, const QColor &background) {
    Hasher h;
    h.value(frame.viewport.width());
    h.value(frame.viewport.height());
    h.colour(background);
    h.matrix(frame.camera.world);
    // The float matrices are hashed element by element, each one widened as value does.
    for (const QMatrix4x4 *m : {&frame.camera.view, &frame.camera.projection})
        for (int i = 0; i < 16; ++i)
            h.value(m->constData()[i]);
    h.value(frame.meshErrorPixels);
    return h.result();
}

std::optional<std::uint64_t> frameFingerprint(const FrameState &frame, const QColor &background) {
    // Filters change the picture on their own clock, so a frame that has any is always drawn.
    if (!frame.filterGroups.empty())
        return std::nullopt;
    Hasher h;
    h.word(viewFingerprint(frame, background));
    h.value(frame.nodes.size());
    for (const DrawNode &n : frame.nodes) {
        h.pointer(n.node.get());
        h.matrix(n.world);
        h.value(n.opacity);
        h.value(n.filterGroup);
        // The rendering order and geometry are read from the live node, not from the DrawNode
        // captured by the walk.
        h.value(n.node->renderingOrder());
        geometry(h, n.node->geometry().get());
    }
    h.value(frame.lights.size());
    for (const FrameLight &l : frame.lights) {
        h.value(int(l.light.type));
        h.value(l.light.intensity);
        h.value(l.light.temperature);
        h.colour(l.light.color);
        h.value(l.light.spotInnerAngle);
        h.value(l.light.spotOuterAngle);
        h.vec(l.position);
        h.vec(l.direction);
    }
    return h.result();
}

} // namespace vv::sg
