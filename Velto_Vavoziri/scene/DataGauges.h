#pragma once
// The instruments of a dashboard that show a number: the linear gauge (a bar that grows with the
// value), the needle dial, the arc dial (a ring segment between a start and the value) and the
// slider (a thumb along a track). Each may stand in front of a panel picture drawn with its scale;
// "dx" and "dy" then fit the moving part to that scale. The picture is loaded in the background
// and arrives after the builder returned.
//
// Fill fractions come from outside and are clamped to 0...1, so a bar or a thumb never leaves its
// track. Angles are not clamped: a needle at 400 degrees points where one at 40 does, and an arc
// turns to its value wherever that lies (a ring longer than a whole turn shows whole).
//
// Builders run on any thread (new nodes only); the panels arrive through the loads.

#include "platform/sg/Node.h"
#include "scene/ItemLoads.h"
#include "scene/PictureShare.h"
#include "scene/WebFetch.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

namespace vv {

// Where a gauge's panel picture comes from: the item's asset (a file of the project folder
// written "$SERVER/..." or a web address), read within the limits through the loads.
struct GaugePanel {
    QString asset;
    QString projectFolder;
    WebLimits limits;
    ItemLoads loads;
    std::shared_ptr<PictureShare> pictures; // may be null: the picture is then its own
};

// The clamped fill fraction.
double levelFraction(double value);

// Unnamed: the bar "Level" in the colour and its track (hidden with a panel or without a
// background); with a panel, the picture "Linear Gauge Panel" and a backing box of the background.
sg::NodePtr makeLevelGauge(const QColor &colour, const std::optional<GaugePanel> &panel,
                           const std::optional<QColor> &background, double value, double w,
                           double H, double D, float ratio, float dx, float dy);

// Unnamed: the "Needle", turned clockwise by the value in degrees from twelve o'clock, and with a
// background a dial disc; with a panel, the picture "Radial Gauge Panel".
sg::NodePtr makeNeedleGauge(const QColor &colour, const std::optional<GaugePanel> &panel,
                            const std::optional<QColor> &background, double value, double w,
                            double H, double D, float ratio, float dx, float dy);

// Node "Arc Gauge": the ring "Arc: <start> <outer> <inner>" between the start and the value (half
// turns clockwise from twelve o'clock), `thickness` of its outer radius thick, and with a
// background a dial disc; with a panel, the picture "Radial Gauge Panel".
sg::NodePtr makeArcGauge(const QColor &colour, const std::optional<GaugePanel> &panel,
                         const std::optional<QColor> &background, double value, double start,
                         double w, double H, double D, float ratio, float thickness, float dx,
                         float dy);

// Node "Slider": the moving group "Level" (the pointer "Knob" and the white "Marker") at the value
// along the "Track"; with a panel, the picture "Slider Panel".
sg::NodePtr makeSlider(const QColor &colour, const std::optional<GaugePanel> &panel,
                       const std::optional<QColor> &background, double value, double w, double H,
                       float ratio, float dx, float dy);

} // namespace vv
