/*
 * Turns a model file, or model bytes, into a scene-graph subtree through assimp. loadFile resolves
 * the path and gives the importer an IO system limited to that file's folder; loadBytes gives it
 * one that opens nothing. Both hand the imported scene to finish, which reports the importer's
 * error or runs a Builder. Builder walks the assimp node tree recursively and converts meshes,
 * materials and textures on demand. It caches each one by mesh index, material index or texture
 * path, so anything the file uses more than once becomes a single shared object.
 */
#include "scene/ModelLoader.h"

#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <map>

namespace vv {

namespace {

// Lets the importer open files of one folder (and below) only, read-only: a model file must not
// be able to name /etc/passwd or ../../secret as its material file or texture.
class FolderIOSystem : public Assimp::DefaultIOSystem {
public:
    // allowed() compares canonical paths by prefix, so `folder` must itself be canonical and
    // absolute; loadFile passes the folder of an already canonical path.
    explicit FolderIOSystem(QString folder) : folder_(std::move(folder)) {}

    bool Exists(const char *file) const override {
        return allowed(file) && Assimp::DefaultIOSystem::Exists(file);
    }
    Assimp::IOStream *Open(const char *file, const char *mode) override {
        // Any mode containing 'w', 'a' or '+' is refused along with paths outside the folder, so
        // the importer can only read.
        if (!allowed(file) || std::string_view(mode).find_first_of("wa+") != std::string_view::npos)
            return nullptr;
        return Assimp::DefaultIOSystem::Open(file, mode);
    }

private:
    bool allowed(const char *file) const {
        // An empty folder admits nothing, so an importer given one can open no file at all.
        if (folder_.isEmpty())
            return false;
        // canonicalFilePath resolves "..", "." and symlinks and is empty for a missing file, so a
        // missing file is refused. The trailing '/' keeps folder "/m/a" from admitting "/m/ab/x"
        // and refuses the folder itself.
        const QString canonical = QFileInfo(QString::fromUtf8(file)).canonicalFilePath();
        return !canonical.isEmpty() && canonical.startsWith(folder_ + QLatin1Char('/'));
    }
    QString folder_;
};

// Opens nothing: memory reads wrap this, so only the given bytes are ever read.
class NoFilesIOSystem : public Assimp::IOSystem {
public:
    bool Exists(const char *) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream *Open(const char *, const char *) override { return nullptr; }
    // The importer returns every stream it opened to the IO system, which deletes it here.
    void Close(Assimp::IOStream *stream) override { delete stream; }
};

// SortByPType splits meshes of mixed primitives so each holds one type, which geometry() relies
// on. FlipUVs turns v upside down for images whose first row is the top. ValidateDataStructure
// makes the import fail on an inconsistent scene rather than handing it to Builder.
constexpr unsigned kPostProcess = aiProcess_Triangulate | aiProcess_SortByPType |
                                  aiProcess_GenSmoothNormals | aiProcess_JoinIdenticalVertices |
                                  aiProcess_FlipUVs | aiProcess_ValidateDataStructure;

QString fromAi(const aiString &s) {
    // Uses the stored length instead of scanning for a terminating zero.
    return QString::fromUtf8(s.C_Str(), static_cast<int>(s.length));
}

sg::Matrix4 toMatrix(const aiMatrix4x4 &a) {
    // assimp uses column vectors (translation in a4, b4, c4); ours are row vectors.
    sg::Matrix4 m;
    // Transposes: assimp's translation in a[0][3], a[1][3], a[2][3] lands in m[3][0], m[3][1],
    // m[3][2].
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            m.m[r][c] = a[c][r];
    return m;
}

QColor toColor(const aiColor4D &c) {
    // fromRgbF expects channels in [0, 1], so out-of-range values (HDR colours above 1, negatives)
    // are clipped to it.
    return QColor::fromRgbF(std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f),
                            std::clamp(c.b, 0.f, 1.f), std::clamp(c.a, 0.f, 1.f));
}

class Builder {
public:
    Builder(const aiScene &scene, QString folder) : scene_(scene), folder_(std::move(folder)) {}

