#pragma once
// Builders of flat and solid nodes: the text panel that shows an item's HTML text on a rounded
// background, the billboard holder that keeps its content facing the viewer, the pulsing
// placeholder of a loading model, pictures on planes, the octahedron, the faint picking plane on
// the side of a zone and the flat yellow marker; plus the removal of highlight boxes. Each builder
// returns a new node the caller owns.
//
// Planes lie in their node's x-y plane facing +z; rounded corners are clamped to half the shorter
// side.
//
// Threads: the builders make new nodes on any thread; makePanel fills its node later through the
// loads it is given. removeHighlightBoxes changes the tree it is given (the main thread for a
// shown scene).

#include "platform/sg/Node.h"
#include "scene/ItemLoads.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace vv {

// Node "Panel", empty at return. In the background the HTML is laid out (one unit per point) and
// drawn in `textColour`; then the panel gets two children: "Rich Text: …", the text on a plane of
// the laid-out size scaled by 0.005, its origin at the bottom centre of the text, 0.005 in front
// and raised by a quarter of the scaled height H; and "Plane", the background 1.25 times as wide
// and 1.35 times as high as the scaled text, with the corner radius, raised by 0.75 H. HTML
// without visible text leaves the panel empty.
sg::NodePtr makePanel(const QString &html, const QColor &textColour, const QColor &background,
                      double cornerRadius, const ItemLoads &loads);

// Node "Billboard" at (x, y, z) that turns about its vertical axis to face the viewer.
sg::NodePtr makeBillboard(double x, double y, double z);

// Node "LandingZone": a flat yellow disc of radius 0.5 that pulses between full and half size
// once a second, for ever.
sg::NodePtr makeLandingZone();

// A node at y = height / 2 with a plane of that size and corner radius standing on y = 0. The
// plane geometry is named "Video Plane" when isVideoFile(asset), else "Image Plane"; it shows no
// picture until showPicture gives it one (the asset is not read here).
sg::NodePtr makeImagePlane(const QString &asset, double width, double height, double cornerRadius);
// Makes the picture the contents of the node's plane; a null picture leaves it without one.
void showPicture(const sg::NodePtr &imagePlane, const QImage &picture);

// Whether the name ends (letter case ignored) in ".mp4", ".mov", ".m4v", ".3g2" or ".avi".
bool isVideoFile(const QString &name);

// Node "Octahedron": the six vertices at +-0.5 on each axis, eight triangles, 16-bit indices, no
// material of its own.
sg::NodePtr makeOctahedron();

// Node "Side Plane for picking": a nearly invisible vertical plane standing on the floor segment
// p1-p2 with its lower edge at the height of p2, `height` high; hit, not drawn (keepForHitsOnly).
sg::NodePtr makeSidePlane(const sg::Vec3 &p1, const sg::Vec3 &p2, double height);

// An unnamed node with a flat yellow plane facing up, opacity 0.3.
sg::NodePtr makeHighlightPlane(double width, double height);

// Takes every node named exactly "Highlight Box" below the root (at any depth) out of the tree.
void removeHighlightBoxes(const sg::NodePtr &root);

} // namespace vv
