#include "platform/render/GpuCache.h"

#include "platform/render/GeometryContent.h"
#include "platform/render/MeshDetail.h"
#include "platform/render/SpriteOrder.h"

#include "platform/log/Say.h"

#include <QImage>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vv::sg {

namespace {

// Whether `recorded` is (or was) `geometry` itself, not a geometry since made at its address.
// Compared by owner, without taking a reference: this runs for every call of every frame.
bool sameGeometry(const std::weak_ptr<Geometry> &recorded,
                  const std::shared_ptr<Geometry> &geometry) {
    return !recorded.owner_before(geometry) && !geometry.owner_before(recorded);
}

} // namespace

GpuCache::GpuCache() {
    initializeOpenGLFunctions();
}

GpuCache::~GpuCache() {
    // The copies release their buffers as the last holder lets go, with the context current.
    uses_.clear();
    shared_.clear();
    coarser_.clear();
    textures_.clear();
}

void GpuCache::release(GpuMesh &m) {
    glDeleteBuffers(5, m.buffers);
    std::fill(std::begin(m.buffers), std::end(m.buffers), 0u);
    const std::lock_guard lock(retiredLock_);
    retired_.meshes.push_back(m.id);
}

GpuCache::Retired GpuCache::takeRetired() {
    const std::lock_guard lock(retiredLock_);
    return std::exchange(retired_, {});
}

const MeshFacts *GpuCache::meshFor(const DrawNode &item, double errorPixels) {
    return mesh(drawnGeometry(item, errorPixels));
}

void GpuCache::startFrame() {
    // Before the frame's clock starts: the look is not the uploads' time.
    sweptThisFrame_ = false;
    if (++framesSinceSweep_ >= kSweepFrames)
        sweep();
    budget_.startFrame();
    frameClock_.start();
}

bool GpuCache::mayUpload() {
    return budget_.allows(frameClock_.isValid() ? double(frameClock_.nsecsElapsed()) / 1e6 : 0);
}

GpuCache::GpuMesh *GpuCache::mesh(const std::shared_ptr<Geometry> &geometry) {
    const std::uint64_t revision = geometry->contentRevision();
    auto it = uses_.find(geometry.get());
    GpuMesh *former = nullptr;
    if (it != uses_.end()) {
        // The same address may belong to a newer geometry than the one recorded.
        const bool same = sameGeometry(it->second.geometry, geometry);
        if (same && it->second.revision == revision)
            return it->second.mesh.get();
        if (same)
            former = it->second.mesh.get();
    }
    std::string key = geometryContentKey(*geometry);
    MeshPtr copy;
    if (auto found = key.empty() ? shared_.end() : shared_.find(key); found != shared_.end()) {
        copy = found->second; // already on the GPU: no upload
    } else {
        // A changed geometry shows as it was until its new mesh fits a frame's budget.
        if (!mayUpload())
            return former;
        sweepBeforeUpload();
        copy = makeMesh(*geometry);
        if (!key.empty()) {
            copy->content = std::move(key);
            shared_.emplace(copy->content, copy);
        }
    }
    Use &use = uses_[geometry.get()];
    MeshPtr before = std::exchange(use.mesh, std::move(copy));
    use.geometry = geometry;
    use.revision = revision;
    letGo(std::move(before));
    return use.mesh.get();
}

void GpuCache::letGo(MeshPtr mesh) {
    // Held here and by the shared copies alone.
    if (mesh && !mesh->content.empty() && mesh.use_count() == 2)
        shared_.erase(mesh->content);
}