    // The root's children are the model's top-level nodes. A file whose own root carries
    // content or a transform (a glTF scene of one node) gets a bare root above it, so that
    // nothing of the model is left behind when its top-level nodes are moved elsewhere.
    sg::NodePtr build() {
        const aiNode &root = *scene_.mRootNode;
        // A root with no meshes and an identity transform adds nothing, so its converted node is
        // itself the result.
        if (root.mNumMeshes == 0 && root.mTransformation.IsIdentity())
            return node(root);
        auto top = sg::Node::make();
        top->addChild(node(root));
        return top;
    }

private:
    // Recurses over the whole tree, depth first, copying the name and local transform of each
    // node.
    sg::NodePtr node(const aiNode &from) {
        auto n = sg::Node::make(fromAi(from.mName));
        n->setTransform(toMatrix(from.mTransformation));
        // A single mesh sits on the node itself; several meshes each get a child node named after
        // the geometry, and any mesh that gives no geometry is skipped.
        if (from.mNumMeshes == 1) {
            n->setGeometry(geometry(from.mMeshes[0]));
        } else {
            for (unsigned i = 0; i < from.mNumMeshes; ++i) {
                auto g = geometry(from.mMeshes[i]);
                if (g)
                    n->addChild(sg::Node::make(g, g->name));
            }
        }
        for (unsigned i = 0; i < from.mNumChildren; ++i)
            n->addChild(node(*from.mChildren[i]));
        return n;
    }

    // One geometry per mesh of the file, shared by every node that shows it.
    std::shared_ptr<sg::Geometry> geometry(unsigned index) {
        // A mesh index outside the scene's mesh list gives null instead of reading past the array.
        if (index >= scene_.mNumMeshes)
            return nullptr;
        // A mesh that several nodes name is converted only on the first request; later requests
        // return the same geometry object.
        if (auto it = geometries_.find(index); it != geometries_.end())
            return it->second;
        const aiMesh &m = *scene_.mMeshes[index];
        sg::Mesh mesh;
        mesh.positions.reserve(m.mNumVertices);
        for (unsigned i = 0; i < m.mNumVertices; ++i)
            mesh.positions.push_back({m.mVertices[i].x, m.mVertices[i].y, m.mVertices[i].z});
        if (m.mNormals) {
            mesh.normals.reserve(m.mNumVertices);
            for (unsigned i = 0; i < m.mNumVertices; ++i)
                mesh.normals.push_back({m.mNormals[i].x, m.mNormals[i].y, m.mNormals[i].z});
        }
        if (m.mTextureCoords[0]) {
            mesh.texcoords.reserve(m.mNumVertices);
            for (unsigned i = 0; i < m.mNumVertices; ++i)
                mesh.texcoords.push_back({m.mTextureCoords[0][i].x, m.mTextureCoords[0][i].y});
        }
        sg::MeshElement element;
        // Sixteen-bit indices suffice while every index is at most 65534; with 70000 vertices four
        // bytes are used.
        element.indexBytes = m.mNumVertices > 65535 ? 4 : 2;
        unsigned perFace = 3;
        // mPrimitiveTypes is a bit mask compared exactly: after SortByPType a mesh of only points
        // or only lines matches, and anything else is taken as triangles.
        if (m.mPrimitiveTypes == aiPrimitiveType_POINT) {
            element.type = sg::PrimitiveType::Points;
            perFace = 1;
        } else if (m.mPrimitiveTypes == aiPrimitiveType_LINE) {
            element.type = sg::PrimitiveType::Lines;
            perFace = 2;
        }
        element.indices.reserve(size_t(m.mNumFaces) * perFace);
        for (unsigned f = 0; f < m.mNumFaces; ++f) {
            const aiFace &face = m.mFaces[f];
            // Only faces with exactly perFace indices are kept.
            if (face.mNumIndices != perFace)
                continue; // a mixed mesh: sorting by type left this face to another mesh
            for (unsigned k = 0; k < perFace; ++k)
                if (face.mIndices[k] < m.mNumVertices)
                    element.indices.push_back(face.mIndices[k]);
        }
        // Keeps the index count a whole multiple of perFace: seven triangle indices are cut to
        // six.
        if (element.indices.size() % perFace)
            element.indices.resize(element.indices.size() - element.indices.size() % perFace);
        mesh.elements.push_back(std::move(element));
        auto g = sg::Geometry::custom(std::move(mesh));
        g->name = fromAi(m.mName);
        // The mesh's one material index gives at most one material; an index with no material
        // leaves the list empty.
        if (auto mat = material(m.mMaterialIndex))
            g->materials.push_back(mat);
        // Stored under the mesh index so later nodes naming the mesh share this geometry.
        geometries_[index] = g;
        return g;
    }

