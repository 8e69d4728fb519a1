#pragma once
// The model reader's answer on its standard output: a compact binary form of our own, written by
// the reader program and read back by the application. The reader program runs the model
// library on outside files, so the application trusts nothing in the answer: every count and
// size is checked against the bytes actually received before anything is allocated, every index
// against the table it points into, the node tree for its shape and depth, and an answer that is
// short, long or otherwise malformed is refused as a whole.
//
// Layout (little-endian; u32 counts; a string is a u32 length and its bytes):
//   "VVMA", u32 version, u8 kind
//   kind 1 (failure): string reason (the model library's words)
//   kind 0 (model):
//     u32 textures;  each u8 kind, then nothing (missing), or u32 width, u32 height and
//                    width * height * 4 bytes (rgba)
//     u32 materials; each u32 has, string name, f32[4] diffuse, emission, specular, f32 shininess,
//                    f32 opacity, u8 twoSided, i32 lighting, i32 texture
//     u32 meshes;    each string name, u32 vertices, u8 attributes (1 normals, 2 texcoords),
//                    f32 positions[3n], normals[3n], texcoords[2n], u8 primitive, u8 indexBytes,
//                    u32 indices, u32[indices], i32 material
//     u32 nodes;     each, in pre-order: string name, f32[16] transform, u32 meshes,
//                    u32[meshes], u32 children
//   and nothing after that.
//
// Plain functions without Qt: any thread.

#include "scene/ModelData.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vv {

// How the reader program ends when it writes no answer, other than by a signal or with a usage
// error: the application tells the user which limit stopped it.
constexpr int kModelReaderOutOfMemory = 3; // it needed more than its memory limit
constexpr int kModelReaderNoLimits = 4;    // it could not set up its limits, and read nothing

// A spare reader (started with --spare ahead of its model) writes this on its standard output
// once its libraries are loaded, then reads a header of at most kModelReaderHeaderLimit bytes on
// its standard input: its options as words, each ended by a zero byte, and an empty word after
// the last. The model's bytes, when it reads them from standard input, follow the header.
constexpr std::string_view kModelReaderReady = "VVMR ready\n";
constexpr std::size_t kModelReaderHeaderLimit = 16 * 1024;

struct ModelAnswerLimits {
    // Deeper trees are refused: the scene graph walks trees recursively.
    std::uint32_t maxDepth = 1024;
    // Pixels of one uncompressed texture (a 8192 x 8192 picture).
    std::uint64_t maxPixels = 64ull * 1024 * 1024;
    // Names and the failure reason.
    std::uint32_t maxText = 64 * 1024;
};

class ModelAnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ModelAnswer {
    // The model, or (when the model library could not read the file) a failure with its reason.
    ModelData model;
    bool failed = false;
    std::string reason;
};

// Writes an answer front to back into a sink, in the order of the layout above: beginModel,
// textures, materials, meshCount and each mesh (meshHead, its vertex arrays, meshIndices, its
// indices, meshEnd), nodes, then finish. Small values gather in a buffer; an array of
// kDirect bytes or more goes to the sink from where it lies, without a copy. So the reader
// program hands the model library's arrays over as they are, and a model of hundreds of
// megabytes is never copied whole into an answer in memory first.
class ModelAnswerWriter {
public:
    // Takes the next bytes of the answer; false when they could not be taken (then nothing more
    // is written).
    using Sink = std::function<bool(const char *data, std::size_t size)>;
    static constexpr std::size_t kDirect = 64 * 1024;

    explicit ModelAnswerWriter(Sink sink, std::size_t buffer = 1 << 20);
    ModelAnswerWriter(const ModelAnswerWriter &) = delete;
    ModelAnswerWriter &operator=(const ModelAnswerWriter &) = delete;

    void beginModel();
    void failure(std::string_view reason);
    void textures(const std::vector<ModelData::Texture> &textures);
    void materials(const std::vector<ModelData::Material> &materials);
    void meshCount(std::uint32_t meshes);
    // Then 3 x vertices floats of positions, the same of normals when it has them, and 2 x
    // vertices of texture coordinates when it has them.
    void meshHead(std::string_view name, std::uint32_t vertices, bool normals, bool texcoords);
    // Then `indices` u32 values, each below the mesh's vertex count, a whole number of primitives.
    void meshIndices(ModelData::Mesh::Primitive primitive, std::uint8_t indexBytes,
                     std::uint32_t indices);
    void meshEnd(std::int32_t material);
    void nodes(const std::vector<ModelData::Node> &nodes);
    // Hands the rest to the sink; false when any piece of the answer could not be taken.
    bool finish();

    void u8(std::uint8_t v) { put(&v, 1); }
    void u32(std::uint32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void raw(const void *data, std::size_t size);

private:
    void put(const void *data, std::size_t size) {
        if (size > buffer_.size() - used_)
            flush();
        if (size > buffer_.size() - used_) {
            raw(data, size);
            return;
        }
        std::memcpy(buffer_.data() + used_, data, size);
        used_ += size;
    }
    void text(std::string_view s);
    void flush();

    Sink sink_;
    std::string buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// All of `model`, without finishing the writer.
void writeModelAnswer(const ModelData &model, ModelAnswerWriter &out);
std::string encodeModelAnswer(const ModelData &model);
std::string encodeModelFailure(std::string_view reason);

// Throws ModelAnswerError saying what is wrong with a malformed answer.
ModelAnswer decodeModelAnswer(std::string_view bytes, const ModelAnswerLimits &limits = {});

} // namespace vv
