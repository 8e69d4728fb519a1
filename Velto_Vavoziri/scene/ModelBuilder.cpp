/*
 * Turns a checked ModelData into a tree of scene-graph nodes. buildModelNodes runs one Builder
 * over the model; build walks the pre-order node list, each node asks for geometries by mesh
 * index, each geometry asks for its material, and each material asks for its texture image. Each
 * of these is made on first request and kept in a slot per index, so repeated indices share one
 * object. An index out of range gives null or an empty image instead of failing. The Builder only
 * refers to the model, so the model must outlive the call.
 */
#include "scene/ModelBuilder.h"

#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <optional>

namespace vv {

namespace {

QString fromUtf8(const std::string &s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The file's colours are not clamped, so each channel is clamped here: diffuse {1.5, -0.2, 0.5, 1}
// becomes {1, 0, 0.5, 1}.
QColor toColor(const std::array<float, 4> &c) {
    return QColor::fromRgbF(std::clamp(c[0], 0.f, 1.f), std::clamp(c[1], 0.f, 1.f),
                            std::clamp(c[2], 0.f, 1.f), std::clamp(c[3], 0.f, 1.f));
}

// Only Rgba textures become images; Missing and Encoded give a null image, and the material then
// keeps its diffuse colour. Rows are copied one by one through scanLine: a 3 x 2 texture copies 12
// bytes from offset 0, then 12 from offset 12.
QImage image(const ModelData::Texture &t) {
    if (t.kind != ModelData::Texture::Kind::Rgba)
        return {};
    QImage image(int(t.width), int(t.height), QImage::Format_RGBA8888);
    // A zero width or height, or a failed allocation, gives a null image, treated like a missing
    // texture.
    if (image.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), t.bytes.data() + size_t(y) * t.width * 4,
                    size_t(t.width) * 4);
    return image;
}

class Builder {
public:
    explicit Builder(const ModelData &model)
        : model_(model), geometries_(model.meshes.size()), materials_(model.materials.size()),
          images_(model.textures.size()) {}

    sg::NodePtr build() {
        if (model_.nodes.empty())
            return nullptr;
        // Pre-order with child counts, without recursion.
        struct Open {
            sg::NodePtr node;
            std::uint32_t childrenLeft;
        };
        // The stack of nodes still waiting for children. For child counts A 2, B 0, C 1, D 0: B
        // goes under A, then B is popped and C goes under A, then D goes under C, giving A{B,
        // C{D}}.
        std::vector<Open> open;
        sg::NodePtr root;
        for (const ModelData::Node &from : model_.nodes) {
            // Nodes whose children are all placed are popped first, so the top is the parent of
            // the next node.
            while (!open.empty() && open.back().childrenLeft == 0)
                open.pop_back();
            sg::NodePtr n = node(from);
            if (open.empty()) {
                if (root)
                    break; // a second root: the answer was checked, so this cannot be
                root = n;
            } else {
                open.back().node->addChild(n);
                --open.back().childrenLeft;
            }
            open.push_back({n, from.childCount});
        }
        return root;
    }

private:
    sg::NodePtr node(const ModelData::Node &from) {
        auto n = sg::Node::make(fromUtf8(from.name));
        sg::Matrix4 m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m.m[r][c] = from.transform[size_t(r * 4 + c)];
        n->setTransform(m);
        // One mesh sits on the node itself; several get one child node each, named after the
        // geometry; none leaves the node empty.
        if (from.meshes.size() == 1) {
            n->setGeometry(geometry(from.meshes[0]));
        } else {
            for (std::uint32_t index : from.meshes)
                if (auto g = geometry(index))
                    n->addChild(sg::Node::make(g, g->name));
        }
        return n;
    }

