#include "SceneConversion.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace vv::modelreader {

namespace {

// The canonical form of a path (links and ".." resolved); empty when it does not exist.
std::string canonical(const std::string &path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

bool inside(const std::string &folder, const std::string &path) {
    const std::string file = canonical(path);
    return !folder.empty() && !file.empty() && file.size() > folder.size() + 1 &&
           file.compare(0, folder.size(), folder) == 0 && file[folder.size()] == '/';
}

// Lets the importer open files of one folder (and below) only, read-only: a model file must not
// be able to name /etc/passwd or ../../secret as its material file or texture.
class FolderIOSystem : public Assimp::DefaultIOSystem {
public:
    explicit FolderIOSystem(std::string folder) : folder_(std::move(folder)) {}

    bool Exists(const char *file) const override {
        return inside(folder_, file) && Assimp::DefaultIOSystem::Exists(file);
    }
    Assimp::IOStream *Open(const char *file, const char *mode) override {
        if (!inside(folder_, file) ||
            std::string_view(mode).find_first_of("wa+") != std::string_view::npos)
            return nullptr;
        return Assimp::DefaultIOSystem::Open(file, mode);
    }

private:
    std::string folder_;
};

// Opens nothing: memory reads wrap this, so only the given bytes are ever read.
class NoFilesIOSystem : public Assimp::IOSystem {
public:
    bool Exists(const char *) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream *Open(const char *, const char *) override { return nullptr; }
    void Close(Assimp::IOStream *stream) override { delete stream; }
};

// Every model gets these: the library's check of what it made (at the import, before anything
// else looks at it), normals for the meshes that have none (meshes with normals are left as they
// are) and texture coordinates with their origin at the top, as pictures have theirs.
constexpr unsigned kEveryModel =
    aiProcess_ValidateDataStructure | aiProcess_GenSmoothNormals | aiProcess_FlipUVs;

// The rest only where the model needs them: on a large model they cost several times the import
// itself (looking for identical vertices most of all).
unsigned stepsFor(const aiScene &scene, const std::string &extension) {
    unsigned steps = kEveryModel;
    // glTF shares its vertices by index already; most other formats repeat them for each face.
    if (extension != "glb" && extension != "gltf")
        steps |= aiProcess_JoinIdenticalVertices;
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        unsigned types = scene.mMeshes[i]->mPrimitiveTypes;
        if (types & aiPrimitiveType_POLYGON) {
            steps |= aiProcess_Triangulate;
            types = (types & ~unsigned(aiPrimitiveType_POLYGON)) | aiPrimitiveType_TRIANGLE;
        }
        // A mesh draws one kind of primitive: a mixed one is split by kind.
        if (std::popcount(types & (aiPrimitiveType_POINT | aiPrimitiveType_LINE |
                                   aiPrimitiveType_TRIANGLE)) > 1)
            steps |= aiProcess_SortByPType;
    }
    return steps;
}

// The library's vectors are three packed floats: a mesh's array of them is written as it stands.
static_assert(sizeof(aiVector3D) == 3 * sizeof(float) && std::is_same_v<ai_real, float>);

std::string text(const aiString &s) {
    return std::string(s.C_Str(), s.length);
}

std::array<float, 4> rgba(const aiColor4D &c) {
    return {c.r, c.g, c.b, c.a};
}

// Larger pictures are not decoded: their pixels would take more memory than any texture needs.
constexpr qint64 kMaxTexturePixels = 64LL * 1024 * 1024;

// The pixels of an image file; `format` (a file's extension) is tried first, then the content.
ModelData::Texture decode(const char *data, size_t size, const QByteArray &format) {
    ModelData::Texture t;
    QByteArray bytes = QByteArray::fromRawData(data, qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxTexturePixels)
        return t;
    const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxTexturePixels)
        return t;
    t.kind = ModelData::Texture::Kind::Rgba;
    t.width = std::uint32_t(image.width());
    t.height = std::uint32_t(image.height());
    t.bytes.resize(size_t(t.width) * t.height * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(t.bytes.data() + size_t(y) * t.width * 4, image.constScanLine(y),
                    size_t(t.width) * 4);
    return t;
}

class Converter {
public:
    Converter(const aiScene &scene, std::string folder)
        : scene_(scene), folder_(std::move(folder)) {}

