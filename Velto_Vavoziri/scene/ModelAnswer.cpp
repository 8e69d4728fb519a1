/*
 * Turns a loaded model (textures, materials, meshes and a node tree) or a failure reason into one
 * flat byte answer, and reads it back under size limits. ModelAnswerWriter lays fields out in the
 * machine's own byte order and sends them to a sink through a buffer; writeModelAnswer drives it
 * table by table. decodeModelAnswer reads the same layout with Reader, which checks every length
 * against the bytes left before copying and throws ModelAnswerError at the first mismatch. The
 * tables must come in the order textures, materials, meshes, nodes, because each table's indices
 * are checked against the tables read before it.
 */
#include "scene/ModelAnswer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace vv {

// Fields are copied with memcpy in both directions, so the layout is only defined for
// little-endian hosts with 4-byte IEEE floats.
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

// A rough size used only to reserve the output string once. Each term is a fixed overhead plus 4
// bytes per float or index.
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
    // Keeps a reference to the limits, so they must outlive the reader, which lasts only for one
    // decodeModelAnswer call.
    Reader(std::string_view bytes, const ModelAnswerLimits &limits)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), limits_(limits) {}

    [[noreturn]] static void fail(const std::string &what) { throw ModelAnswerError(what); }

    size_t left() const { return size_t(end_ - p_); }
    // Every read calls this first, so a truncated answer throws a message naming the part that was
    // cut, never reading past the end.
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
    // The declared length is checked against the limit before it is checked against the remaining
    // bytes, so an over-long name fails with its own message.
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
        // Example: a material count of 1,000,000 with 100 bytes left needs 73,000,000 bytes. The
        // check throws before the caller resizes anything, so a lying count cannot force a huge
        // allocation.
        const std::uint32_t n = u32(what);
        need(std::uint64_t(n) * each, what);
        return n;
    }
    template <class T> void array(std::vector<T> &v, std::uint64_t n, const char *what) {
        // The byte need is computed in 64 bits from a count of at most 2^32 × 3 elements, so it
        // cannot wrap before the check.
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
        // Kinds other than Rgba carry no size or pixels in the answer.
        if (kind > std::uint8_t(ModelData::Texture::Kind::Rgba))
            Reader::fail("a texture is of an unknown kind");
        t.kind = ModelData::Texture::Kind(kind);
        if (t.kind == ModelData::Texture::Kind::Rgba) {
            t.width = r.u32("a texture");
            t.height = r.u32("a texture");
            // Both factors are 32-bit, so their product fits in 64 bits. A zero width or height is
            // rejected just like an oversized one.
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
    // 73 is the fewest bytes one material can take: every fixed field plus an empty name.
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
        // -1 is accepted, meaning no texture. Any other index must fall inside the texture table
        // read before this one.
        if (mat.texture < -1 || mat.texture >= std::int64_t(m.textures.size()))
            Reader::fail("a material names texture " + std::to_string(mat.texture) + " of " +
                         std::to_string(m.textures.size()));
    }
}

