#include "platform/render/DrawPlan.h"

#include "platform/memory/Prefetch.h"

#include <QHash>
#include <QImage>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

namespace vv::sg {

namespace {

MeshFacts layout(const Mesh &m, std::vector<std::uint32_t> *out) {
    MeshFacts f;
    const std::size_t n = m.positions.size();
    f.normals = m.normals.size() == n && n > 0;
    f.texcoords = m.texcoords.size() == n && n > 0;
    std::vector<std::uint32_t> own;
    std::vector<std::uint32_t> &indices = out ? *out : own;
    indices.clear();
    bool linesAlone = true;
    for (const MeshElement &e : m.elements) {
        MeshFacts::Element element{e.type, 0, indices.size()};
        if (e.type != PrimitiveType::Polygon) // kept for counting, never drawn
            for (std::uint32_t i : e.indices)
                if (i < n)
                    indices.push_back(i);
        element.count = int(indices.size() - element.first);
        linesAlone = linesAlone && (e.type == PrimitiveType::Lines || element.count == 0);
        f.elements.push_back(element);
    }
    f.smallLines =
        linesAlone && !indices.empty() && n <= kBatchedLineVertices && !f.normals && !f.texcoords;
    return f;
}

double diffuseAlpha(const Material &m) {
    if (const QColor *c = m.diffuse.color())
        return c->alphaF();
    return 1;
}

// The call for one element of a node; nothing when it draws nothing.
std::optional<DrawCall> callOf(const DrawNode &item, const MeshFacts &mesh, std::size_t element,
                               DrawSources &sources) {
    Geometry &geometry = *item.node->geometry();
    DrawCall c;
    c.item = &item;
    c.mesh = &mesh;
    c.element = int(element);
    c.material = geometry.materials.empty()
                     ? geometry.firstMaterial().get()
                     : geometry.materials[element % geometry.materials.size()].get();
    if (!c.material)
        return std::nullopt;
    const Material &m = *c.material;
    const bool occluder = m.colorBufferWriteMask == ColorMaskNone;
    // Writing neither colour nor depth, it could change no pixel: hit testing still finds it.
    if (occluder && !m.writesToDepthBuffer)
        return std::nullopt;
    // Drawn, it would show nothing and still fill depth: a clear picking box would cut a hole in
    // the label it stands in. Instance colours stand in for the diffuse colour, alpha included.
    const double coverage = (mesh.instanceColors ? 1 : diffuseAlpha(m)) * m.transparency;
    if (coverage * item.opacity <= 0 && !occluder)
        return std::nullopt;
    c.texture = mesh.sprites ? nullptr : sources.textureFor(m.diffuse);
    c.order = item.node->renderingOrder();
    c.opacity = item.opacity;
    const double alpha = diffuseAlpha(m) * m.transparency * item.opacity;
    c.transparent = alpha < kOpaqueAlpha || (c.texture && c.texture->alpha);
    if (mesh.instanceColors && !c.transparent) {
        const Instanced *in = geometry.as<Instanced>();
        c.transparent =
            in && std::any_of(in->colors.begin(), in->colors.end(),
                              [](const QColor &q) { return q.alphaF() < kOpaqueAlpha; });
    }
    if (occluder)
        c.transparent = false; // it only fills depth
    c.shading = shadingOf(m, mesh);
    return c;
}

std::vector<DrawCall> callsOf(const FrameState &frame, DrawSources &sources) {
    const Vec3 eye = frame.camera.position();
    const Vec3 forward = frame.camera.forward();
    std::vector<DrawCall> calls;
    calls.reserve(frame.nodes.size());
    const std::vector<DrawNode> &nodes = frame.nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        // The nodes and their geometries lie all over the heap: each is fetched a few nodes
        // ahead of its turn, the node first, then (once the node is in) its geometry.
        constexpr std::size_t ahead = 8;
        if (n + 2 * ahead < nodes.size())
            prefetch(nodes[n + 2 * ahead].node->geometry()); // the node's pointer to it
        if (n + ahead < nodes.size())
            if (const Geometry *g = nodes[n + ahead].node->geometry().get())
                prefetch(*g);
        const DrawNode &item = nodes[n];
        if (item.filterGroup >= 0)
            continue; // drawn through its filters afterwards
        const MeshFacts *mesh = sources.meshFor(item, frame.meshErrorPixels);
        if (!mesh)
            continue;
        const Vec3 centre =
            item.worldBox.empty ? item.world.translationPart() : item.worldBox.center();
        const double depth = (centre - eye).dot(forward);
        for (std::size_t i = 0; i < mesh->elements.size(); ++i) {
            if (mesh->elements[i].count == 0)
                continue;
            if (std::optional<DrawCall> c = callOf(item, *mesh, i, sources)) {
                c->depth = depth;
                calls.push_back(*c);
            }
        }
    }
    return calls;
}

bool sameContents(const Contents &a, const Contents &b) {
    if (a.index() != b.index())
        return false;
    // Images count as one when they are one image (as the GPU cache keys their textures).
    if (const auto *image = std::get_if<QImage>(&a))
        return image->cacheKey() == std::get<QImage>(b).cacheKey();
    return a == b;
}

std::size_t contentsHash(const Contents &c) {
    std::size_t h = c.index();
    if (const auto *colour = std::get_if<QColor>(&c))
        h = h * 31 + std::hash<quint64>()(colour->rgba64());
    else if (const auto *image = std::get_if<QImage>(&c))
        h = h * 31 + std::hash<qint64>()(image->cacheKey());
    else if (const auto *path = std::get_if<QString>(&c))
        h = h * 31 + qHash(*path);
    else if (const auto *url = std::get_if<QUrl>(&c))
        h = h * 31 + qHash(*url);
    return h;
}

bool sameProperty(const MaterialProperty &a, const MaterialProperty &b) {
    return a.intensity == b.intensity && a.wrapS == b.wrapS && a.wrapT == b.wrapT &&
           sameContents(a.contents, b.contents);
}

// Materials that draw alike: equal in every value the renderer reads (the name and the
// reflective channel, never drawn, left out). Items each make their own material, most of them
// equal to the others of their kind.
bool sameLook(const Material &a, const Material &b) {
    return &a == &b ||
           (a.shininess == b.shininess && a.transparency == b.transparency &&
            a.doubleSided == b.doubleSided && a.lightingModel == b.lightingModel &&
            a.colorBufferWriteMask == b.colorBufferWriteMask &&
            a.writesToDepthBuffer == b.writesToDepthBuffer &&
            a.readsFromDepthBuffer == b.readsFromDepthBuffer &&
            sameProperty(a.diffuse, b.diffuse) && sameProperty(a.emission, b.emission) &&
            sameProperty(a.specular, b.specular));
}

std::size_t lookHash(const Material &m) {
    std::size_t h = contentsHash(m.diffuse.contents);
    h = h * 31 + contentsHash(m.emission.contents);
    h = h * 31 + std::hash<double>()(m.transparency);
    return h * 31 + std::size_t(m.lightingModel);
}

// Calls that may draw together: for instancing, of one mesh element, look and opacity; for line
// batches, of one look and opacity (mesh and element left out). Within one rendering order
// either way.
struct BatchKey {
    int order;
    const MeshFacts *mesh;
    int element;
    const Material *material;
    std::size_t look; // lookHash of the material
    double opacity;
    bool operator==(const BatchKey &k) const {
        return order == k.order && mesh == k.mesh && element == k.element && opacity == k.opacity &&
               look == k.look && sameLook(*material, *k.material);
    }
};

struct BatchKeyHash {
    std::size_t operator()(const BatchKey &k) const {
        return std::hash<const void *>()(k.mesh) ^ (k.look << 1) ^
               std::hash<int>()(k.element * 31 + k.order) ^ std::hash<double>()(k.opacity);
    }
};

// Groups of calls that may draw together, and where each key's group is.
struct Groups {
    std::unordered_map<BatchKey, std::size_t, BatchKeyHash> index;
    std::vector<std::vector<std::size_t>> members;

