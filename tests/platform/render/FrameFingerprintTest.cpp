// Whether a frame shows what the frame before it showed: the same scene built again keeps its
// fingerprint, and every change a user could see changes it.
#include "platform/render/FrameFingerprint.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Scene.h"

#include "support/TestImageFilter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vv::sg;

namespace {

// Each call to fingerprint or view rebuilds the FrameState from the fixture's current fields, so a
// case needs only to change the scene, camera, size or background before the next call. The scene
// holds a red box at the origin, an instanced sphere prototype drawn as sprites at x = 1 and x =
// -1, and a lamp; the camera node is not added to the scene.
struct Fixture {
    std::shared_ptr<Scene> scene = Scene::make();
    NodePtr camera = Node::make("Camera");
    NodePtr box, points, lamp;
    // Size and background are fields rather than constants so that cases can change them; both
    // feed every fingerprint and view.
    QSize size{160, 120};
    QColor background = Qt::black;

    Fixture() {
        camera->setCamera(std::make_shared<Camera>());
        camera->setPosition({0, 0, 5});
        auto g = Geometry::make(Box{0.5, 0.5, 0.5, 0});
        g->materials = {Material::withColor(Qt::red)};
        box = Node::make(g, "box");
        scene->rootNode->addChild(box);
        points = Node::make(
            Geometry::make(Instanced::at(Geometry::make(Sphere{0.1, 8}), {{1, 0, 0}, {-1, 0, 0}},
                                         InstanceStyle::Sprite)),
            "points");
        scene->rootNode->addChild(points);
        lamp = Node::make("lamp");
        lamp->setLight(std::make_shared<Light>());
        lamp->setPosition({0, 2, 2});
        scene->rootNode->addChild(lamp);
    }
    // The value may be absent: the filter test at the end expects no value once a node carries
    // image filters.
    std::optional<std::uint64_t> fingerprint() const {
        return frameFingerprint(FrameState::build(*scene, camera, size, 0, nullptr), background);
    }
    // The view value is always present and is built from the same frame and background; the
    // parameterised test expects it to move only for cases flagged as changes of the view.
    std::uint64_t view() const {
        return viewFingerprint(FrameState::build(*scene, camera, size, 0, nullptr), background);
    }
};

struct Case {
    const char *what;
    std::function<void(Fixture &)> change;
    // A change of the point of view, the viewport or the background: the view's own part of
    // the fingerprint changes with it, and with nothing else.
    bool ofTheView = false;
};

// The changes are kept tiny so a coarse fingerprint would miss them: the camera rises 0.01, the
// box shifts 0.001 along z, and the width goes from 160 to 161 pixels.
const Case changes[] = {
    {"the camera moves",
     [](Fixture &f) {
         f.camera->setPosition({0, 0.01, 5});
     },
     true},
    {"the camera's field of view", [](Fixture &f) { f.camera->camera()->fieldOfView = 50; }, true},
    {"the view is resized",
     [](Fixture &f) {
         f.size = {161, 120};
     },
     true},
    {"the background", [](Fixture &f) { f.background = Qt::white; }, true},
    {"a node moves",
     [](Fixture &f) {
         f.box->setPosition({0, 0, 0.001});
     }},
    {"a node fades", [](Fixture &f) { f.box->setOpacity(0.5); }},
    {"a node is hidden", [](Fixture &f) { f.box->setHidden(true); }},
    {"a node is added",
     [](Fixture &f) { f.scene->rootNode->addChild(Node::make(f.box->geometry())); }},
    {"a node's rendering order", [](Fixture &f) { f.box->setRenderingOrder(3); }},
    {"a geometry's parameters",
     [](Fixture &f) {
         f.box->geometry()->setParameters(Box{0.6, 0.5, 0.5, 0});
     }},
    {"a node shows another geometry",
     [](Fixture &f) { f.box->setGeometry(f.box->geometry()->copy()); }},
    {"a material's colour changed in place",
     [](Fixture &f) { f.box->geometry()->firstMaterial()->diffuse.contents = QColor(Qt::green); }},
    {"a material's image drawn into",
     [](Fixture &f) {
         QImage image(2, 2, QImage::Format_RGB32);
         image.fill(Qt::blue);
         auto &m = *f.box->geometry()->firstMaterial();
         m.diffuse.contents = image;
         // Fingerprinting once after the image is set, then drawing into that same image through
         // the variant, checks that a pixel changed in place still changes the next fingerprint,
         // not only a newly assigned image.
         f.fingerprint(); // the image as it was
         std::get<QImage>(m.diffuse.contents).setPixelColor(0, 0, Qt::red);
     }},
    {"a material's transparency",
     [](Fixture &f) { f.box->geometry()->firstMaterial()->transparency = 0.5; }},
    {"a material's lighting model",
     [](Fixture &f) {
         f.box->geometry()->firstMaterial()->lightingModel = LightingModel::Constant;
     }},
    {"a material's highlight",
     [](Fixture &f) { f.box->geometry()->firstMaterial()->specular.intensity = 0.5; }},
    {"the instances of an instanced geometry",
     [](Fixture &f) {
         // Only the second instance moves, from (-1, 0, 0) to (-1, 0.5, 0); the prototype and the
         // style stay the same.
         f.points->geometry()->setParameters(Instanced::at(
             Geometry::make(Sphere{0.1, 8}), {{1, 0, 0}, {-1, 0.5, 0}}, InstanceStyle::Sprite));
     }},
    {"a light moves",
     [](Fixture &f) {
         f.lamp->setPosition({0, 2, 3});
     }},
    {"a light's colour", [](Fixture &f) { f.lamp->light()->color = Qt::yellow; }},
};

// This lets gtest print a case by its description in failure messages rather than as raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

class FrameFingerprintTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameFingerprintTest, ChangesWithWhatTheFrameShows) {
    Fixture f;
    const auto before = f.fingerprint();
    const std::uint64_t viewBefore = f.view();
    ASSERT_TRUE(before);
    // Without equal values for an unchanged rebuild, the inequality below would pass for any
    // change, even one that was not caught.
    EXPECT_EQ(f.fingerprint(), before) << "the same scene built again";
    EXPECT_EQ(f.view(), viewBefore) << "the same view built again";
    GetParam().change(f);
    EXPECT_NE(f.fingerprint(), before);
    // This comparison checks both directions: a view change must move the view value, and any
    // other change, such as moving the box, must leave it as it was.
    EXPECT_EQ(f.view() != viewBefore, GetParam().ofTheView);
}

// gtest names allow only letters, digits and underscores, so only the alphanumeric characters of
// the description are kept; "the camera's field of view" becomes "thecamerasfieldofview". The cast
// to unsigned char keeps isalnum defined for negative char values.
INSTANTIATE_TEST_SUITE_P(Changes, FrameFingerprintTest, ::testing::ValuesIn(changes),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(FrameFingerprint, AFrameWithImageFiltersHasNoneAsItsFiltersRunOnTheirOwnClock) {
    Fixture f;
    // The filter returns its image unchanged, so the missing fingerprint follows from a filter
    // being present, not from what it draws.
    f.box->setFilters({std::make_shared<vv::test::TestFilter>(
        "same", [](QImage image, double) { return image; })});
    EXPECT_FALSE(f.fingerprint());
}

} // namespace