    std::shared_ptr<sg::Geometry> geometry(std::uint32_t index) {
        if (index >= geometries_.size())
            return nullptr;
        // A mesh shown by several nodes yields one shared Geometry.
        if (geometries_[index])
            return geometries_[index];
        const ModelData::Mesh &from = model_.meshes[index];
        sg::Mesh mesh;
        const size_t n = from.vertexCount();
        mesh.positions.resize(n);
        std::memcpy(static_cast<void *>(mesh.positions.data()), from.positions.data(),
                    n * sizeof(sg::Vec3f));
        // Normals and texcoords are taken only when their count matches the vertices exactly; for
        // 4 vertices that is 12 normal floats and 8 texcoord floats, otherwise the array stays
        // empty.
        if (from.normals.size() == n * 3) {
            mesh.normals.resize(n);
            std::memcpy(static_cast<void *>(mesh.normals.data()), from.normals.data(),
                        n * sizeof(sg::Vec3f));
        }
        if (from.texcoords.size() == n * 2) {
            mesh.texcoords.resize(n);
            std::memcpy(static_cast<void *>(mesh.texcoords.data()), from.texcoords.data(),
                        n * sizeof(sg::Vec2f));
        }
        sg::MeshElement element;
        // Any primitive other than Points or Lines becomes Triangles.
        element.type =
            from.primitive == ModelData::Mesh::Primitive::Points  ? sg::PrimitiveType::Points
            : from.primitive == ModelData::Mesh::Primitive::Lines ? sg::PrimitiveType::Lines
                                                                  : sg::PrimitiveType::Triangles;
        element.indexBytes = from.indexBytes;
        element.indices = from.indices;
        mesh.elements.push_back(std::move(element));
        auto g = sg::Geometry::custom(std::move(mesh));
        g->name = fromUtf8(from.name);
        if (auto mat = material(from.material))
            g->materials.push_back(mat);
        geometries_[index] = g;
        return g;
    }

    std::shared_ptr<sg::Material> material(std::int32_t index) {
        // A negative or out-of-range index gives no material, and the geometry gets none.
        if (index < 0 || size_t(index) >= materials_.size())
            return nullptr;
        if (materials_[size_t(index)])
            return materials_[size_t(index)];
        using M = ModelData::Material;
        const M &from = model_.materials[size_t(index)];
        auto mat = sg::Material::make();
        if (from.has & M::HasName)
            mat->name = fromUtf8(from.name);
        if (from.has & M::HasDiffuse)
            mat->diffuse.contents = toColor(from.diffuse);
        // A texture image, when present, replaces the diffuse colour set just above.
        if (QImage image = texture(from.texture); !image.isNull())
            mat->diffuse.contents = image;
        if (from.has & M::HasEmission)
            mat->emission.contents = toColor(from.emission);
        if (from.has & M::HasSpecular)
            mat->specular.contents = toColor(from.specular);
        // Only positive shininess is used: 50 becomes 0.5.
        if ((from.has & M::HasShininess) && from.shininess > 0)
            mat->shininess = from.shininess / 100.0; // the renderer raises by shininess * 100
        // Opacity outside 0 to 1 is ignored and the default transparency stays.
        if ((from.has & M::HasOpacity) && from.opacity >= 0 && from.opacity <= 1)
            mat->transparency = from.opacity;
        if (from.has & M::HasTwoSided)
            mat->doubleSided = from.twoSided;
        // AsDrawn leaves the material's default lighting model.
        if (from.lighting == M::Lighting::Constant)
            mat->lightingModel = sg::LightingModel::Constant;
        else if (from.lighting == M::Lighting::Lambert)
            mat->lightingModel = sg::LightingModel::Lambert;
        materials_[size_t(index)] = mat;
        return mat;
    }

    // Materials that name one texture share one image: made once, drawn from one GPU copy.
    QImage texture(std::int32_t index) {
        if (index < 0 || size_t(index) >= images_.size())
            return {};
        // The optional tells a slot not yet made from one made as a null image, so a missing
        // texture is looked at once only.
        auto &slot = images_[size_t(index)];
        if (!slot)
            slot = image(model_.textures[size_t(index)]);
        return *slot;
    }

    const ModelData &model_;
    std::vector<std::shared_ptr<sg::Geometry>> geometries_;
    std::vector<std::shared_ptr<sg::Material>> materials_;
    std::vector<std::optional<QImage>> images_;
};

} // namespace

sg::NodePtr buildModelNodes(const ModelData &model) {
    // The caches belong to this temporary Builder, so separate calls share no geometry, material
    // or image.
    return Builder(model).build();
}

} // namespace vv
