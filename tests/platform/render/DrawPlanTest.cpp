// The draw plan of a frame, on the processor: which nodes draw, in which order, and which of them
// draw together in one call.
#include "platform/render/DrawPlan.h"
#include "platform/render/GeometryContent.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

using namespace vv::sg;

namespace {

// Meshes and textures answered from the geometries themselves, as a GPU cache would (one mesh
// for geometries of equal content), minus the GPU and the coarser copies.
class GeometrySources : public DrawSources {
public:
    // Meshes are cached by geometryContentKey, so geometries made apart with equal content get the
    // same MeshFacts pointer, which is what lets their nodes share a batch; a geometry whose key
    // is empty is keyed by its own address and shares with no other. The second argument is
    // ignored.
    const MeshFacts *meshFor(const DrawNode &item, double) override {
        const Geometry *g = item.node->geometry().get();
        std::string key = geometryContentKey(*g);
        if (key.empty())
            key = std::to_string(reinterpret_cast<std::uintptr_t>(g));
        auto it = meshes_.find(key);
        if (it == meshes_.end())
            it = meshes_.emplace(key, MeshFacts::of(*g)).first;
        // The map owns each MeshFacts, and unordered_map keeps element addresses across later
        // insertions, so the returned pointer stays valid while this object lives.
        return &it->second;
    }
    // Only a non-null QImage counts as a texture; colours and null images give nullptr. All images
    // with an alpha channel share one TextureFacts and all without share the other, so textures
    // differ here only in whether they have alpha.
    const TextureFacts *textureFor(const MaterialProperty &p) override {
        const auto *image = std::get_if<QImage>(&p.contents);
        if (!image || image->isNull())
            return nullptr;
        return image->hasAlphaChannel() ? &withAlpha_ : &opaque_;
    }

private:
    std::unordered_map<std::string, MeshFacts> meshes_;
    TextureFacts opaque_{false}, withAlpha_{true};
};

// Each call makes a new object: equal calls give geometries and materials of equal content that
// are still distinct.
std::shared_ptr<Geometry> box(const QColor &colour = Qt::red) {
    auto g = Geometry::make(Box{0.2, 0.2, 0.2, 0});
    g->materials = {Material::withColor(colour)};
    return g;
}

// An outline segment: a line mesh of `vertices` vertices.
std::shared_ptr<Geometry> lines(const std::shared_ptr<Material> &material, int vertices = 2) {
    // Vertices lie 0.01 apart along x and are indexed once each in order, so the vertex count both
    // decides the size checked against kBatchedLineVertices and makes meshes of different counts
    // differ in content.
    Mesh m;
    MeshElement e;
    e.type = PrimitiveType::Lines;
    for (int i = 0; i < vertices; ++i) {
        m.positions.push_back({float(i) * 0.01f, 0, 0});
        e.indices.push_back(std::uint32_t(i));
    }
    m.elements = {e};
    auto g = Geometry::custom(std::move(m));
    g->materials = {material};
    return g;
}

// With the camera at z 5, a larger z is nearer to it; the node is returned so a case can change it
// further.
NodePtr at(const NodePtr &parent, std::shared_ptr<Geometry> geometry, const QString &name, double z,
           double x = 0) {
    auto node = Node::make(std::move(geometry), name);
    node->setPosition({x, 0, z});
    parent->addChild(node);
    return node;
}

// `count` nodes named name0, name1, ... showing `geometry`, side by side at depth z.
void row(const NodePtr &parent, const std::function<std::shared_ptr<Geometry>()> &geometry,
         const QString &name, std::size_t count, double z = 0) {
    // The nodes step 0.25 apart in x from -1, all at one depth, so their order in the frame comes
    // only from the order they were added.
    for (std::size_t i = 0; i < count; ++i)
        at(parent, geometry(), name + QString::number(i), z, -1 + 0.25 * double(i));
}

// Batches in order: a single node by its name, a group as "instanced:" or "lines:" with the
// name of its first node and how many it holds.
QString describe(const DrawPlan &plan) {
    QStringList out;
    for (const DrawBatch &b : plan.batches) {
        // The batch is named by the node of its first call; the batch holds indices into
        // plan.calls.
        QString name = plan.calls[b.calls.front()].item->node->name();
        if (b.kind == DrawBatch::Kind::Instanced)
            name = QStringLiteral("instanced:%1x%2").arg(name).arg(b.calls.size());
        else if (b.kind == DrawBatch::Kind::Lines)
            name = QStringLiteral("lines:%1x%2").arg(name).arg(b.calls.size());
        out << name;
    }
    // A row of eight clones between two single nodes gives, for example, "front instanced:clone0x8
    // back".
    return out.join(' ');
}

using Setup = std::function<void(const NodePtr &root)>;

struct Case {
    const char *what;
    Setup setup;
    const char *expected;
};

// kMany is the smallest group drawn instanced and kFew one less; the expected strings spell out 8
// and seven clones, so they assume kInstancedNodes is 8.
const std::size_t kMany = kInstancedNodes, kFew = kInstancedNodes - 1;

const Case cases[] = {
    // order
    {"opaque nodes draw front to back",
     [](const NodePtr &r) {
         // With the camera at z 5, near at 2 is closest and far at -3 farthest, so front to back
         // gives near, middle, far.
         at(r, box(), "far", -3);
         at(r, box(), "near", 2);
         at(r, box(), "middle", 0);
     },
     "near middle far"},
    {"transparent nodes draw after the opaque ones, back to front",
     [](const NodePtr &r) {
         // Alpha 128 makes the glass transparent: the opaque nodes come first front to back (1,
         // then -3), then the glass back to front (-2, then 2).
         at(r, box(QColor(0, 0, 255, 128)), "glassNear", 2);
         at(r, box(), "solidFar", -3);
         at(r, box(QColor(0, 0, 255, 128)), "glassFar", -2);
         at(r, box(), "solidNear", 1);
     },
     "solidNear solidFar glassFar glassNear"},
    {"rendering order comes before depth and transparency",
     [](const NodePtr &r) {
         // Rendering order 10 sends overlay to the end although it is nearest and opaque.
         at(r, box(), "overlay", 2)->setRenderingOrder(10);
         at(r, box(QColor(0, 0, 255, 128)), "glass", 1);
         at(r, box(), "solid", -3);
     },
     "solid glass overlay"},
    {"a node's opacity, a material's transparency and a texture's alpha make it transparent",
     [](const NodePtr &r) {
         // Each of the three sources of transparency moves its node into the back-to-front pass:
         // decal at 0 draws first of them and faded at 2 last.
         at(r, box(), "faded", 2)->setOpacity(0.5);
         auto thin = box();
         thin->firstMaterial()->transparency = 0.5;
         at(r, thin, "thin", 1);
         auto decal = box();
         QImage image(4, 4, QImage::Format_ARGB32);
         image.fill(Qt::transparent);
         decal->firstMaterial()->diffuse.contents = image;
         at(r, decal, "decal", 0);
         at(r, box(), "solid", -3);
     },
     "solid decal thin faded"},
    {"a fully transparent node draws nothing, not even into depth",
     [](const NodePtr &r) {
         // Alpha 0, transparency 0 and opacity 0 each drop the node, while alpha 1 of 255 still
         // draws, after the opaque label.
         at(r, box(QColor(255, 255, 255, 0)), "clearColour", 1);
         auto clear = box();
         clear->firstMaterial()->transparency = 0;
         at(r, clear, "clearMaterial", 1);
         at(r, box(), "invisibleNode", 1)->setOpacity(0);
         at(r, box(QColor(255, 255, 255, 1)), "barelyThere", 1);
         at(r, box(), "label", 0);
     },
     "label barelyThere"},
    {"an occluder draws as opaque, in depth order",
     [](const NodePtr &r) {
         // Writing no colour, the occluder counts as opaque despite its alpha 0 colour, so it is
         // kept and draws by depth ahead of behind.
         auto occluder = box(QColor(255, 255, 255, 0));
         occluder->firstMaterial()->colorBufferWriteMask = ColorMaskNone;
         at(r, occluder, "occluder", 1);
         at(r, box(), "behind", -2);
     },
     "occluder behind"},
    {"a material that writes neither colour nor depth draws nothing",
     [](const NodePtr &r) {
         // hitOnly writes neither colour nor depth and is dropped; depthless still writes colour
         // and draws transparent; the masked occluder writes depth and draws first as opaque.
         auto hitOnly = box();
         hitOnly->firstMaterial()->colorBufferWriteMask = ColorMaskNone;
         hitOnly->firstMaterial()->writesToDepthBuffer = false;
         at(r, hitOnly, "hitOnly", 1);
         auto depthless = box(QColor(0, 0, 255, 128));
         depthless->firstMaterial()->writesToDepthBuffer = false;
         at(r, depthless, "depthless", 2);
         auto occluder = box();
         occluder->firstMaterial()->colorBufferWriteMask = ColorMaskNone;
         at(r, occluder, "occluder", 0);
     },
     "occluder depthless"},
    {"nodes drawn through image filters are left to their pass",
     [](const NodePtr &r) {
         // The test body gives the node named filtered a filter group, so only plain stays in this
         // plan.
         at(r, box(), "plain", 0);
         at(r, box(), "filtered", 1);
     },
     "plain"},

    // instancing
    {"opaque nodes of one geometry draw instanced from the threshold on",
     [](const NodePtr &r) {
         // All the nodes show one geometry object and form one instanced batch named by its first
         // node.
         auto shared = box();
         row(
             r, [&] { return shared; }, "clone", kMany);
     },
     "instanced:clone0x8"},
    {"geometries and materials made apart but equal draw instanced as one",
     [](const NodePtr &r) {
         // Each node gets its own box(); they batch only because meshes are matched by content and
         // equal materials count as one look.
         row(
             r, [] { return box(); }, "item", kMany);
     },
     "instanced:item0x8"},
    {"below the threshold they draw one by one",
     [](const NodePtr &r) {
         auto shared = box();
         row(
             r, [&] { return shared; }, "clone", kFew);
     },
     "clone0 clone1 clone2 clone3 clone4 clone5 clone6"},
    {"an instanced batch stands where its first node stands in the order",
     [](const NodePtr &r) {
         auto shared = box();
         // front at 3 and back at -3 bracket the clones at depth 0, and the batch takes its first
         // clone's place between them.
         at(r, box(Qt::green), "front", 3);
         row(
             r, [&] { return shared; }, "clone", kMany);
         at(r, box(Qt::blue), "back", -3);
     },
     "front instanced:clone0x8 back"},
    {"transparent nodes and nodes of another opacity or order are not instanced together",
     [](const NodePtr &r) {
         // The glass is transparent and draws one by one; seven clones and dimmer would make
         // eight, so their drawing one by one shows that an opacity of 0.9999 keeps dimmer apart,
         // while rendering order 1 sends later to the end.
         auto glass = box(QColor(0, 0, 255, 128));
         row(
             r, [&] { return glass; }, "glass", kMany);
         auto shared = box();
         row(
             r, [&] { return shared; }, "clone", kFew, -1);
         at(r, shared, "dimmer", -1.5)->setOpacity(0.9999);
         at(r, shared, "later", -1.5)->setRenderingOrder(1);
     },
     // Equal depths keep the frame's order.
     "clone0 clone1 clone2 clone3 clone4 clone5 clone6 dimmer glass0 glass1 glass2 glass3 glass4 "
     "glass5 glass6 glass7 later"},

    // line batches
    {"small line meshes of one material draw in one call from the threshold on",
     [](const NodePtr &r) {
         // One material object serves all the segments; the expected "x8" assumes
         // kBatchedLineNodes is 8.
         auto ink = Material::withColor(Qt::white);
         row(
             r, [&] { return lines(ink); }, "segment", kBatchedLineNodes);
     },
     "lines:segment0x8"},
    {"small line meshes of materials made apart but equal draw in one call",
     [](const NodePtr &r) {
         row(
             r, [] { return lines(Material::withColor(Qt::white)); }, "segment", kBatchedLineNodes);
     },
     "lines:segment0x8"},
    {"line meshes over the vertex limit, or too few of them, draw one by one",
     [](const NodePtr &r) {
         // Of lengths of their own: equal meshes would draw instanced.
         auto ink = Material::withColor(Qt::white);
         // more starts at 2 and grows on each call, so the meshes get kBatchedLineVertices + 2, +
         // 3 and so on vertices: all over the limit, each of its own content. lone is a single
         // mesh of another material, too few for a batch.
         int more = 2;
         row(
             r, [&] { return lines(ink, int(kBatchedLineVertices) + more++); }, "long",
             kBatchedLineNodes);
         row(
             r, [&] { return lines(Material::withColor(Qt::green)); }, "lone", 1, -1);
     },
     "long0 long1 long2 long3 long4 long5 long6 long7 lone0"},

    // instanced geometries
    {"an instanced geometry draws all its instances in one call",
     [](const NodePtr &r) {
         // Three sprites and two meshes each draw in one call, and the geometry with no positions
         // draws nothing; meshes at 1 is nearer than points at 0, so it comes first.
         auto points = Geometry::make(
             Instanced::at(box(), {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}, InstanceStyle::Sprite));
         auto meshes =
             Geometry::make(Instanced::at(box(), {{0, 0, 0}, {0.5, 0, 0}}, InstanceStyle::Mesh));
         at(r, points, "points", 0);
         at(r, meshes, "meshes", 1);
         at(r, Geometry::make(Instanced::at(box(), {})), "none", 1);
     },
     "meshes points"},
};

// gtest shows a failing case by its description.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

// gtest allows only letters, digits and underscores in parameter names, so everything else is
// dropped: "opaque nodes draw front to back" becomes "opaquenodesdrawfronttoback". Descriptions
// must stay unique once stripped.
std::string caseName(const char *what) {
    std::string name;
    for (const char *p = what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

class DrawPlanTest : public ::testing::TestWithParam<Case> {};

TEST_P(DrawPlanTest, OrdersAndGroupsTheFrame) {
    const Case &c = GetParam();
    auto scene = Scene::make();
    c.setup(scene->rootNode);
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 0, 5});
    FrameState frame = FrameState::build(*scene, camera, QSize(160, 120), 0, nullptr);
    // Giving the node named filtered a filter group after the frame is built is what takes it out
    // of the plan in the filter case.
    for (DrawNode &n : frame.nodes)
        if (n.node->name() == QLatin1String("filtered"))
            n.filterGroup = 0;
    GeometrySources sources;
    EXPECT_EQ(describe(DrawPlan::make(frame, sources)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawPlanTest, ::testing::ValuesIn(cases),
                         [](const auto &info) { return caseName(info.param.what); });

// A material that differs from its neighbours' in one value: only values that are drawn keep its
// node out of their instanced batch.
struct LookCase {
    const char *what;
    std::function<void(Material &)> change;
    bool drawsApart;
};

// Each change is made to one box's material beside eight equal boxes: true means the odd node
// draws by itself after the batch, false that its material still counts as equal and it joins as
// the ninth.
const LookCase lookCases[] = {
    {"diffuse colour", [](Material &m) { m.diffuse.contents = QColor(Qt::blue); }, true},
    {"diffuse intensity", [](Material &m) { m.diffuse.intensity = 0.5; }, true},
    {"diffuse wrap", [](Material &m) { m.diffuse.wrapS = WrapMode::Repeat; }, true},
    {"diffuse image",
     [](Material &m) {
         QImage image(2, 2, QImage::Format_RGB32);
         image.fill(Qt::red);
         m.diffuse.contents = image;
     },
     true},
    {"emission", [](Material &m) { m.emission.contents = QColor(Qt::darkRed); }, true},
    {"specular", [](Material &m) { m.specular.contents = QColor(Qt::white); }, true},
    {"specular intensity", [](Material &m) { m.specular.intensity = 0.5; }, true},
    {"shininess", [](Material &m) { m.shininess = 0.25; }, true},
    {"two sides", [](Material &m) { m.doubleSided = true; }, true},
    {"lighting model", [](Material &m) { m.lightingModel = LightingModel::Phong; }, true},
    {"colour mask", [](Material &m) { m.colorBufferWriteMask = ColorMaskRed; }, true},
    {"depth writing", [](Material &m) { m.writesToDepthBuffer = false; }, true},
    {"depth reading", [](Material &m) { m.readsFromDepthBuffer = false; }, true},
    {"name", [](Material &m) { m.name = QStringLiteral("other"); }, false},
    {"reflective channel", [](Material &m) { m.reflective.contents = QColor(Qt::white); }, false},
};

TEST(DrawPlanLook, OnlyDrawnValuesOfAMaterialKeepANodeOutOfItsKindsBatch) {
    for (const LookCase &c : lookCases) {
        SCOPED_TRACE(c.what);
        auto scene = Scene::make();
        row(
            scene->rootNode, [] { return box(); }, "item", kMany);
        // The odd node at -1 lies behind the row at 0, so when kept apart it comes after the
        // batch.
        auto odd = box();
        c.change(*odd->firstMaterial());
        at(scene->rootNode, odd, "odd", -1);
        auto camera = Node::make("Camera");
        camera->setCamera(std::make_shared<Camera>());
        camera->setPosition({0, 0, 5});
        GeometrySources sources;
        const FrameState frame = FrameState::build(*scene, camera, QSize(160, 120), 0, nullptr);
        EXPECT_EQ(describe(DrawPlan::make(frame, sources)),
                  c.drawsApart ? QStringLiteral("instanced:item0x8 odd")
                               : QStringLiteral("instanced:item0x9"));
    }
}

// The shading a node's call is drawn with: the simplest that shows its material as it is.
struct ShadingCase {
    const char *what;
    std::function<std::shared_ptr<Geometry>()> geometry;
    Shading expected;
};

// Sets the lighting model and the specular colour and intensity of a fresh box; the highlight is
// black at full intensity unless given.
std::shared_ptr<Geometry> lit(LightingModel model, const QColor &specular = Qt::black,
                              double intensity = 1) {
    auto g = box();
    g->firstMaterial()->lightingModel = model;
    g->firstMaterial()->specular = {specular, intensity};
    return g;
}

// A black or zero-intensity highlight reduces Blinn and Phong to Lambert, and even the faint
// QColor(0, 0, 1) keeps Phong; line meshes without normals draw constant, while lit sprites stay
// lit.
const ShadingCase shadingCases[] = {
    {"an unlit material draws constant", [] { return lit(LightingModel::Constant, Qt::white); },
     Shading::Constant},
    {"a mesh without normals draws constant", [] { return lines(Material::withColor(Qt::white)); },
     Shading::Constant},
    {"Lambert draws Lambert", [] { return lit(LightingModel::Lambert, Qt::white); },
     Shading::Lambert},
    {"Blinn with a black highlight draws Lambert", [] { return lit(LightingModel::Blinn); },
     Shading::Lambert},
    {"Phong with a highlight of no intensity draws Lambert",
     [] { return lit(LightingModel::Phong, Qt::white, 0); }, Shading::Lambert},
    {"Blinn with a highlight draws Blinn", [] { return lit(LightingModel::Blinn, Qt::gray); },
     Shading::Blinn},
    {"Phong with a highlight draws Phong",
     [] { return lit(LightingModel::Phong, QColor(0, 0, 1)); }, Shading::Phong},
    {"sprites are lit though they carry no normals",
     [] {
         return Geometry::make(Instanced::at(lit(LightingModel::Blinn, Qt::white), {{0, 0, 0}},
                                             InstanceStyle::Sprite));
     },
     Shading::Blinn},
    {"unlit sprites draw constant",
     [] {
         return Geometry::make(
             Instanced::at(lit(LightingModel::Constant), {{0, 0, 0}}, InstanceStyle::Sprite));
     },
     Shading::Constant},
};

void PrintTo(const ShadingCase &c, std::ostream *os) {
    *os << c.what;
}

class DrawPlanShadingTest : public ::testing::TestWithParam<ShadingCase> {};

TEST_P(DrawPlanShadingTest, EachCallNamesTheSimplestShadingOfItsMaterial) {
    const ShadingCase &c = GetParam();
    auto scene = Scene::make();
    at(scene->rootNode, c.geometry(), "node", 0);
    auto camera = Node::make("Camera");
    camera->setCamera(std::make_shared<Camera>());
    camera->setPosition({0, 0, 5});
    GeometrySources sources;
    const DrawPlan plan =
        DrawPlan::make(FrameState::build(*scene, camera, QSize(160, 120), 0, nullptr), sources);
    // One node of a plain or instanced geometry gives exactly one call, and ASSERT stops before
    // calls[0] is read if it does not.
    ASSERT_EQ(plan.calls.size(), 1u);
    // Compared as int, so a mismatch is reported as two numbers.
    EXPECT_EQ(int(plan.calls[0].shading), int(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawPlanShadingTest, ::testing::ValuesIn(shadingCases),
                         [](const auto &info) { return caseName(info.param.what); });

} // namespace
