// What sample models read into, pinned as stored tree descriptions (names, transforms, vertex
// data, materials, pixels and what is shared): a change in how models are read must not change
// the nodes a model becomes.
#include "scene/ModelReader.h"

#include "support/ModelTree.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vv;

namespace {

struct Sample {
    const char *name;
    QString path;
};

class ModelTrees : public ::testing::TestWithParam<Sample> {};

std::string stored(const QString &name) {
    return test::readFile(test::fixture(QStringLiteral("models/trees/") + name));
}

} // namespace

TEST_P(ModelTrees, fromDiskAndFromMemoryAsStored) {
    const Sample &s = GetParam();
    ModelReader reader;
    EXPECT_EQ(test::ModelTree::describe(reader.read(ModelReader::Request::file(s.path)).root),
              stored(QString::fromLatin1(s.name) + ".tree"));
    QFile file(s.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(test::ModelTree::describe(
                  reader.read(ModelReader::Request::fromBytes(file.readAll(), s.path)).root),
              stored(QString::fromLatin1(s.name) + ".bytes.tree"));
    EXPECT_EQ(test::ModelTree::describe(
                  reader.read(ModelReader::Request::fileAlone(s.path, s.path)).root),
              stored(QString::fromLatin1(s.name) + ".bytes.tree"));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ModelTrees,
    ::testing::Values(
        Sample{"BabyBed", QStringLiteral(VV_SOURCE_DIR "/resources/samples/3D/BabyBed.glb")},
        Sample{"BabyStroller",
               QStringLiteral(VV_SOURCE_DIR "/resources/samples/3D/BabyStroller.glb")},
        Sample{"DiaperChangingTable",
               QStringLiteral(VV_SOURCE_DIR "/resources/samples/3D/DiaperChangingTable.glb")},
        Sample{"textured", test::fixture("models/textured.glb")},
        Sample{"cube", test::fixture("render/cube.obj")}),
    [](const ::testing::TestParamInfo<Sample> &info) { return std::string(info.param.name); });