    // The meshes go out straight from the library's arrays; the rest is small and gathered first.
    void write(ModelAnswerWriter &out) {
        for (unsigned i = 0; i < scene_.mNumMaterials; ++i)
            model_.materials.push_back(material(*scene_.mMaterials[i]));
        out.beginModel();
        out.textures(model_.textures);
        out.materials(model_.materials);
        out.meshCount(scene_.mNumMeshes);
        for (unsigned i = 0; i < scene_.mNumMeshes; ++i)
            mesh(*scene_.mMeshes[i], out);
        const aiNode &root = *scene_.mRootNode;
        if (root.mNumMeshes == 0 && root.mTransformation.IsIdentity()) {
            nodes(root);
        } else {
            ModelData::Node top;
            top.childCount = 1;
            model_.nodes.push_back(top);
            nodes(root);
        }
        out.nodes(model_.nodes);
    }

private:
    // Pre-order without recursion: a file may nest its nodes deeper than a stack allows.
    void nodes(const aiNode &root) {
        std::vector<const aiNode *> pending{&root};
        while (!pending.empty()) {
            const aiNode &from = *pending.back();
            pending.pop_back();
            ModelData::Node n;
            n.name = text(from.mName);
            // The library's matrices take column vectors; ours take row vectors.
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    n.transform[r * 4 + c] = from.mTransformation[c][r];
            for (unsigned i = 0; i < from.mNumMeshes; ++i)
                if (from.mMeshes[i] < scene_.mNumMeshes)
                    n.meshes.push_back(from.mMeshes[i]);
            n.childCount = from.mNumChildren;
            model_.nodes.push_back(std::move(n));
            for (unsigned i = from.mNumChildren; i-- > 0;)
                pending.push_back(from.mChildren[i]);
        }
    }

    void mesh(const aiMesh &m, ModelAnswerWriter &out) {
        using Primitive = ModelData::Mesh::Primitive;
        Primitive primitive = Primitive::Triangles;
        unsigned perFace = 3;
        if (m.mPrimitiveTypes == aiPrimitiveType_POINT) {
            primitive = Primitive::Points;
            perFace = 1;
        } else if (m.mPrimitiveTypes == aiPrimitiveType_LINE) {
            primitive = Primitive::Lines;
            perFace = 2;
        }
        // A face of another kind (a mixed mesh: sorting by type left it to another mesh) or with
        // an index out of range is left out whole, so the primitives after it stay as they are.
        const auto kept = [&](const aiFace &face) {
            if (face.mNumIndices != perFace)
                return false;
            for (unsigned k = 0; k < perFace; ++k)
                if (face.mIndices[k] >= m.mNumVertices)
                    return false;
            return true;
        };
        std::uint32_t faces = 0;
        for (unsigned f = 0; f < m.mNumFaces; ++f)
            faces += kept(m.mFaces[f]);

        const size_t n = m.mNumVertices;
        out.meshHead(text(m.mName), m.mNumVertices, m.mNormals, m.mTextureCoords[0]);
        out.raw(m.mVertices, n * sizeof(aiVector3D));
        if (m.mNormals)
            out.raw(m.mNormals, n * sizeof(aiVector3D));
        if (const aiVector3D *uv = m.mTextureCoords[0])
            for (size_t i = 0; i < n; ++i) {
                out.f32(uv[i].x);
                out.f32(uv[i].y);
            }
        out.meshIndices(primitive, m.mNumVertices > 65535 ? 4 : 2, faces * perFace);
        for (unsigned f = 0; f < m.mNumFaces; ++f)
            if (const aiFace &face = m.mFaces[f]; kept(face))
                for (unsigned k = 0; k < perFace; ++k)
                    out.u32(face.mIndices[k]);
        out.meshEnd(m.mMaterialIndex < scene_.mNumMaterials ? std::int32_t(m.mMaterialIndex) : -1);
    }

    ModelData::Material material(const aiMaterial &from) {
        using M = ModelData::Material;
        M mat;
        aiString name;
        if (from.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
            mat.has |= M::HasName;
            mat.name = text(name);
        }
        aiColor4D colour;
        if (from.Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS ||
            from.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) {
            mat.has |= M::HasDiffuse;
            mat.diffuse = rgba(colour);
        }
        mat.texture = texture(from);
        if (from.Get(AI_MATKEY_COLOR_EMISSIVE, colour) == AI_SUCCESS) {
            mat.has |= M::HasEmission;
            mat.emission = rgba(colour);
        }
        if (from.Get(AI_MATKEY_COLOR_SPECULAR, colour) == AI_SUCCESS) {
            mat.has |= M::HasSpecular;
            mat.specular = rgba(colour);
        }
        float value = 0;
        if (from.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS) {
            mat.has |= M::HasShininess;
            mat.shininess = value;
        }
        if (from.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS) {
            mat.has |= M::HasOpacity;
            mat.opacity = value;
        }
        int twoSided = 0;
        if (from.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) {
            mat.has |= M::HasTwoSided;
            mat.twoSided = twoSided != 0;
        }
        int shading = 0;
        if (from.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS) {
            if (shading == aiShadingMode_NoShading || shading == aiShadingMode_Unlit)
                mat.lighting = M::Lighting::Constant;
            else if (shading == aiShadingMode_Gouraud || shading == aiShadingMode_Flat)
                mat.lighting = M::Lighting::Lambert;
        }
        return mat;
    }

