/*
 * Builds the dashboard instruments made of geometry alone: a text label with an optional backing
 * panel, a lamp, round and rectangular push switches and a turning knob. Each public builder makes
 * fresh geometries and nodes and returns a new tree, and no state is kept between calls. The
 * file-local helpers supply the shared pieces: a shiny material, a single-coloured node, the label
 * font and the pair of pressed and released buttons. Lamps and switches hold both of their states
 * as sibling nodes and hide the one that does not match `on`, so the state can later be changed by
 * swapping the two hidden flags.
 */
#include "scene/DataInstruments.h"

#include "platform/sg/Geometry.h"

#include <QFontDatabase>

#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;

namespace {

// A shiny surface: the lit parts of lamps and switches and the white marks of knobs. The
// highlight's exponent is given as it is; the material holds a hundredth of it.
std::shared_ptr<sg::Material> shiny(const QColor &diffuse, double specular, double reflective,
                                    double exponent, sg::LightingModel model) {
    auto m = sg::Material::withColor(diffuse);
    m->specular.contents = whiteLevel(specular);
    m->reflective.contents = whiteLevel(reflective);
    // The material's shininess is a hundredth of the exponent given, so 70 is stored as 0.7.
    m->shininess = exponent / 100;
    m->lightingModel = model;
    return m;
}

NodePtr coloured(sg::Geometry::Parameters parameters, const QColor &colour,
                 const QString &name = {}) {
    // The name defaults to empty; only the first material's diffuse is set, and the rest of the
    // geometry's materials are left as made.
    auto g = Geometry::make(std::move(parameters));
    g->firstMaterial()->diffuse.contents = colour;
    return Node::make(g, name);
}

QFont labelFont(const QString &family) {
    // The family is switched only when the font database knows it, so an unknown name keeps the
    // system family. The size is always 10 points because makeLabelNode scales the text to the
    // wanted height afterwards.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::hasFamily(family))
        font.setFamily(family);
    font.setPointSizeF(10);
    return font;
}

// The released button: the on colour darkened by a fifth.
QColor darkened(const Colour &c) {
    // Alpha is forced to 1; for example, (1, 0.2, 0.1) becomes (0.8, 0.16, 0.08).
    return Colour::fromComponents(c.red * 0.8, c.green * 0.8, c.blue * 0.8, 1).toQColor();
}

// The pressed and released buttons; only the one of the state shows.
void addButtons(const NodePtr &to, bool on, NodePtr pressed, NodePtr released,
                const Colour &onColour) {
    // The pressed button gets a new material list that replaces whatever its geometry had. The
    // released one keeps its first material and has only its diffuse changed.
    pressed->geometry()->materials = {
        shiny(onColour.toQColor(), 0.5, 0.7, 70, sg::LightingModel::Phong)};
    released->geometry()->firstMaterial()->diffuse.contents = darkened(onColour);
    pressed->setHidden(!on);
    released->setHidden(on);
    to->addChild(pressed);
    to->addChild(released);
}

} // namespace

QColor whiteLevel(double level) {
    // Out-of-range levels end at black or white: 1.5 gives white and -0.2 gives black.
    const float l = float(std::clamp(level, 0.0, 1.0));
    return QColor::fromRgbF(l, l, l, 1);
}

std::shared_ptr<sg::Material> markerMaterial() {
    return shiny(whiteLevel(1), 0.8, 0.8, 50, sg::LightingModel::Blinn);
}

bool isSwitchedOn(const std::string *value) {
    if (!value)
        return false;
    const QString lower = QString::fromStdString(*value).toLower();
    // "true" is compared against the raw text, so it is case-sensitive: "TRUE" counts as off,
    // while "On" and "YES" count as on through the lower-cased copy.
    return *value == "true" || lower == QLatin1String("on") || lower == QLatin1String("yes");
}

NodePtr makeLabelNode(const QString &text, double height, const QColor &textColour,
                      const std::optional<QColor> &background, const QString &font,
                      double extrusionDepth, double depth) {
    auto geometry = Geometry::make(sg::Text{text, labelFont(font), 0.5, extrusionDepth});
    geometry->firstMaterial()->diffuse.contents = textColour;
    auto textNode = Node::make(geometry, QStringLiteral("Text:") + text);
    const sg::BoundingBox box = geometry->boundingBox();
    const double tw = box.max.x - box.min.x, th = box.max.y - box.min.y;
    // A text without glyphs has no height to scale to.
    const float s = th > 0 ? float(height / th) : 0.0f;
    // The offsets move the middle of the glyph box to the origin, using the same 0.8 * s scale as
    // the node.
    textNode->setPosition({(-box.min.x - tw / 2) * s * 0.8, (-box.min.y - th / 2) * s * 0.8,
                           extrusionDepth / 2 + 0.003 + depth});
    textNode->setScale({0.8 * s, 0.8 * s, 1});

    auto label = Node::make(QStringLiteral("Label"));
    label->addChild(textNode);
    if (background) {
        NodePtr panel =
            coloured(sg::Box{tw * (0.92 * s), 1.3 * height, depth, 0}, *background, "Panel");
        panel->setPosition({0, 0, depth / 2});
        label->addChild(panel);
    }
    return label;
}