void readMeshes(Reader &r, ModelData &m) {
    // 19 bytes is a mesh with an empty name and no data: 4 for the name length, 4 for the vertex
    // count, 1 for the attribute bits, 1 for the primitive, 1 for the index width, 4 for the index
    // count and 4 for the material.
    const std::uint32_t n = r.count(19, "the mesh table");
    m.meshes.resize(n);
    for (auto &mesh : m.meshes) {
        mesh.name = r.text(r.limits().maxText, "a mesh's name");
        const std::uint32_t vertices = r.u32("a mesh");
        const std::uint8_t attributes = r.u8("a mesh");
        // Bit 1 means normals and bit 2 means texture coordinates. Any other bit set makes the
        // whole answer invalid.
        if (attributes & ~(kNormals | kTexcoords))
            Reader::fail("a mesh has unknown vertex data");
        // Positions and normals hold three floats per vertex, and texture coordinates hold two. An
        // array is present only when its bit is set.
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
        // Example: 7 indices for triangles leaves 7 % 3 = 1, so the mesh is rejected. Points
        // accept any count.
        if (indices % perPrimitive)
            Reader::fail("a mesh has a partial primitive");
        // With zero vertices, any index at all fails here.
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
    // 76 is the fewest bytes one node can take: name length, transform, mesh count and child
    // count.
    const std::uint32_t n = r.count(76, "the node table");
    if (n == 0)
        Reader::fail("the model has no root node");
    m.nodes.resize(n);
    // Children still expected by each open ancestor: the pre-order must close exactly at the end.
    std::vector<std::uint32_t> open;
    // Nodes come in pre-order, each carrying its child count. Example with counts 2, 0, 1, 0: open
    // goes [2], then [1,0], then [0,1], then [0,0,0]. Every entry ends at zero, so the tree is
    // accepted. With counts 0, 0 the second node finds no open ancestor and fails as a second
    // root.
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
        // A single node cannot have more children than there are nodes, so this bound rejects
        // absurd counts early, before the final balance check.
        if (node.childCount > n)
            Reader::fail("a node claims more children than there are nodes");
        open.push_back(node.childCount);
        // The stack grows by one entry per nesting level, so this bounds the depth of the tree
        // that later code will walk.
        if (open.size() > r.limits().maxDepth)
            Reader::fail("the node tree is deeper than " + std::to_string(r.limits().maxDepth));
    }
    for (std::uint32_t left : open)
        if (left)
            Reader::fail("the node tree ends before all children came");
}

} // namespace

ModelAnswerWriter::ModelAnswerWriter(Sink sink, std::size_t buffer)
    : sink_(std::move(sink)), buffer_(std::max<std::size_t>(buffer, 64), '\0') {}

void ModelAnswerWriter::flush() {
    // After the sink fails once, later data is dropped but the buffer is still emptied, so writing
    // can go on without growing. finish then reports the failure.
    if (used_ && ok_)
        ok_ = sink_(buffer_.data(), used_);
    used_ = 0;
}

void ModelAnswerWriter::raw(const void *data, std::size_t size) {
    // Small pieces are copied into the buffer. Larger ones flush what is buffered first, to keep
    // the byte order, and then go to the sink without a copy.
    if (size < kDirect) {
        const char *p = static_cast<const char *>(data);
        // Pieces the buffer cannot hold at once go through it in turns.
        while (size > 0) {
            const std::size_t n = std::min(size, buffer_.size() - used_);
            if (n == 0) {
                flush();
                continue;
            }
            std::memcpy(buffer_.data() + used_, p, n);
            used_ += n;
            p += n;
            size -= n;
        }
        return;
    }
    flush();
    if (ok_)
        ok_ = sink_(static_cast<const char *>(data), size);
}

bool ModelAnswerWriter::finish() {
    flush();
    return ok_;
}

void ModelAnswerWriter::text(std::string_view s) {
    u32(std::uint32_t(s.size()));
    raw(s.data(), s.size());
}

void ModelAnswerWriter::beginModel() {
    raw(kMagic, 4);
    u32(kVersion);
    u8(kModel);
}

void ModelAnswerWriter::failure(std::string_view reason) {
    raw(kMagic, 4);
    u32(kVersion);
    u8(kFailure);
    // The reason is cut to the default text limit, so a reader using default limits accepts it.
    text(reason.substr(0, ModelAnswerLimits{}.maxText));
}

void ModelAnswerWriter::textures(const std::vector<ModelData::Texture> &textures) {
    u32(std::uint32_t(textures.size()));
    for (const auto &t : textures) {
        u8(std::uint8_t(t.kind));
        if (t.kind == ModelData::Texture::Kind::Rgba) {
            u32(t.width);
            u32(t.height);
            raw(t.bytes.data(), t.bytes.size());
        }
    }
}

void ModelAnswerWriter::materials(const std::vector<ModelData::Material> &materials) {
    u32(std::uint32_t(materials.size()));
    for (const auto &mat : materials) {
        u32(mat.has);
        text(mat.name);
        raw(mat.diffuse.data(), sizeof mat.diffuse);
        raw(mat.emission.data(), sizeof mat.emission);
        raw(mat.specular.data(), sizeof mat.specular);
        f32(mat.shininess);
        f32(mat.opacity);
        u8(mat.twoSided ? 1 : 0);
        // Lighting and texture are written as raw 32-bit values and read back as signed, so a
        // texture index of -1 round-trips unchanged.
        u32(std::uint32_t(mat.lighting));
        u32(std::uint32_t(mat.texture));
    }
}