GpuCache::MeshPtr GpuCache::makeMesh(const Geometry &geometry) {
    ++liveMeshes_;
    MeshPtr g(new GpuMesh, [this](GpuMesh *m) {
        release(*m);
        --liveMeshes_;
        delete m;
    });
    g->id = ++lastId_;
    std::vector<std::uint32_t> indices;
    static_cast<MeshFacts &>(*g) = MeshFacts::of(geometry, &indices);
    // Filling a buffer has the driver look through the drawer's work: in a turn.
    const DrawingTurns::Turn turn(turns_, true);
    glGenBuffers(5, g->buffers);
    std::size_t bytes = 0;
    if (const Instanced *in = geometry.as<Instanced>()) {
        if (in->style == InstanceStyle::Mesh && in->prototype)
            bytes += upload(*g, in->prototype->mesh(), indices);
        if (g->instances > 0)
            bytes += uploadInstances(*g, *in);
    } else {
        bytes += upload(*g, geometry.mesh(), indices);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    budget_.spent(bytes);
    return g;
}

namespace {

// The unit direction all of `normals` share (within a millionth), if they do.
std::optional<Vec3f> sharedDirection(const std::vector<Vec3f> &normals) {
    auto unit = [](const Vec3f &v) { return toVec3(v).normalized(); };
    const Vec3 first = unit(normals.front());
    if (first.length() == 0)
        return std::nullopt;
    for (const Vec3f &v : normals)
        if ((unit(v) - first).length() > 1e-6)
            return std::nullopt;
    return toVec3f(first);
}

} // namespace

std::size_t GpuCache::upload(GpuMesh &g, const Mesh &m, const std::vector<std::uint32_t> &indices) {
    const size_t n = m.positions.size();
    std::size_t uploaded = indices.size() * sizeof(std::uint32_t);
    // Every buffer is filled through the array target: the indices' target belongs to the
    // vertex array bound, and vertex arrays are the drawing context's.
    auto fill = [&](int i, const void *data, size_t bytes) {
        uploaded += bytes;
        glBindBuffer(GL_ARRAY_BUFFER, g.buffers[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    };
    fill(0, m.positions.data(), n * sizeof(Vec3f));
    if (g.normals) {
        fill(1, m.normals.data(), n * sizeof(Vec3f));
        g.oneNormal = sharedDirection(m.normals);
    }
    if (g.texcoords)
        fill(2, m.texcoords.data(), n * sizeof(Vec2f));
    glBindBuffer(GL_ARRAY_BUFFER, g.buffers[3]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    if (g.smallLines) {
        g.linePositions = m.positions;
        g.lineIndices = indices;
    }
    return uploaded;
}

// Mesh instances: the 16 values of the transform, then the colour, read once per instance.
// Sprites: centre, radius and colour, read once per point.
std::size_t GpuCache::uploadInstances(GpuMesh &g, const Instanced &in) {
    const BoundingBox box = in.prototypeBox();
    const std::size_t count = in.transforms.size();
    const int stride = g.sprites ? 8 : 20;
    std::vector<std::uint32_t> order;
    if (g.sprites) {
        std::vector<Vec3> centres;
        centres.reserve(count);
        for (const Matrix4 &t : in.transforms)
            centres.push_back(t.transformPoint(box.center()));
        order = spriteOrder(centres);
        const double radius = in.spriteRadius();
        g.spritePoints.clear();
        g.spritePoints.reserve(count);
        for (const std::uint32_t i : order) {
            const Vec3 &c = centres[i];
            g.spritePoints.push_back({float(c.x), float(c.y), float(c.z),
                                      float(radius * in.transforms[i].largestScale())});
        }
    }
    const auto write = [&](float *out) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = g.sprites ? order[k] : k;
            if (g.sprites) {
                const SpritePoint &p = g.spritePoints[k];
                out = std::copy_n(&p.x, 4, out);
            } else {
                for (const auto &row : in.transforms[i].m)
                    for (const double v : row)
                        *out++ = float(v);
            }
            float colour[4] = {1, 1, 1, 1};
            if (g.instanceColors) {
                const QColor &c = in.colors[i];
                (c.spec() == QColor::Rgb ? c : c.toRgb())
                    .getRgbF(&colour[0], &colour[1], &colour[2], &colour[3]);
            }
            out = std::copy_n(colour, 4, out);
        }
    };
    const std::size_t bytes = count * std::size_t(stride) * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, g.buffers[4]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_STATIC_DRAW);
    // Written where the driver keeps the buffer: a copy made on the processor first (a large
    // cloud's is megabytes) would cost its fresh pages and one more pass over them.
    void *mapped = count > 0 ? glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes),
                                                GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)
                             : nullptr;
    if (mapped)
        write(static_cast<float *>(mapped));
    // A driver may refuse the mapping, or lose what was written through it.
    if (!mapped || !glUnmapBuffer(GL_ARRAY_BUFFER)) {
        std::vector<float> data(count * std::size_t(stride));
        write(data.data());
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data.data(), GL_STATIC_DRAW);
    }
    return bytes;
}

