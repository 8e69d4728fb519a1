// Data items: the instruments of a dashboard (labels, lamps, switches, knobs, gauges and sliders)
// shown in the state their "value" gives. They share one size rule: "wxdxh" gives the width, and
// the larger of depth and height stands up while the smaller is the instrument's thickness; an
// instrument deeper than high lies flat. The finished instrument stands at the first point, turned
// along the line to the second.

#include "scene/DataGauges.h"
#include "scene/DataInstruments.h"
#include "scene/ItemBranches.h"
#include "scene/ItemBuildingBlocks.h"

#include <algorithm>

namespace vv {

using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;

struct DataSizes {
    float w = 1, d = 1, h = 1; // as written
    float H = 1, D = 1;        // standing height and thickness
    bool flat = false;
};

DataSizes dataSizes(const ItemContext &c) {
    const Vec3 size = c.sizeAttribute().value_or(Vec3{1, 1, 1});
    DataSizes s;
    s.w = float(size.x);
    s.d = float(size.y);
    s.h = float(size.z);
    s.flat = c.flat;
    if (s.d > s.h) {
        s.flat = true;
        s.H = s.d;
        s.D = s.h;
    } else {
        s.H = s.h;
        s.D = s.d;
    }
    return s;
}

// The colour of what moves or shows the value; red, as by default, when "color" names none.
QColor valueColour(const ItemContext &c) {
    return colourOr(c.colour, QColor(255, 0, 0));
}

std::optional<QColor> backgroundOf(const ItemContext &c) {
    if (!c.backgroundColour)
        return std::nullopt;
    return c.backgroundColour->toQColor();
}

const Colour kLampOn = Colour::fromComponents(1, 0.2, 0.1, 1);
const Colour kLampOff = Colour::fromComponents(0.8, 0.8, 0.8, 1);

// Lamps and switches lie on their base when flat, else face the viewer.
void placeOnBase(const NodePtr &n, const DataSizes &s) {
    if (s.flat) {
        n->setPosition({n->position().x, s.D / 2.0, n->position().z});
    } else {
        setEulerX(n, kHalfPi);
        n->setPosition({n->position().x, s.H / 2.0, s.D / 2.0});
    }
}

// Labels and gauges lie face up when flat, else stand on the floor.
void placeUpright(const NodePtr &n, const DataSizes &s) {
    if (s.flat)
        setEulerX(n, -kHalfPi);
    else
        n->setPosition({n->position().x, s.H / 2.0, n->position().z});
}

NodePtr buildLabel(const ItemContext &c, const DataSizes &s) {
    const std::string *value = c.attribute("value");
    const QString text = c.labelText(value ? QString::fromStdString(*value) : c.name);
    const std::string *font = c.attribute("font");
    NodePtr label =
        makeLabelNode(text, s.flat ? s.D : s.H, valueColour(c), backgroundOf(c),
                      font ? QString::fromStdString(*font) : QStringLiteral("Helvetica"), 0, s.D);
    placeUpright(label, s);
    return label;
}

NodePtr buildLampOrSwitch(const ItemContext &c, const DataSizes &s, float ratio) {
    const bool on = isSwitchedOn(c.attribute("value"));
    const Colour onColour = c.colour.value_or(kLampOn);
    const QColor offColour = c.backgroundColour.value_or(kLampOff).toQColor();
    NodePtr n;
    if (c.subtype == QLatin1String("Lamp")) {
        n = makeLampNode(on, onColour.toQColor(), offColour, s.w / 2.0, double(ratio) * s.w / 2,
                         s.D);
    } else {
        const std::string *shape = c.attribute("shape");
        if (shape && *shape == "round")
            n = makeRoundSwitch(on, onColour, offColour, s.w / 2.0, double(ratio) * s.w / 2, s.D);
        else
            n = makeRectSwitch(on, onColour, offColour, s.w, s.D, s.H, ratio);
    }
    placeOnBase(n, s);
    return n;
}

NodePtr buildKnob(const ItemContext &c, const DataSizes &s) {
    // A knob as wide as deep lies flat whatever its height: the height is then its thickness.
    const bool square = s.w == s.d;
    const double size = square ? s.d : s.h;
    const double thickness = square ? s.h : s.d;
    const QColor colour = c.colour.value_or(Colour::fromComponents(1, 0, 0, 1)).toQColor();
    NodePtr knob = makeKnob(colour, c.number("value", 0), size / 2, thickness);
    if (square || s.flat) {
        knob->setPosition({0, size / 2, 0});
    } else {
        setEulerX(knob, kHalfPi);
        knob->setPosition({0, thickness / 2, size / 2});
    }
    return knob;
}

NodePtr buildGauge(const ItemContext &c, const DataSizes &s, float ratio) {
    std::optional<GaugePanel> panel;
    if (c.asset.startsWith(QLatin1String("http")) || c.asset.startsWith(QLatin1String("$SERVER")))
        panel = GaugePanel{c.asset, c.environment.folder(), c.environment.limits,
                           c.environment.loads, c.environment.pictures};
    const float dx = c.number("dx", 0), dy = c.number("dy", 0);
    const std::optional<QColor> background = backgroundOf(c);
    const QColor colour = valueColour(c);
    const double w = s.w, H = s.H, D = s.D;
    const QString &t = c.subtype;
    NodePtr gauge;
    if (t == QLatin1String("Arc")) {
        gauge =
            makeArcGauge(colour, panel, background, c.number("value", 0), c.number("start", -0.5f),
                         w, H, D, ratio, c.number("thickness", 0.1f), dx, dy);
    } else {
        // A value that is no number shows the middle of the scale.
        const double value = c.attribute("value") ? c.number("value", 0.5f) : 0;
        if (t == QLatin1String("Level"))
            gauge = makeLevelGauge(colour, panel, background, value, w, H, D, ratio, dx, dy);
        else if (t == QLatin1String("Needle"))
            gauge = makeNeedleGauge(colour, panel, background, value, w, H, D, ratio, dx, dy);
        else
            gauge = makeSlider(colour, panel, background, value, w, H, ratio, dx, dy);
    }
    placeUpright(gauge, s);
    return gauge;
}

} // namespace

void buildDataItem(ItemContext &c) {
    const DataSizes s = dataSizes(c);
    const float ratio = c.number("ratio", 0.8f);
    const bool billboard = c.billboard();
    const QString &t = c.subtype;
    const auto is = [&](const char *name) { return t == QLatin1String(name); };

    NodePtr instrument;
    if (is("Label"))
        instrument = buildLabel(c, s);
    else if (is("Lamp") || is("Switch"))
        instrument = buildLampOrSwitch(c, s, ratio);
    else if (is("Knob"))
        instrument = buildKnob(c, s);
    else if (is("Level") || is("Needle") || is("Arc") || is("Slider"))
        instrument = buildGauge(c, s, ratio);

    if (instrument) {
        // A knob is turned by hand from above: it never turns to the viewer.
        if (billboard && !is("Knob"))
            c.useBillboard();
        c.resultNode->addChild(instrument);
    }
    const auto &p = c.points;
    if (!billboard && p.size() >= 2)
        setEulerY(c.resultNode, headingY({0, 0, 1}, p[1] - p[0]));
    if (!p.empty())
        c.resultNode->setPosition(p[0] + c.offset);
}

} // namespace vv