NodePtr makeLampNode(bool on, const QColor &onColour, const QColor &offColour, double outerRadius,
                     double innerRadius, double height) {
    auto housing = Geometry::make(sg::Tube{innerRadius, outerRadius, height});
    housing->materials = {shiny(offColour, 0.6, 0.8, 50, sg::LightingModel::Blinn)};
    // Both discs use the inner radius and 0.6 of the housing height. The dark disc always has a
    // fixed dark blue-grey whatever the off colour; the off colour goes to the housing.
    auto lit = Geometry::make(sg::Cylinder{innerRadius, 0.6 * height});
    lit->materials = {shiny(onColour, 0.5, 0.7, 80, sg::LightingModel::Phong)};
    NodePtr onLight = Node::make(lit);
    NodePtr offLight =
        coloured(sg::Cylinder{innerRadius, 0.6 * height}, QColor::fromRgbF(0.1f, 0.1f, 0.2f, 1));
    onLight->setHidden(!on);
    offLight->setHidden(on);
    auto lamp = Node::make();
    lamp->addChild(onLight);
    lamp->addChild(offLight);
    lamp->addChild(Node::make(housing));
    return lamp;
}

NodePtr makeRoundSwitch(bool on, const Colour &onColour, const QColor &offColour,
                        double outerRadius, double innerRadius, double height) {
    auto result = Node::make(QStringLiteral("Round Switch"));
    auto pressed = Node::make(Geometry::make(sg::Cylinder{innerRadius, 0.6 * height}));
    // Each button is lifted by half its own height (0.3 of 0.6, 0.5 of 1), so the pressed one is
    // the shorter of the two.
    pressed->setPosition({0, 0.3 * height, 0});
    auto released = Node::make(Geometry::make(sg::Cylinder{innerRadius, height}));
    released->setPosition({0, 0.5 * height, 0});
    addButtons(result, on, pressed, released, onColour);
    // This is an exact comparison: only radii that are exactly equal, as with a ratio of exactly
    // 1, leave the case out.
    if (outerRadius != innerRadius)
        result->addChild(coloured(sg::Tube{innerRadius, outerRadius, 0.4 * height}, offColour,
                                  QStringLiteral("Case")));
    return result;
}

NodePtr makeRectSwitch(bool on, const Colour &onColour, const QColor &offColour, double width,
                       double height, double length, float ratio) {
    // The margin is taken from the width and subtracted from both the width and the length. For
    // example, width 0.1 and ratio 0.8 give a margin of 0.02, so the buttons are 0.08 wide and
    // length - 0.02 long.
    const double margin = (1 - ratio) * width;
    auto result = Node::make(QStringLiteral("Rect Switch"));
    auto pressed =
        Node::make(Geometry::make(sg::Box{width - margin, 0.6 * height, length - margin, 0}), "On");
    pressed->setPosition({0, 0.3 * height, 0});
    auto released =
        Node::make(Geometry::make(sg::Box{width - margin, height, length - margin, 0}), "Off");
    released->setPosition({0, 0.5 * height, 0});
    addButtons(result, on, pressed, released, onColour);
    if (ratio < 1)
        result->addChild(
            coloured(sg::Box{width, 0.4 * height, length, 0}, offColour, QStringLiteral("Case")));
    return result;
}

NodePtr makeKnob(const QColor &colour, float value, double radius, double height) {
    auto knob = Node::make(QStringLiteral("Knob"));
    // The body is 0.925 of the radius and of the height.
    knob->addChild(
        coloured(sg::Cylinder{0.925 * radius, 0.925 * height}, colour, QStringLiteral("Cylinder")));
    auto bar = Geometry::make(sg::Box{0.2 * radius, height, radius, 0});
    bar->materials = {markerMaterial()};
    auto marker = Node::make(bar, QStringLiteral("Marker"));
    // The bar is as long as the radius and is shifted by half of it, so it runs from the centre to
    // the rim along -z.
    marker->setPosition({0, 0, -radius / 2});
    // Half turns, clockwise seen from above, in single precision. A value so large that the angle
    // overflows turns as the same value whole turns nearer zero does.
    float angle = value * -3.1415925f;
    if (!std::isfinite(angle))
        angle = std::fmod(value, 2.0f) * -3.1415925f;
    // Only the marker hangs under the turning node, so it pivots about the knob's centre while the
    // round body stays unturned.
    auto turn = Node::make();
    turn->setEulerAngles({0, angle, 0});
    turn->addChild(marker);
    knob->addChild(turn);
    return knob;
}

} // namespace vv
