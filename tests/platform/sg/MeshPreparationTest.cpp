// Meshes made ahead on another thread: which meshes of a tree are taken, that the geometries get
// the meshes they would have made themselves, and that a geometry changed or freed meanwhile
// keeps its own. Also the estimates the choice rests on.
#include "platform/sg/MeshPreparation.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <functional>
#include <thread>

using namespace vv::sg;

namespace {

std::shared_ptr<Geometry> starShape(int rays) {
    QPainterPath path;
    for (int i = 0; i < 2 * rays; ++i) {
        const double a = i * kPi / rays, r = i % 2 ? 0.5 : 1.0;
        const QPointF p(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return Geometry::make(Shape{path, 0.01, 0.2});
}

std::shared_ptr<Geometry> label(int characters) {
    QFont font;
    font.setPixelSize(10);
    return Geometry::make(Text{QString(characters, QLatin1Char('e')), font, 0.5, 0.02});
}

void makeOnAnotherThread(MeshPreparation &preparation) {
    std::thread worker([&] { preparation.make(); });
    worker.join();
}

} // namespace

TEST(MeshPreparation, TakesTheMeshesOfATreeWhenTheyAreMuchWorkAndHandsThemOver) {
    const auto big = starShape(3000), text = label(300), box = Geometry::make(Box{1, 1, 1, 0.1});
    NodePtr root = Node::make(big);
    root->addChild(Node::make(text));
    root->addChild(Node::make(box));
    root->addChild(Node::make(big)); // shared: made once
    const Mesh drawn = Geometry(big->parameters()).mesh();

    MeshPreparation preparation(root);
    ASSERT_FALSE(preparation.empty());
    EXPECT_EQ(preparation.size(), 3u);
    EXPECT_GE(preparation.work(), kSlowMeshWork);
    makeOnAnotherThread(preparation);
    EXPECT_TRUE(big->meshPending()); // nothing reaches the tree before adopt()
    preparation.adopt();
    for (const auto &g : {big, text, box})
        EXPECT_FALSE(g->meshPending()) << g->kindName();
    EXPECT_EQ(big->mesh().positions.size(), drawn.positions.size());
    EXPECT_EQ(big->mesh().elements.at(0).indices, drawn.elements.at(0).indices);
    EXPECT_EQ(big->boundingBox().max, Geometry(big->parameters()).boundingBox().max);

    // Nothing left to make.
    EXPECT_TRUE(MeshPreparation(root).empty());
}

TEST(MeshPreparation, LittleWorkStaysWithTheDrawingThread) {
    NodePtr root = Node::make(label(10));
    root->addChild(Node::make(Geometry::make(Sphere{})));
    root->addChild(Node::make(starShape(5)));
    EXPECT_TRUE(MeshPreparation(root).empty());
    EXPECT_TRUE(MeshPreparation(nullptr).empty());
}

TEST(MeshPreparation, AGeometryChangedOrFreedMeanwhileKeepsItsOwn) {
    auto changed = starShape(3000);
    auto freed = starShape(3000);
    NodePtr root = Node::make(changed);
    root->addChild(Node::make(freed));
    MeshPreparation preparation(root);
    ASSERT_EQ(preparation.size(), 2u);
    changed->setParameters(Box{2, 2, 2, 0});
    root->children()[0]->setGeometry(nullptr);
    freed.reset();
    makeOnAnotherThread(preparation);
    preparation.adopt();
    EXPECT_TRUE(changed->meshPending());
    EXPECT_EQ(changed->mesh().bounds().max, Vec3(1, 1, 1)); // the box's own mesh
}

// A tree built on a worker (as a received map's nodes are) comes to the drawing thread with every
// mesh it draws made, as the geometries would have made them, and without the per-instance copy
// of an instanced geometry, which nothing draws.
TEST(MeshPreparation, ATreeBuiltOnAWorkerHasItsMeshesMadeThere) {
    struct Case {
        const char *name;
        std::function<std::shared_ptr<Geometry>()> make;
    };
    const Case cases[] = {
        {"box",
         [] {
             return Geometry::make(Box{1, 2, 3, 0.1});
         }},
        {"sphere",
         [] {
             return Geometry::make(Sphere{0.5, 16});
         }},
        {"plane",
         [] {
             return Geometry::make(Plane{1, 1, 0.1});
         }},
        {"shape", [] { return starShape(40); }},
        {"text", [] { return label(12); }},
    };
    for (const Case &c : cases) {
        NodePtr root;
        std::shared_ptr<Geometry> shared, prototype;
        std::shared_ptr<Geometry> instanced;
        std::thread worker([&] {
            shared = c.make();
            prototype = c.make();
            instanced = Geometry::make(
                Instanced::at(prototype, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, InstanceStyle::Mesh));
            root = Node::make(shared);
            auto child = Node::make(instanced);
            child->addChild(Node::make(shared));
            root->addChild(child);
            makeMeshesNow(root);
        });
        worker.join();
        const std::shared_ptr<Geometry> fresh = c.make();
        for (const auto &g : {shared, prototype}) {
            EXPECT_FALSE(g->meshPending()) << c.name;
            EXPECT_EQ(g->mesh().positions.size(), fresh->mesh().positions.size()) << c.name;
            EXPECT_EQ(g->boundingBox().max, fresh->boundingBox().max) << c.name;
        }
        EXPECT_TRUE(instanced->meshPending()) << c.name << ": the instances' copy was made";
        EXPECT_EQ(instanced->boundingBox().max.y, fresh->boundingBox().max.y + 3) << c.name;
    }
    makeMeshesNow(nullptr); // nothing to do
}

TEST(MeshPreparation, VertexEstimatesMatchTheMeshesOfPrimitives) {
    const Geometry::Parameters cases[] = {
        Box{1, 1, 1, 0},
        Box{1, 2, 3, 0.2, 4},
        Sphere{1, 20},
        Cylinder{1, 1, 12},
        Cone{0.2, 1, 1, 16},
        Capsule{0.5, 2, 10, 6},
        Torus{1, 0.2, 30, 8},
        Tube{0.5, 1, 1, 24},
        Plane{1, 1, 0},
        Plane{2, 1, 0.2, 6},
        Pyramid{},
    };
    for (const auto &p : cases) {
        const Geometry g(p);
        const size_t estimate = g.vertexEstimate();
        EXPECT_EQ(estimate, g.mesh().positions.size()) << g.kindName();
        EXPECT_EQ(g.vertexEstimate(), g.mesh().positions.size()) << g.kindName() << " once made";
    }
    // Outlines are estimated before they are flattened: within a factor of two.
    for (const auto &g : {starShape(500), label(200)}) {
        const double estimate = double(g->vertexEstimate());
        const double made = double(g->mesh().positions.size());
        EXPECT_GT(estimate, made / 2) << g->kindName();
        EXPECT_LT(estimate, made * 2) << g->kindName();
    }
}
