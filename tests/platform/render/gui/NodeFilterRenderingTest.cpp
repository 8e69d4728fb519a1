// Nodes with image filters, drawn off screen: the filtered subtree is drawn apart, passed through
// its filters (their animated inputs too) and laid over the rest of the frame in its place.
#include "platform/render/OffscreenRenderer.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/ImageFilter.h"
#include "platform/sg/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vv;
using namespace vv::sg;

namespace {

// The picture size every case is drawn at; the three sample points below lie inside it.
constexpr QSize kSize(160, 120);
// Where the left plane, the right box and a corner of the background are drawn.
const QPoint kLeft(49, 60), kRight(114, 60), kCorner(2, 2);

// A filter made of a function of the picture and one input, "inputLevel".
class TestFilter : public ImageFilter {
public:
    using Apply = std::function<QImage(QImage, double level)>;
    // The level starts at the value given, or 0, and is what apply_ receives on each outputImage
    // call.
    TestFilter(QString name, Apply apply, double level = 0)
        : ImageFilter(std::move(name)), apply_(std::move(apply)), level_(level) {}
    // Only "inputLevel" is answered; any other key gives nullopt, as if the filter had no such
    // input.
    std::optional<double> value(const QString &key) const override {
        return key == "inputLevel" ? std::optional(level_) : std::nullopt;
    }
    // Any key other than "inputLevel" is refused with false and leaves the level as it was.
    bool setValue(const QString &key, double value) override {
        if (key != "inputLevel")
            return false;
        level_ = value;
        return true;
    }
    // The current level goes to apply_, so the same function gives a different picture once the
    // level changes.
    QImage outputImage(const QImage &input) const override { return apply_(input, level_); }
    // The clone keeps the name, the function and the level as it stands now, not the one the
    // filter was made with.
    ImageFilterPtr clone() const override {
        return std::make_shared<TestFilter>(name(), apply_, level_);
    }

private:
    Apply apply_;
    double level_;
};

ImageFilterPtr unchanged() {
    // Gives its input back as it came, so this case shows that passing through a filter alone
    // alters no sampled colour.
    return std::make_shared<TestFilter>("same", [](QImage in, double) { return in; });
}

// Red and blue change places.
ImageFilterPtr swapped() {
    // The red plane (255,0,0) becomes (0,0,255), which is why that case expects blue on the left.
    return std::make_shared<TestFilter>("swap", [](QImage in, double) { return in.rgbSwapped(); });
}

// A veil of premultiplied half-transparent green over the whole picture.
ImageFilterPtr veiled() {
    return std::make_shared<TestFilter>("veil", [](QImage in, double) {
        QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
        // The input is ignored: every pixel is premultiplied (0,128,0,128). Laid over white,
        // 0+255·127/255 gives 127 for red and blue and 128+127 gives 255 for green, hence
        // (127,255,127) on the box; over black it stays (0,128,0).
        out.fill(qRgba(0, 128, 0, 128));
        return out;
    });
}

// Everything the subtree shows painted in the grey of the input "inputLevel".
ImageFilterPtr levelled(double level) {
    return std::make_shared<TestFilter>(
        "level",
        [](QImage in, double level) {
            // The level is cut to an int; only pixels with some alpha turn opaque grey, so what
            // the subtree leaves transparent stays transparent.
            const int g = int(level);
            for (int y = 0; y < in.height(); ++y)
                for (int x = 0; x < in.width(); ++x)
                    if (qAlpha(in.pixel(x, y)) > 0)
                        in.setPixel(x, y, qRgba(g, g, g, 255));
            return in;
        },
        level);
}

// Constant lighting keeps the drawn colour equal to the material colour, so cases can expect exact
// colours.
NodePtr coloured(Geometry::Parameters p, const QColor &colour, Vec3 position) {
    auto g = Geometry::make(std::move(p));
    auto m = Material::withColor(colour);
    m->lightingModel = LightingModel::Constant;
    g->materials = {m};
    auto node = Node::make(g);
    node->setPosition(position);
    return node;
}

// A default camera placed at z = 5 on the axis, with the plane at x = -1.5 and the box at x = 1.5.
NodePtr camera() {
    auto node = Node::make("Camera");
    node->setCamera(std::make_shared<Camera>());
    node->setPosition({0, 0, 5});
    return node;
}

::testing::AssertionResult near(const QColor &actual, const QColor &expected) {
    // Red, green and blue may each be off by up to 12 (127 against 128 passes); alpha is not
    // compared.
    const int tolerance = 12;
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

} // namespace

TEST(NodeFilterRendering, TheFilteredSubtreeShowsThroughItsFiltersInItsPlace) {
    // The left plane (red) carries the filters; the box on the right (white) none.
    using Setup = std::function<void(const NodePtr &left, const NodePtr &root)>;
    // Each case changes the left node (and the root if it needs to) through setup, then names the
    // colours expected at kLeft, kRight and kCorner.
    const struct {
        const char *what;
        Setup setup;
        QColor left, right, corner;
    } cases[] = {
        {"no filter", [](auto, auto) {}, Qt::red, Qt::white, Qt::black},
        {"a filter that changes nothing", [](auto l, auto) { l->setFilters({unchanged()}); },
         Qt::red, Qt::white, Qt::black},
        {"red and blue swapped", [](auto l, auto) { l->setFilters({swapped()}); }, Qt::blue,
         Qt::white, Qt::black},
        {"filters in order: swapped, then painted grey",
         [](auto l, auto) {
             // The swap makes the plane blue, then the level paints it grey 90.
             l->setFilters({swapped(), levelled(90)});
         },
         QColor(90, 90, 90), Qt::white, Qt::black},
        {"a veil laid over the whole frame", [](auto l, auto) { l->setFilters({veiled()}); },
         QColor(0, 128, 0), QColor(127, 255, 127), QColor(0, 128, 0)},
        {"a filtered node within a filtered node",
         [](auto l, auto) {
             auto inner = Node::make();
             inner->setFilters({swapped()});
             // The red plane is put under an inner node that swaps red and blue, while the outer
             // node's filter changes nothing, so blue is expected.
             const NodePtr plane = l->children().front();
             inner->addChild(plane);
             l->addChild(inner);
             l->setFilters({unchanged()});
         },
         Qt::blue, Qt::white, Qt::black},
        {"a hidden filtered node",
         [](auto l, auto) {
             l->setFilters({veiled()});
             // Hidden, the left node shows nothing: the background's black, and the plane is not
             // listed further down.
             l->setHidden(true);
         },
         Qt::black, Qt::white, Qt::black},
        {"an animated input shows while it runs",
         [](auto l, auto) {
             l->setFilters({levelled(0)});
             NumberAnimation a;
             a.keyPath = filterKeyPath("level", "inputLevel");
             // From and to are both 200 over a long duration, so 200 holds whenever the frame is
             // drawn, though the filter was made with 0.
             a.from = a.to = 200;
             a.duration = 1e6;
             l->addAnimation("k", a);
         },
         QColor(200, 200, 200), Qt::white, Qt::black},
        {"drawn over what stands in front of it",
         [](auto l, auto root) {
             l->setFilters({unchanged()});
             // A green plane at z = 1 stands in front of the red one; red is still expected
             // because the filtered picture is laid over the frame.
             root->addChild(coloured(Plane{1, 1}, Qt::green, {-1.5, 0, 1}));
         },
         Qt::red, Qt::white, Qt::black},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = Scene::make();
        scene->background = Qt::black;
        auto left = Node::make("left");
        auto plane = coloured(Plane{1, 1}, Qt::red, {-1.5, 0, 0});
        plane->setName("plane");
        left->addChild(plane);
        scene->rootNode->addChild(left);
        scene->rootNode->addChild(coloured(Box{1, 1, 1}, Qt::white, {1.5, 0, 0}));
        c.setup(left, scene->rootNode);

        OffscreenRenderer renderer(kSize, 4);
        ASSERT_TRUE(renderer.isValid());
        renderer.draw(*scene, camera());
        const QImage image = renderer.image();
        ASSERT_EQ(image.size(), kSize);
        EXPECT_TRUE(near(image.pixelColor(kLeft), c.left)) << "left";
        EXPECT_TRUE(near(image.pixelColor(kRight), c.right)) << "right";
        EXPECT_TRUE(near(image.pixelColor(kCorner), c.corner)) << "corner";
        // Filtered or not, what is drawn is still there to be picked.
        const auto &nodes = renderer.lastFrame().nodes;
        // The plane counts as listed if any drawn node is named "plane"; that must hold exactly
        // when the left node is shown.
        const bool planeListed = std::any_of(nodes.begin(), nodes.end(), [](const DrawNode &d) {
            return d.node->name() == "plane";
        });
        EXPECT_EQ(planeListed, !left->isHidden());
    }
}
