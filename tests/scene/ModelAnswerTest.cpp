// The model reader's answer: what the reader program writes reads back the same, and every way a
// crashed or taken-over program could garble it is refused before anything is built from it.
#include "scene/ModelAnswer.h"

#include "scene/ModelBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace vv;

namespace {

// Two nodes showing one textured triangle mesh and a line mesh, and a texture that was missing.
ModelData sample() {
    // Texture 0 is left default-built as the missing texture; texture 1 is 2 x 1 RGBA at four
    // bytes a pixel, which makes the eight bytes.
    ModelData m;
    ModelData::Texture rgba;
    rgba.kind = ModelData::Texture::Kind::Rgba;
    rgba.width = 2;
    rgba.height = 1;
    rgba.bytes = std::string("\xff\x00\x00\xff\x00\xff\x00\x80", 8);
    m.textures = {ModelData::Texture{}, rgba};
    ModelData::Material paint;
    paint.has = ModelData::Material::HasName | ModelData::Material::HasDiffuse;
    paint.name = "paint";
    paint.diffuse = {0.5f, 0.25f, 1, 1};
    paint.texture = 1;
    paint.lighting = ModelData::Material::Lighting::Lambert;
    m.materials = {paint, ModelData::Material{}};
    ModelData::Mesh triangle;
    triangle.name = "triangle";
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    triangle.texcoords = {0, 0, 1, 0, 0, 1};
    // The index count must be a whole number of triangles; one index more is the partial-primitive
    // case below.
    triangle.indices = {0, 1, 2};
    triangle.material = 0;
    ModelData::Mesh line;
    line.name = "line";
    line.positions = {0, 0, 0, 0, 2, 0};
    line.primitive = ModelData::Mesh::Primitive::Lines;
    line.indexBytes = 4;
    line.indices = {0, 1};
    line.material = 1;
    m.meshes = {triangle, line};
    ModelData::Node root, a, b;
    root.name = "root";
    // Nodes form a flat list in tree order: root, with a childCount of 2, is followed by its
    // children a and b, which have none. This is the shape the decoder checks.
    root.childCount = 2;
    a.name = "a";
    a.meshes = {0};
    // Index 12 of the transform holds the x translation, which comes back as the built node's
    // position.x of 3.
    a.transform[12] = 3;
    b.name = "b";
    // b shows both meshes, so it is built with one child per mesh, and its first child shares a's
    // geometry.
    b.meshes = {0, 1};
    m.nodes = {root, a, b};
    return m;
}

// Returns the ModelAnswerError message, or "accepted" when decoding succeeds; any other exception
// propagates.
std::string why(std::string_view bytes) {
    try {
        decodeModelAnswer(bytes);
    } catch (const ModelAnswerError &e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(ModelAnswer, readsBackWhatWasWritten) {
    // Decoding and then encoding again must give back exactly the same bytes.
    const std::string bytes = encodeModelAnswer(sample());
    const ModelAnswer answer = decodeModelAnswer(bytes);
    ASSERT_FALSE(answer.failed);
    EXPECT_EQ(encodeModelAnswer(answer.model), bytes);
    EXPECT_EQ(answer.model.nodes.at(1).transform[12], 3);
    EXPECT_EQ(answer.model.textures.at(1).bytes.size(), 8u);

    // A failure answer carries only a reason and decodes with failed set.
    const ModelAnswer failure = decodeModelAnswer(encodeModelFailure("no suitable reader"));
    EXPECT_TRUE(failure.failed);
    EXPECT_EQ(failure.reason, "no suitable reader");

    const auto root = buildModelNodes(answer.model);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children().size(), 2u);
    const auto &a = root->children()[0];
    const auto &b = root->children()[1];
    EXPECT_EQ(a->position().x, 3);
    ASSERT_EQ(b->children().size(), 2u); // one child per mesh
    // Mesh 0, shown by two nodes, is built once: both nodes hold the same geometry pointer.
    EXPECT_EQ(b->children()[0]->geometry(), a->geometry());
    const auto *image = std::get_if<QImage>(&a->geometry()->materials.at(0)->diffuse.contents);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(1, 0), QColor(0, 255, 0, 128));
}

// However the writer's buffer cuts the answer into pieces (arrays smaller and larger than what it
// hands over without a copy), the pieces make the same answer; a sink that refuses a piece gets no
// more and the writer says so at its end.
TEST(ModelAnswer, theSameAnswerInPiecesOfAnySizeAndNoneAfterARefusal) {
    ModelData model = sample();
    ModelData::Mesh grid;
    grid.name = "grid";
    // 20000 vertices give 240000 bytes of positions, larger than every buffer size tried below
    // except 1 MiB, so the arrays must cross piece boundaries.
    for (std::uint32_t i = 0; i < 20000; ++i) {
        grid.positions.insert(grid.positions.end(), {float(i), float(i % 7), -float(i)});
        grid.texcoords.insert(grid.texcoords.end(), {float(i % 3), 0.5f});
    }
    // The loop stops at i = 19995, giving 6666 whole triangles; vertices 19998 and 19999 are never
    // indexed.
    for (std::uint32_t i = 0; i + 2 < 20000; i += 3)
        grid.indices.insert(grid.indices.end(), {i, i + 1, i + 2});
    grid.indexBytes = 4;
    model.meshes.push_back(grid);
    model.nodes[2].meshes.push_back(2);

    // Buffer sizes range from one byte, where every piece is tiny, to 1 MiB.
    for (const std::size_t buffer : {size_t(1), size_t(100), size_t(4096), size_t(1) << 20}) {
        std::string out;
        size_t pieces = 0;
        ModelAnswerWriter writer(
            [&](const char *data, size_t size) {
                out.append(data, size);
                ++pieces;
                return true;
            },
            buffer);
        writeModelAnswer(model, writer);
        ASSERT_TRUE(writer.finish()) << buffer;
        const ModelAnswer answer = decodeModelAnswer(out);
        ASSERT_EQ(answer.model.meshes.size(), 3u) << buffer;
        EXPECT_EQ(answer.model.meshes[2].positions, grid.positions) << buffer;
        EXPECT_EQ(answer.model.meshes[2].texcoords, grid.texcoords) << buffer;
        EXPECT_EQ(answer.model.meshes[2].indices, grid.indices) << buffer;
        EXPECT_EQ(answer.model.nodes[2].meshes, model.nodes[2].meshes) << buffer;
        EXPECT_EQ(encodeModelAnswer(answer.model), out) << buffer;

        // Refusal is tried at about five points spread over the pieces counted above; the step is
        // at least 1, so a small piece count still moves forward.
        for (size_t refused = 1; refused <= pieces; refused += std::max<size_t>(pieces / 5, 1)) {
            size_t offered = 0;
            // The sink accepts pieces up to the refused-th and refuses that one; offered equal to
            // refused afterwards shows that no piece came after the refusal.
            ModelAnswerWriter failing([&](const char *, size_t) { return ++offered < refused; },
                                      buffer);
            writeModelAnswer(model, failing);
            EXPECT_FALSE(failing.finish()) << buffer << " " << refused;
            EXPECT_EQ(offered, refused) << buffer;
        }
    }
}

// A cut-off answer, or one with more after its end, is no answer, wherever it is cut.
TEST(ModelAnswer, refusesEveryShortOrLongAnswer) {
    const std::string bytes = encodeModelAnswer(sample());
    // Every strict prefix, the empty one included, must be refused.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_NE(why(std::string_view(bytes).substr(0, n)), "accepted") << n;
    // A single trailing zero byte is refused with a message of its own.
    EXPECT_EQ(why(bytes + '\0'), "the answer goes on after its end");
}

TEST(ModelAnswer, refusesWhatPointsOutsideItsTablesOrTreesOfAnotherShape) {
    // Each case changes the valid sample in one place; error is a part the refusal message must
    // contain.
    struct Case {
        const char *name;
        std::function<void(ModelData &)> change;
        const char *error;
    } cases[] = {
        {"vertex", [](ModelData &m) { m.meshes[0].indices[2] = 3; }, "refers to vertex 3 of 3"},
        {"partial triangle", [](ModelData &m) { m.meshes[0].indices.push_back(0); },
         "partial primitive"},
        {"material", [](ModelData &m) { m.meshes[1].material = 2; }, "names material 2 of 2"},
        {"texture", [](ModelData &m) { m.materials[0].texture = 3; }, "names texture 3 of 2"},
        {"mesh", [](ModelData &m) { m.nodes[2].meshes[1] = 2; }, "shows mesh 2 of 2"},
        {"no root", [](ModelData &m) { m.nodes.clear(); }, "no root node"},
        {"two roots", [](ModelData &m) { m.nodes[0].childCount = 1; }, "more than one root"},
        {"missing child", [](ModelData &m) { m.nodes[0].childCount = 3; },
         "ends before all children"},
        {"empty picture", [](ModelData &m) { m.textures[1].width = 0; }, "size of 0 x 1"},
        {"too deep",
         [](ModelData &m) {
             // 2000 nodes in a chain, each with the next as its only child, nest far past the
             // limit of 1024.
             m.nodes.assign(2000, ModelData::Node{});
             for (size_t i = 0; i + 1 < m.nodes.size(); ++i)
                 m.nodes[i].childCount = 1;
         },
         "deeper than 1024"},
    };
    // A fresh sample for each case keeps one change at a time, and the full message is printed
    // when the expected part is missing.
    for (const Case &c : cases) {
        ModelData m = sample();
        c.change(m);
        EXPECT_NE(why(encodeModelAnswer(m)).find(c.error), std::string::npos)
            << c.name << ": " << why(encodeModelAnswer(m));
    }
}

// Counts that claim more than the answer holds are refused before anything is reserved for them.
TEST(ModelAnswer, refusesCountsLargerThanTheAnswer) {
    const std::string good = encodeModelAnswer(sample());
    const size_t textureCount = 9; // after "VVMA", the version and the kind
    for (std::uint32_t claim : {0xffffffffu, 0x10000000u, 4u}) {
        std::string bytes = good;
        // The four-byte texture count is overwritten in host byte order with huge claims and with
        // 4, which is still more than the two textures written.
        std::memcpy(bytes.data() + textureCount, &claim, 4);
        EXPECT_NE(why(bytes), "accepted") << claim;
    }
    std::string header = good;
    header[0] = 'X';
    EXPECT_EQ(why(header), "the answer does not start like one");
    std::string version = good;
    // The byte right after the four-letter start holds the version; an unknown one is named in the
    // message.
    version[4] = 9;
    EXPECT_EQ(why(version), "the answer is of version 9");
}