const std::shared_ptr<Geometry> &GpuCache::drawnGeometry(const DrawNode &item, double errorPixels) {
    const std::shared_ptr<Geometry> &geometry = item.node->geometry();
    if (!(item.pixelsPerUnit > 0) || !std::isfinite(item.pixelsPerUnit) || !(errorPixels > 0) ||
        !mayDrawCoarser(geometry->parameters()))
        return geometry;
    Coarser &copies = coarser_[geometry.get()];
    if (!sameGeometry(copies.source, geometry) || copies.revision != geometry->revision() ||
        copies.errorPixels != errorPixels)
        copies = Coarser{geometry, geometry->revision(), errorPixels, {}};
    // Worked out once per level: a geometry seen at one level frame after frame (or one whose
    // level has no coarser mesh, held as null) costs a lookup.
    auto [level, added] = copies.levels.try_emplace(detailLevel(item.pixelsPerUnit));
    if (added)
        if (std::optional<CoarserMesh> coarse =
                coarserMesh(geometry->parameters(), item.pixelsPerUnit, errorPixels))
            level->second = Geometry::make(std::move(coarse->parameters));
    return level->second ? level->second : geometry;
}

std::size_t GpuCache::TextureKeyHash::operator()(const TextureKey &k) const {
    return qHash(k.file) ^ std::hash<qint64>()(k.image) ^ std::size_t(k.wrapS * 7 + k.wrapT) << 1;
}

// Asked for every textured call of every frame: the key is made without formatting any text.
const TextureFacts *GpuCache::textureFor(const MaterialProperty &p) {
    TextureKey key{{}, 0, int(p.wrapS), int(p.wrapT)};
    const QImage *image = std::get_if<QImage>(&p.contents);
    if (image) {
        if (image->isNull())
            return nullptr;
        key.image = image->cacheKey();
    } else if (const auto *path = std::get_if<QString>(&p.contents)) {
        key.file = *path;
    } else if (const auto *url = std::get_if<QUrl>(&p.contents)) {
        if (!url->isLocalFile())
            return nullptr; // remote images are fetched by whoever sets them, never while drawing
        key.file = url->toLocalFile();
    } else {
        return nullptr;
    }
    if (auto it = textures_.find(key); it != textures_.end()) {
        it->second.unusedFrames = 0;
        return it->second.texture.get();
    }
    sweepBeforeUpload();
    QImage read = image ? *image : QImage();
    if (!image && !read.load(key.file))
        say(QStringLiteral("3D view: cannot read the image %1").arg(key.file));
    TextureSlot &slot = textures_[key];
    if (!read.isNull()) {
        slot.texture = std::make_unique<GpuTexture>();
        GpuTexture &t = *slot.texture;
        t.id = ++lastId_;
        t.alpha = read.hasAlphaChannel();
        t.wrapS = p.wrapS;
        t.wrapT = p.wrapT;
        t.picture = std::make_shared<const QImage>(read.convertToFormat(QImage::Format_RGBA8888));
    }
    return slot.texture.get();
}

void GpuCache::sweepBeforeUpload() {
    if (!sweptThisFrame_)
        sweep();
}

void GpuCache::sweep() {
    const int frames = std::exchange(framesSinceSweep_, 0);
    sweptThisFrame_ = true;
    // Coarser copies of geometries gone, then the uses of geometries gone (those coarser copies
    // among them), then the copies no geometry shows any more.
    std::erase_if(coarser_, [](const auto &entry) { return entry.second.source.expired(); });
    std::erase_if(uses_, [](const auto &entry) { return entry.second.geometry.expired(); });
    std::erase_if(shared_, [](const auto &entry) { return entry.second.use_count() == 1; });
    for (auto it = textures_.begin(); it != textures_.end();) {
        if ((it->second.unusedFrames += frames) <= kTextureUnusedFrames) {
            ++it;
            continue;
        }
        if (it->second.texture) {
            const std::lock_guard lock(retiredLock_);
            retired_.textures.push_back(it->second.texture->id);
        }
        it = textures_.erase(it);
    }
}

} // namespace vv::sg
