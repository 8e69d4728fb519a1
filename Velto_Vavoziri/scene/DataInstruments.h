#pragma once
// The instruments of a dashboard that are built from geometry alone: a text label on a panel, a
// lamp, a round or rectangular push switch and a turning knob. The device app fills them with live
// values; the preview shows the state the item's "value" gives. Sizes are metres; each instrument
// stands upright on its origin facing +y (lamps, switches, knobs lie on their base) and the
// branch turns and places it. The gauges and the slider are in DataGauges.h.
//
// Free functions without state; each returns a new tree. Any thread (new nodes only).

#include "platform/sg/Node.h"
#include "scene/Colour.h"

#include <QColor>
#include <QString>

#include <optional>

namespace vv {

// The grey of a level of white (0 black, 1 white), opaque.
QColor whiteLevel(double level);

// Node "Label": the text node "Text:<text>" in the text colour, 0.8 of `height` high, centred on
// the origin and `depth` + 0.003 in front of it; with a background colour, a "Panel" box 1.3 times
// the height and `depth` deep behind it. `font` names a font family (the system font when there
// is no such family). An empty text gives an empty label of zero size.
sg::NodePtr makeLabelNode(const QString &text, double height, const QColor &textColour,
                          const std::optional<QColor> &background, const QString &font,
                          double extrusionDepth, double depth);

// An unnamed node: the lit light ("on"), the dark light and the housing, a tube between the two
// radii `height` high; only the light of the state is shown.
sg::NodePtr makeLampNode(bool on, const QColor &onColour, const QColor &offColour,
                         double outerRadius, double innerRadius, double height);

// Node "Round Switch": the pressed button (on) and the released one (a darker on colour), and a
// "Case" tube in the off colour when the radii differ.
sg::NodePtr makeRoundSwitch(bool on, const Colour &onColour, const QColor &offColour,
                            double outerRadius, double innerRadius, double height);

// Node "Rect Switch": buttons "On" and "Off" a margin of (1 - ratio) * width smaller than the
// switch, and a "Case" box in the off colour when the ratio is below 1.
sg::NodePtr makeRectSwitch(bool on, const Colour &onColour, const QColor &offColour, double width,
                           double height, double length, float ratio);

// Node "Knob": the body "Cylinder" and a node holding the white "Marker" bar, turned by `value`
// half turns clockwise seen from above.
sg::NodePtr makeKnob(const QColor &colour, float value, double radius, double height);

// The shiny white of the marks on knobs and sliders.
std::shared_ptr<sg::Material> markerMaterial();

// The state of a lamp or switch: on for "true", and for "on" and "yes" in any letter case.
bool isSwitchedOn(const std::string *value);

} // namespace vv