    std::shared_ptr<sg::Material> material(unsigned index) {
        if (index >= scene_.mNumMaterials)
            return nullptr;
        if (auto it = materials_.find(index); it != materials_.end())
            return it->second;
        const aiMaterial &from = *scene_.mMaterials[index];
        auto mat = sg::Material::make();
        aiString name;
        if (from.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
            mat->name = fromAi(name);
        aiColor4D colour;
        // The PBR base colour is preferred and the classic diffuse colour is the fallback. A
        // texture, when one loads, replaces whichever colour was set.
        if (from.Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS ||
            from.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS)
            mat->diffuse.contents = toColor(colour);
        if (QImage image = texture(from); !image.isNull())
            mat->diffuse.contents = image;
        if (from.Get(AI_MATKEY_COLOR_EMISSIVE, colour) == AI_SUCCESS)
            mat->emission.contents = toColor(colour);
        if (from.Get(AI_MATKEY_COLOR_SPECULAR, colour) == AI_SUCCESS)
            mat->specular.contents = toColor(colour);
        float value = 0;
        // Only positive values are taken, scaled by a hundredth: an exponent of 32 becomes 0.32.
        if (from.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS && value > 0)
            mat->shininess = value / 100.0; // the renderer raises by shininess * 100
        // Opacities outside [0, 1] are ignored and the material keeps its default.
        if (from.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS && value >= 0 && value <= 1)
            mat->transparency = value;
        int twoSided = 0;
        if (from.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS)
            mat->doubleSided = twoSided != 0;
        int shading = 0;
        if (from.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS) {
            // Unshaded and unlit models map to Constant, Gouraud and flat to Lambert; every other
            // model keeps the default lighting of Material::make.
            if (shading == aiShadingMode_NoShading || shading == aiShadingMode_Unlit)
                mat->lightingModel = sg::LightingModel::Constant;
            else if (shading == aiShadingMode_Gouraud || shading == aiShadingMode_Flat)
                mat->lightingModel = sg::LightingModel::Lambert;
        }
        materials_[index] = mat;
        return mat;
    }

    // Materials that name one texture share one image: read and decoded once, and drawn from
    // one GPU copy.
    QImage texture(const aiMaterial &from) {
        aiString path;
        // Only the first texture of the base-colour slot, or failing that of the diffuse slot, is
        // used.
        if (from.GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
            from.GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
            return {};
        // Keyed by the path text: the first material naming a path decodes it and later ones get
        // the stored QImage. A path that failed to load is stored as a null image and not tried
        // again.
        auto [it, added] = images_.try_emplace(fromAi(path));
        if (added)
            it->second = image(path);
        return it->second;
    }

    QImage image(const aiString &path) {
        if (const aiTexture *t = scene_.GetEmbeddedTexture(path.C_Str())) {
            // A height of 0 marks a compressed embedded file of mWidth bytes, decoded by format
            // sniffing; otherwise the texture is mWidth × mHeight raw texels, copied pixel by
            // pixel.
            if (t->mHeight == 0)
                return QImage::fromData(reinterpret_cast<const uchar *>(t->pcData),
                                        static_cast<int>(t->mWidth));
            QImage image(static_cast<int>(t->mWidth), static_cast<int>(t->mHeight),
                         QImage::Format_RGBA8888);
            for (unsigned y = 0; y < t->mHeight; ++y)
                for (unsigned x = 0; x < t->mWidth; ++x) {
                    const aiTexel &c = t->pcData[y * t->mWidth + x];
                    image.setPixelColor(int(x), int(y), QColor(c.r, c.g, c.b, c.a));
                }
            return image;
        }
        if (folder_.isEmpty())
            return {}; // a model read from memory may name no file
        // Backslashes become slashes so Windows-style paths resolve. A relative path is taken from
        // the model's folder, then canonicalised and held to the same folder prefix rule as
        // FolderIOSystem.
        const QString file =
            QFileInfo(QDir(folder_), fromAi(path).replace(QLatin1Char('\\'), QLatin1Char('/')))
                .canonicalFilePath();
        if (file.isEmpty() || !file.startsWith(folder_ + QLatin1Char('/')))
            return {};
        return QImage(file);
    }

    const aiScene &scene_;
    QString folder_;
    std::map<unsigned, std::shared_ptr<sg::Geometry>> geometries_;
    std::map<unsigned, std::shared_ptr<sg::Material>> materials_;
    std::map<QString, QImage> images_;
};

sg::NodePtr finish(Assimp::Importer &importer, const aiScene *scene, const QString &folder,
                   QString *error) {
    // A null scene or root means the import failed, and the importer's message becomes the error.
    if (!scene || !scene->mRootNode) {
        if (error)
            *error = QString::fromUtf8(importer.GetErrorString());
        return nullptr;
    }
    // The Builder holds a reference to the scene, which the importer owns, so the build completes
    // before the caller's importer is destroyed.
    return Builder(*scene, folder).build();
}

} // namespace

sg::NodePtr ModelLoader::loadFile(const QString &path, QString *error) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a missing path; isFile also turns away folders.
    if (canonical.isEmpty() || !info.isFile()) {
        if (error)
            *error = QStringLiteral("no such file");
        return nullptr;
    }
    // The folder is taken from the canonical path, so a symlinked model is confined to its
    // target's folder.
    const QString folder = QFileInfo(canonical).absolutePath();
    Assimp::Importer importer;
    importer.SetIOHandler(new FolderIOSystem(folder)); // the importer owns it
    // encodeName gives the path in the local 8-bit file-name encoding that assimp's file calls
    // expect.
    const aiScene *scene =
        importer.ReadFile(QFile::encodeName(canonical).toStdString(), kPostProcess);
    return finish(importer, scene, folder, error);
}

sg::NodePtr ModelLoader::loadBytes(const QByteArray &bytes, const QString &fileName,
                                   QString *error) {
    Assimp::Importer importer;
    importer.SetIOHandler(new NoFilesIOSystem);
    // Only the extension guides the format: "Chair.GLB" gives the hint "glb".
    const std::string hint = QFileInfo(fileName).suffix().toLower().toStdString();
    const aiScene *scene = importer.ReadFileFromMemory(bytes.constData(), size_t(bytes.size()),
                                                       kPostProcess, hint.c_str());
    // With no folder, image() finds only textures embedded in the bytes.
    return finish(importer, scene, {}, error);
}

bool ModelLoader::isUnreadableOnLinux(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // The verdict rests on the extension alone, compared in lower case.
    return suffix == QLatin1String("usd") || suffix == QLatin1String("usdz") ||
           suffix == QLatin1String("usda") || suffix == QLatin1String("usdc") ||
           suffix == QLatin1String("scn");
}

} // namespace vv