void ModelAnswerWriter::meshCount(std::uint32_t meshes) {
    u32(meshes);
}

// Mesh output is split into head, arrays, index head and end. This lets a caller stream large
// vertex and index arrays through raw in between, in exactly the order readMeshes expects.
void ModelAnswerWriter::meshHead(std::string_view name, std::uint32_t vertices, bool normals,
                                 bool texcoords) {
    text(name);
    u32(vertices);
    u8((normals ? kNormals : 0) | (texcoords ? kTexcoords : 0));
}

void ModelAnswerWriter::meshIndices(ModelData::Mesh::Primitive primitive, std::uint8_t indexBytes,
                                    std::uint32_t indices) {
    u8(std::uint8_t(primitive));
    u8(indexBytes);
    u32(indices);
}

void ModelAnswerWriter::meshEnd(std::int32_t material) {
    u32(std::uint32_t(material));
}

void ModelAnswerWriter::nodes(const std::vector<ModelData::Node> &nodes) {
    u32(std::uint32_t(nodes.size()));
    for (const auto &node : nodes) {
        text(node.name);
        raw(node.transform.data(), sizeof node.transform);
        u32(std::uint32_t(node.meshes.size()));
        raw(node.meshes.data(), node.meshes.size() * 4);
        u32(node.childCount);
    }
}

void writeModelAnswer(const ModelData &m, ModelAnswerWriter &w) {
    w.beginModel();
    w.textures(m.textures);
    w.materials(m.materials);
    w.meshCount(std::uint32_t(m.meshes.size()));
    for (const auto &mesh : m.meshes) {
        // Normals and texture coordinates are flagged only when they are non-empty. An absent
        // array then writes zero bytes, and the reader skips it because its bit is clear.
        w.meshHead(mesh.name, mesh.vertexCount(), !mesh.normals.empty(), !mesh.texcoords.empty());
        w.raw(mesh.positions.data(), mesh.positions.size() * 4);
        w.raw(mesh.normals.data(), mesh.normals.size() * 4);
        w.raw(mesh.texcoords.data(), mesh.texcoords.size() * 4);
        w.meshIndices(mesh.primitive, mesh.indexBytes, std::uint32_t(mesh.indices.size()));
        w.raw(mesh.indices.data(), mesh.indices.size() * 4);
        w.meshEnd(mesh.material);
    }
    w.nodes(m.nodes);
}

std::string encodeModelAnswer(const ModelData &m) {
    std::string out;
    out.reserve(estimate(m));
    // The sink only appends and always succeeds, so the result of finish is not needed.
    ModelAnswerWriter w([&out](const char *data, std::size_t size) {
        out.append(data, size);
        return true;
    });
    writeModelAnswer(m, w);
    w.finish();
    return out;
}

std::string encodeModelFailure(std::string_view reason) {
    std::string out;
    ModelAnswerWriter w(
        [&out](const char *data, std::size_t size) {
            out.append(data, size);
            return true;
        },
        256);
    w.failure(reason);
    w.finish();
    return out;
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
    // A failure answer carries only its reason; the model stays empty and failed is set.
    if (kind == kFailure) {
        answer.failed = true;
        answer.reason = r.text(limits.maxText, "the reason");
    } else if (kind == kModel) {
        // The order matters: materials check texture indices, meshes check material indices and
        // nodes check mesh indices against the tables already read.
        readTextures(r, answer.model);
        readMaterials(r, answer.model);
        readMeshes(r, answer.model);
        readNodes(r, answer.model);
    } else {
        Reader::fail("the answer is of an unknown kind");
    }
    // Any bytes after the last table make the whole answer invalid, rather than being ignored.
    if (r.left())
        Reader::fail("the answer goes on after its end");
    return answer;
}

} // namespace vv
