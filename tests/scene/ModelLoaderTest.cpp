// Reading model files into nodes: GLB from memory and from disk, OBJ with its material and
// texture beside it, broken files, and the importer's confinement to the model's own folder.
#include "scene/ModelLoader.h"

#include "support/GlbWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vv;

namespace {

// A red 1 x 2 x 3 box moved 5 along x and a half-transparent green cube, written into one GLB.
std::string twoBoxes() {
    auto red = test::glbBox("RedBox", 1, 2, 3);
    red.color[0] = 1, red.color[1] = 0, red.color[2] = 0;
    red.translation[0] = 5;
    auto green = test::glbBox("GreenBox", 0.5f, 0.5f, 0.5f);
    green.color[0] = 0, green.color[1] = 1, green.color[2] = 0, green.color[3] = 0.5f;
    return test::makeGlb({red, green});
}

// Both boxes are found by name at any depth; the bounding-box size checks that the box extents
// survive loading.
void expectTwoBoxes(const sg::NodePtr &root) {
    ASSERT_TRUE(root);
    const auto red = root->childNode("RedBox", true);
    const auto green = root->childNode("GreenBox", true);
    ASSERT_TRUE(red && green);
    EXPECT_NEAR(red->position().x, 5, 1e-6);
    ASSERT_TRUE(red->geometry());
    const sg::Vec3 size = red->geometry()->boundingBox().size();
    EXPECT_NEAR(size.x, 1, 1e-5);
    EXPECT_NEAR(size.y, 2, 1e-5);
    EXPECT_NEAR(size.z, 3, 1e-5);
    // Twelve triangles, two per face, with one normal for each position.
    EXPECT_EQ(red->geometry()->mesh().elements.at(0).primitiveCount(), 12);
    EXPECT_EQ(red->geometry()->mesh().normals.size(), red->geometry()->mesh().positions.size());
    const QColor *c = red->geometry()->materials.at(0)->diffuse.color();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->red(), 255);
    EXPECT_EQ(c->green(), 0);
    const QColor *g = green->geometry()->materials.at(0)->diffuse.color();
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->alphaF(), 0.5, 0.01);
}

} // namespace

TEST(ModelLoader, readsGlbFromMemoryAndFromDisk) {
    const std::string bytes = twoBoxes();
    expectTwoBoxes(ModelLoader::loadBytes(QByteArray::fromStdString(bytes), "boxes.glb"));

    QTemporaryDir dir;
    ASSERT_TRUE(test::writeFile(dir.filePath("boxes.glb"), bytes));
    expectTwoBoxes(ModelLoader::loadFile(dir.filePath("boxes.glb")));
}

TEST(ModelLoader, readsObjWithMaterialAndTextureBesideIt) {
    QString error;
    const auto root = ModelLoader::loadFile(test::fixture("render/cube.obj"), &error);
    ASSERT_TRUE(root) << error.toStdString();
    sg::NodePtr cube;
    // The callback returns false once a node with geometry has been found, asking the walk to stop
    // there.
    root->walk([&](const sg::NodePtr &n) {
        if (n->geometry())
            cube = n;
        return !cube;
    });
    ASSERT_TRUE(cube);
    const sg::Mesh &mesh = cube->geometry()->mesh();
    EXPECT_EQ(mesh.elements.at(0).primitiveCount(), 12); // six quads, triangulated
    EXPECT_EQ(mesh.texcoords.size(), mesh.positions.size());
    const auto &material = cube->geometry()->materials.at(0);
    EXPECT_EQ(material->name, "Checker");
    const auto *image = std::get_if<QImage>(&material->diffuse.contents);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2, 2));
    EXPECT_EQ(image->pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(ModelLoader, brokenAndMissingFilesGiveNoNodeAndAReason) {
    QString error;
    // Every failure gives a null node; the reason is checked only for the broken file.
    EXPECT_FALSE(ModelLoader::loadFile(test::fixture("render/broken.glb"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ModelLoader::loadFile(test::fixture("render/missing.glb"), &error));
    // An HTML error page under a .glb name and an empty OBJ are both refused when read from
    // memory.
    EXPECT_FALSE(ModelLoader::loadBytes("<html><body>404 Not Found</body></html>", "model.glb"));
    EXPECT_FALSE(ModelLoader::loadBytes({}, "model.obj"));
}

TEST(ModelLoader, readsNoFileOutsideTheModelsFolder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("model");
    // The material file sits one level above the model's folder and is reached with ../; a green
    // colour would show that it had been read.
    const std::string outsideMaterial = "newmtl Secret\nKd 0 1 0\n";
    ASSERT_TRUE(test::writeFile(dir.filePath("secret.mtl"), outsideMaterial));
    const std::string obj =
        "mtllib ../secret.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Secret\nf 1 2 3\n";
    ASSERT_TRUE(test::writeFile(dir.filePath("model/escape.obj"), obj));

    for (const auto &root :
         {ModelLoader::loadFile(dir.filePath("model/escape.obj")),
          ModelLoader::loadBytes(QByteArray::fromStdString(obj), "escape.obj")}) {
        ASSERT_TRUE(root);
        bool green = false;
        root->walk([&](const sg::NodePtr &n) {
            if (n->geometry())
                for (const auto &m : n->geometry()->materials)
                    if (const QColor *c = m->diffuse.color(); c && *c == QColor(0, 255, 0))
                        green = true;
            return true;
        });
        EXPECT_FALSE(green) << "the material file outside the model's folder was read";
    }
}

TEST(ModelLoader, usdAndSceneKitFilesAreKnownUnreadable) {
    // Extensions match regardless of case, as b.USD shows; a name that only contains usdz, or is
    // just scn, is not matched.
    for (const char *name : {"a.usdz", "b.USD", "c.usda", "d.usdc", "e.scn"})
        EXPECT_TRUE(ModelLoader::isUnreadableOnLinux(name)) << name;
    for (const char *name : {"a.glb", "b.obj", "usdz.dae", "scn"})
        EXPECT_FALSE(ModelLoader::isUnreadableOnLinux(name)) << name;
}