    // Adds call `i` to the group of `key`; gives the group's number.
    std::size_t add(const BatchKey &key, std::size_t i) {
        const auto [at, added] = index.try_emplace(key, members.size());
        if (added)
            members.emplace_back();
        members[at->second].push_back(i);
        return at->second;
    }
};

BatchKey instancingKey(const DrawCall &c, std::size_t look) {
    return {c.order, c.mesh, c.element, c.material, look, c.opacity};
}
BatchKey lineKey(const DrawCall &c, std::size_t look) {
    return {c.order, nullptr, 0, c.material, look, c.opacity};
}
bool instanceable(const DrawCall &c) {
    return !c.transparent && c.mesh->instances == 0;
}
bool batchableLines(const DrawCall &c) {
    return !c.transparent && c.mesh->smallLines && !c.texture;
}

std::vector<DrawBatch> batchesOf(const std::vector<DrawCall> &calls) {
    // Each call's group is found once: a key's look compares materials value by value.
    constexpr std::size_t none = std::size_t(-1);
    Groups instancing, lines;
    std::vector<std::size_t> instancingGroup(calls.size(), none), lineGroup(calls.size(), none);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::size_t look = lookHash(*calls[i].material);
        if (instanceable(calls[i]))
            instancingGroup[i] = instancing.add(instancingKey(calls[i], look), i);
        if (batchableLines(calls[i]))
            lineGroup[i] = lines.add(lineKey(calls[i], look), i);
    }
    std::vector<DrawBatch> batches;
    std::vector<bool> done(calls.size(), false);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (done[i])
            continue;
        DrawBatch batch{DrawBatch::Kind::Single, {i}};
        if (lineGroup[i] != none)
            if (const auto &group = lines.members[lineGroup[i]]; group.size() >= kBatchedLineNodes)
                batch = {DrawBatch::Kind::Lines, group};
        if (batch.kind == DrawBatch::Kind::Single && instancingGroup[i] != none)
            if (const auto &group = instancing.members[instancingGroup[i]];
                group.size() >= kInstancedNodes)
                batch = {DrawBatch::Kind::Instanced, group};
        for (std::size_t k : batch.calls)
            done[k] = true;
        batches.push_back(std::move(batch));
    }
    return batches;
}

} // namespace

