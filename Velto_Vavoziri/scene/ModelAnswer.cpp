#include "scene/ModelAnswer.h"

#include <bit>
#include <cstring>
#include <limits>

namespace vv {

static_assert(std::endian::native == std::endian::little,
              "the answer is written and read in the machine's own byte order, little-endian");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

namespace {

constexpr char kMagic[4] = {'V', 'V', 'M', 'A'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint8_t kModel = 0;
constexpr std::uint8_t kFailure = 1;
constexpr std::uint8_t kNormals = 1;
constexpr std::uint8_t kTexcoords = 2;

class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(char(v)); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void i32(std::int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void text(std::string_view s) {
        u32(std::uint32_t(s.size()));
        out_.append(s);
    }
    template <class T> void array(const std::vector<T> &v) { raw(v.data(), v.size() * sizeof(T)); }
    template <class T, size_t N> void array(const std::array<T, N> &v) {
        raw(v.data(), N * sizeof(T));
    }
    void raw(const void *p, size_t n) { out_.append(static_cast<const char *>(p), n); }
    void reserve(size_t n) { out_.reserve(n); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

void header(Writer &w, std::uint8_t kind) {
    w.raw(kMagic, 4);
    w.u32(kVersion);
    w.u8(kind);
}

size_t estimate(const ModelData &m) {
    size_t n = 64;
    for (const auto &t : m.textures)
        n += 16 + t.bytes.size();
    n += m.materials.size() * 96;
    for (const auto &mesh : m.meshes)
        n += 32 + mesh.name.size() +
             4 * (mesh.positions.size() + mesh.normals.size() + mesh.texcoords.size() +
                  mesh.indices.size());
    for (const auto &node : m.nodes)
        n += 80 + node.name.size() + 4 * node.meshes.size();
    return n;
}

// Reads the answer front to back; every read says how much it needs first.
class Reader {
public:
    Reader(std::string_view bytes, const ModelAnswerLimits &limits)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), limits_(limits) {}

    [[noreturn]] static void fail(const std::string &what) { throw ModelAnswerError(what); }

    size_t left() const { return size_t(end_ - p_); }
    void need(std::uint64_t n, const char *what) const {
        if (n > left())
            fail(std::string("the answer ends inside ") + what);
    }
    void raw(void *to, size_t n, const char *what) {
        need(n, what);
        if (n)
            std::memcpy(to, p_, n);
        p_ += n;
    }
    std::uint8_t u8(const char *what) {
        std::uint8_t v;
        raw(&v, 1, what);
        return v;
    }
    std::uint32_t u32(const char *what) {
        std::uint32_t v;
        raw(&v, 4, what);
        return v;
    }
    std::int32_t i32(const char *what) {
        std::int32_t v;
        raw(&v, 4, what);
        return v;
    }
    float f32(const char *what) {
        float v;
        raw(&v, 4, what);
        return v;
    }
    std::string text(std::uint64_t max, const char *what) {
        const std::uint32_t n = u32(what);
        if (n > max)
            fail(std::string(what) + " is longer than allowed");
        need(n, what);
        std::string s(p_, n);
        p_ += n;
        return s;
    }
    // A count of elements that each take at least `each` bytes: larger than what is left means
    // the answer lies, and nothing is reserved for it.
    std::uint32_t count(std::uint64_t each, const char *what) {
        const std::uint32_t n = u32(what);
        need(std::uint64_t(n) * each, what);
        return n;
    }
    template <class T> void array(std::vector<T> &v, std::uint64_t n, const char *what) {
        need(n * sizeof(T), what);
        v.resize(size_t(n));
        raw(v.data(), size_t(n) * sizeof(T), what);
    }
    template <class T, size_t N> void array(std::array<T, N> &v, const char *what) {
        raw(v.data(), N * sizeof(T), what);
    }
    const ModelAnswerLimits &limits() const { return limits_; }

private:
    const char *p_;
    const char *end_;
    const ModelAnswerLimits &limits_;
};

void readTextures(Reader &r, ModelData &m) {
    const std::uint32_t n = r.count(1, "the texture table");
    m.textures.resize(n);
    for (auto &t : m.textures) {
        const std::uint8_t kind = r.u8("a texture");
        if (kind > std::uint8_t(ModelData::Texture::Kind::Rgba))
            Reader::fail("a texture is of an unknown kind");
        t.kind = ModelData::Texture::Kind(kind);
        if (t.kind == ModelData::Texture::Kind::Rgba) {
            t.width = r.u32("a texture");
            t.height = r.u32("a texture");
            const std::uint64_t pixels = std::uint64_t(t.width) * t.height;
            if (pixels == 0 || pixels > r.limits().maxPixels)
                Reader::fail("a texture has a size of " + std::to_string(t.width) + " x " +
                             std::to_string(t.height) + " pixels");
            r.need(pixels * 4, "a texture's pixels");
            t.bytes.resize(size_t(pixels * 4));
            r.raw(t.bytes.data(), t.bytes.size(), "a texture's pixels");
        }
    }
}

void readMaterials(Reader &r, ModelData &m) {
    const std::uint32_t n = r.count(73, "the material table");
    m.materials.resize(n);
    for (auto &mat : m.materials) {
        mat.has = r.u32("a material");
        mat.name = r.text(r.limits().maxText, "a material's name");
        r.array(mat.diffuse, "a material");
        r.array(mat.emission, "a material");
        r.array(mat.specular, "a material");
        mat.shininess = r.f32("a material");
        mat.opacity = r.f32("a material");
        mat.twoSided = r.u8("a material") != 0;
        const std::int32_t lighting = r.i32("a material");
        if (lighting < 0 || lighting > std::int32_t(ModelData::Material::Lighting::Lambert))
            Reader::fail("a material is lit in an unknown way");
        mat.lighting = ModelData::Material::Lighting(lighting);
        mat.texture = r.i32("a material");
        if (mat.texture < -1 || mat.texture >= std::int64_t(m.textures.size()))
            Reader::fail("a material names texture " + std::to_string(mat.texture) + " of " +
                         std::to_string(m.textures.size()));
    }
}

void readMeshes(Reader &r, ModelData &m) {
    const std::uint32_t n = r.count(19, "the mesh table");
    m.meshes.resize(n);
    for (auto &mesh : m.meshes) {
        mesh.name = r.text(r.limits().maxText, "a mesh's name");
        const std::uint32_t vertices = r.u32("a mesh");
        const std::uint8_t attributes = r.u8("a mesh");
        if (attributes & ~(kNormals | kTexcoords))
            Reader::fail("a mesh has unknown vertex data");
        r.array(mesh.positions, std::uint64_t(vertices) * 3, "a mesh's positions");
        if (attributes & kNormals)
            r.array(mesh.normals, std::uint64_t(vertices) * 3, "a mesh's normals");
        if (attributes & kTexcoords)
            r.array(mesh.texcoords, std::uint64_t(vertices) * 2, "a mesh's texture coordinates");
        const std::uint8_t primitive = r.u8("a mesh");
        if (primitive > std::uint8_t(ModelData::Mesh::Primitive::Points))
            Reader::fail("a mesh is made of an unknown primitive");
        mesh.primitive = ModelData::Mesh::Primitive(primitive);
        mesh.indexBytes = r.u8("a mesh");
        if (mesh.indexBytes != 2 && mesh.indexBytes != 4)
            Reader::fail("a mesh declares indices of " + std::to_string(mesh.indexBytes) +
                         " bytes");
        const std::uint32_t indices = r.u32("a mesh");
        r.array(mesh.indices, indices, "a mesh's indices");
        const std::uint32_t perPrimitive =
            mesh.primitive == ModelData::Mesh::Primitive::Triangles ? 3
            : mesh.primitive == ModelData::Mesh::Primitive::Lines   ? 2
                                                                    : 1;
        if (indices % perPrimitive)
            Reader::fail("a mesh has a partial primitive");
        for (std::uint32_t i : mesh.indices)
            if (i >= vertices)
                Reader::fail("a mesh refers to vertex " + std::to_string(i) + " of " +
                             std::to_string(vertices));
        mesh.material = r.i32("a mesh");
        if (mesh.material < -1 || mesh.material >= std::int64_t(m.materials.size()))
            Reader::fail("a mesh names material " + std::to_string(mesh.material) + " of " +
                         std::to_string(m.materials.size()));
    }
}

void readNodes(Reader &r, ModelData &m) {
    const std::uint32_t n = r.count(76, "the node table");
    if (n == 0)
        Reader::fail("the model has no root node");
    m.nodes.resize(n);
    // Children still expected by each open ancestor: the pre-order must close exactly at the end.
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i > 0) {
            while (!open.empty() && open.back() == 0)
                open.pop_back();
            if (open.empty())
                Reader::fail("the node tree has more than one root");
            --open.back();
        }
        auto &node = m.nodes[i];
        node.name = r.text(r.limits().maxText, "a node's name");
        r.array(node.transform, "a node's transform");
        const std::uint32_t meshes = r.count(4, "a node's meshes");
        r.array(node.meshes, meshes, "a node's meshes");
        for (std::uint32_t mesh : node.meshes)
            if (mesh >= m.meshes.size())
                Reader::fail("a node shows mesh " + std::to_string(mesh) + " of " +
                             std::to_string(m.meshes.size()));
        node.childCount = r.u32("a node");
        if (node.childCount > n)
            Reader::fail("a node claims more children than there are nodes");
        open.push_back(node.childCount);
        if (open.size() > r.limits().maxDepth)
            Reader::fail("the node tree is deeper than " + std::to_string(r.limits().maxDepth));
    }
    for (std::uint32_t left : open)
        if (left)
            Reader::fail("the node tree ends before all children came");
}

} // namespace

std::string encodeModelAnswer(const ModelData &m) {
    Writer w;
    w.reserve(estimate(m));
    header(w, kModel);
    w.u32(std::uint32_t(m.textures.size()));
    for (const auto &t : m.textures) {
        w.u8(std::uint8_t(t.kind));
        if (t.kind == ModelData::Texture::Kind::Rgba) {
            w.u32(t.width);
            w.u32(t.height);
            w.raw(t.bytes.data(), t.bytes.size());
        }
    }
    w.u32(std::uint32_t(m.materials.size()));
    for (const auto &mat : m.materials) {
        w.u32(mat.has);
        w.text(mat.name);
        w.array(mat.diffuse);
        w.array(mat.emission);
        w.array(mat.specular);
        w.f32(mat.shininess);
        w.f32(mat.opacity);
        w.u8(mat.twoSided ? 1 : 0);
        w.i32(std::int32_t(mat.lighting));
        w.i32(mat.texture);
    }
    w.u32(std::uint32_t(m.meshes.size()));
    for (const auto &mesh : m.meshes) {
        w.text(mesh.name);
        w.u32(mesh.vertexCount());
        w.u8((mesh.normals.empty() ? 0 : kNormals) | (mesh.texcoords.empty() ? 0 : kTexcoords));
        w.array(mesh.positions);
        w.array(mesh.normals);
        w.array(mesh.texcoords);
        w.u8(std::uint8_t(mesh.primitive));
        w.u8(mesh.indexBytes);
        w.u32(std::uint32_t(mesh.indices.size()));
        w.array(mesh.indices);
        w.i32(mesh.material);
    }
    w.u32(std::uint32_t(m.nodes.size()));
    for (const auto &node : m.nodes) {
        w.text(node.name);
        w.array(node.transform);
        w.u32(std::uint32_t(node.meshes.size()));
        w.array(node.meshes);
        w.u32(node.childCount);
    }
    return w.take();
}

std::string encodeModelFailure(std::string_view reason) {
    Writer w;
    header(w, kFailure);
    w.text(reason.substr(0, ModelAnswerLimits{}.maxText));
    return w.take();
}

ModelAnswer decodeModelAnswer(std::string_view bytes, const ModelAnswerLimits &limits) {
    Reader r(bytes, limits);
    char magic[4];
    r.raw(magic, 4, "the header");
    if (std::memcmp(magic, kMagic, 4) != 0)
        Reader::fail("the answer does not start like one");
    const std::uint32_t version = r.u32("the header");
    if (version != kVersion)
        Reader::fail("the answer is of version " + std::to_string(version));
    ModelAnswer answer;
    const std::uint8_t kind = r.u8("the header");
    if (kind == kFailure) {
        answer.failed = true;
        answer.reason = r.text(limits.maxText, "the reason");
    } else if (kind == kModel) {
        readTextures(r, answer.model);
        readMaterials(r, answer.model);
        readMeshes(r, answer.model);
        readNodes(r, answer.model);
    } else {
        Reader::fail("the answer is of an unknown kind");
    }
    if (r.left())
        Reader::fail("the answer goes on after its end");
    return answer;
}

} // namespace vv