    // Materials that name one texture share one entry: read once, decoded once.
    std::int32_t texture(const aiMaterial &from) {
        aiString path;
        if (from.GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
            from.GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
            return -1;
        auto [it, added] = textures_.try_emplace(text(path), std::int32_t(model_.textures.size()));
        if (added)
            model_.textures.push_back(image(path));
        return it->second;
    }

    ModelData::Texture image(const aiString &path) {
        ModelData::Texture t;
        if (const aiTexture *e = scene_.GetEmbeddedTexture(path.C_Str())) {
            if (e->mHeight == 0)
                return decode(reinterpret_cast<const char *>(e->pcData), e->mWidth, {});
            const qint64 pixels = qint64(e->mWidth) * e->mHeight;
            if (pixels > kMaxTexturePixels)
                return t;
            t.kind = ModelData::Texture::Kind::Rgba;
            t.width = e->mWidth;
            t.height = e->mHeight;
            t.bytes.resize(size_t(pixels) * 4);
            for (size_t i = 0; i < size_t(pixels); ++i) {
                const aiTexel &c = e->pcData[i];
                t.bytes[i * 4] = char(c.r);
                t.bytes[i * 4 + 1] = char(c.g);
                t.bytes[i * 4 + 2] = char(c.b);
                t.bytes[i * 4 + 3] = char(c.a);
            }
            return t;
        }
        if (folder_.empty())
            return t; // a model read from memory may name no file
        std::string relative = text(path);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::string file =
            canonical(relative.starts_with('/') ? relative : folder_ + '/' + relative);
        struct stat info;
        if (!inside(folder_, file) || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return t;
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (in.bad())
            return t;
        const size_t dot = file.rfind('.');
        const QByteArray suffix =
            dot == std::string::npos || file.find('/', dot) != std::string::npos
                ? QByteArray()
                : QByteArray::fromStdString(file.substr(dot + 1)).toLower();
        return decode(bytes.data(), bytes.size(), suffix);
    }

    const aiScene &scene_;
    std::string folder_;
    ModelData model_;
    std::map<std::string, std::int32_t> textures_;
};

// The extension of a file name, lower case, without its dot; empty when it has none.
std::string extensionOf(const std::string &fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return {};
    std::string extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Writes the model, or the reason it could not be read.
void finish(Assimp::Importer &importer, const aiScene *scene, std::string folder,
            const std::string &extension, ModelAnswerWriter &out,
            const std::function<std::string(std::string)> &explain = {}) {
    if (scene && scene->mRootNode)
        scene = importer.ApplyPostProcessing(stepsFor(*scene, extension) &
                                             ~unsigned(aiProcess_ValidateDataStructure));
    if (!scene || !scene->mRootNode) {
        // The library looks at the content as well, so an unknown name only explains a failure;
        // the library's own words for it would name a placeholder file of its own.
        std::string error;
        if (extension.empty())
            error = "the file name tells no format";
        else if (!importer.IsExtensionSupported("." + extension))
            error = "the format ." + extension + " is unknown";
        else
            error = importer.GetErrorString();
        out.failure(explain ? explain(std::move(error)) : error);
        return;
    }
    Converter(*scene, std::move(folder)).write(out);
}

} // namespace

void readFile(const std::string &path, ModelAnswerWriter &out) {
    const std::string file = canonical(path);
    struct stat info;
    if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        out.failure("no such file");
        return;
    }
    const std::string folder = file.substr(0, file.rfind('/'));
    Assimp::Importer importer;
    importer.SetIOHandler(new FolderIOSystem(folder)); // the importer owns it
    finish(importer, importer.ReadFile(file, aiProcess_ValidateDataStructure), folder,
           extensionOf(file), out);
}

void readBytes(std::string_view bytes, const std::string &fileName, ModelAnswerWriter &out) {
    Assimp::Importer importer;
    importer.SetIOHandler(new NoFilesIOSystem);
    const std::string hint = extensionOf(fileName);
    // The library names bytes after a placeholder file of its own; the reason names the model.
    const auto named = [&](std::string error) {
        const std::string placeholder = AI_MEMORYIO_MAGIC_FILENAME;
        for (size_t at = 0; (at = error.find(placeholder, at)) != std::string::npos;) {
            size_t length = placeholder.size();
            if (error.compare(at + length, hint.size() + 1, "." + hint) == 0)
                length += hint.size() + 1;
            error.replace(at, length, fileName);
            at += fileName.size();
        }
        return error;
    };
    finish(importer,
           importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_ValidateDataStructure,
                                       hint.c_str()),
           {}, hint, out, named);
}

} // namespace vv::modelreader