Shading shadingOf(const Material &material, const MeshFacts &mesh) {
    // Sprites make their normals from the sphere they stand for.
    if (material.lightingModel == LightingModel::Constant || (!mesh.normals && !mesh.sprites))
        return Shading::Constant;
    const QColor *specular = material.specular.color();
    const bool highlight =
        specular && material.specular.intensity != 0 &&
        (specular->redF() > 0 || specular->greenF() > 0 || specular->blueF() > 0);
    if (material.lightingModel == LightingModel::Lambert || !highlight)
        return Shading::Lambert;
    return material.lightingModel == LightingModel::Phong ? Shading::Phong : Shading::Blinn;
}

MeshFacts MeshFacts::of(const Geometry &geometry, std::vector<std::uint32_t> *indices) {
    const Instanced *in = geometry.as<Instanced>();
    if (!in)
        return layout(geometry.mesh(), indices);
    static const Mesh none;
    const Mesh &prototype = in->prototype ? in->prototype->mesh() : none;
    if (indices)
        indices->clear();
    if (in->transforms.empty() || in->prototypeBox().empty ||
        (in->style == InstanceStyle::Mesh && prototype.positions.empty()))
        return {}; // nothing to show
    MeshFacts f;
    if (in->style == InstanceStyle::Mesh) {
        f = layout(prototype, indices);
        f.smallLines = false; // a line batch would draw one copy, not every instance
    }
    f.sprites = in->style == InstanceStyle::Sprite;
    f.instanceColors = in->colors.size() == in->transforms.size();
    f.instances = int(in->transforms.size());
    if (f.sprites)
        f.elements = {Element{PrimitiveType::Points, f.instances, 0}};
    return f;
}

DrawPlan DrawPlan::make(const FrameState &frame, DrawSources &sources) {
    DrawPlan plan;
    std::vector<DrawCall> calls = callsOf(frame, sources);
    // Sorted by small keys (transparent calls by their depth negated: back to front), then put
    // once into their places: the calls themselves are large.
    struct SortKey {
        int order;
        bool transparent;
        double depth;
        std::uint32_t index; // into the frame's order, which equal keys keep
    };
    std::vector<SortKey> keys;
    keys.reserve(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
        keys.push_back({calls[i].order, calls[i].transparent,
                        calls[i].transparent ? -calls[i].depth : calls[i].depth, std::uint32_t(i)});
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) {
        if (a.order != b.order)
            return a.order < b.order;
        if (a.transparent != b.transparent)
            return !a.transparent;
        return a.depth < b.depth;
    });
    plan.calls.reserve(calls.size());
    for (const SortKey &k : keys)
        plan.calls.push_back(calls[k.index]);
    plan.batches = batchesOf(plan.calls);
    return plan;
}

} // namespace vv::sg
