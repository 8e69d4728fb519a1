/*
 * Builds standalone scene nodes for items: a text panel filled later by a background load, a
 * billboard holder, a pulsing landing disc, picture or video planes, an octahedron mesh, a faint
 * plane for picking along a segment and a yellow highlight plane. It also takes highlight boxes
 * out of a tree. Sizes are in scene units, except the panel's text, which is laid out in points
 * and scaled by 0.005.
 */
#include "scene/PanelNodes.h"

#include "platform/sg/Geometry.h"
#include "scene/HtmlText.h"
#include "scene/SystemColours.h"
#include "scene/Utils.h"

#include <cmath>

namespace vv {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;
using sg::Vec3;

namespace {

using sg::kHalfPi;

// The two nodes of a filled panel, built from the drawn text.
std::vector<NodePtr> panelContent(const HtmlTextPicture &text, const QColor &background,
                                  double cornerRadius) {
    // The plane is as large as the laid-out text, one unit per point, and is drawn without
    // lighting so the text keeps its colour.
    auto textPlane = Geometry::make(sg::Plane{text.size.width(), text.size.height(), 0});
    const auto &material = textPlane->firstMaterial();
    material->diffuse.contents = text.image;
    material->lightingModel = sg::LightingModel::Constant;
    auto textNode = Node::make(textPlane, QStringLiteral("Rich Text: …"));
    const sg::BoundingBox box = textPlane->boundingBox();
    // The pivot sits at the bottom centre of the plane's box, so the node's position names where
    // the text's lower edge sits.
    textNode->setPivot(sg::Matrix4::translation(
        {(box.min.x + box.max.x) / 2, box.min.y, (box.min.z + box.max.z) / 2}));
    textNode->setRenderingOrder(1);
    textNode->setScale({0.005, 0.005, 0.005});

    // Sizes in scene units, matching the 0.005 scale: text laid out 200 by 40 points gives width
    // 1.0 and H 0.2, so a background of 1.25 by 0.27.
    const double width = (box.max.x - box.min.x) * 0.005;
    const double height = (box.max.y - box.min.y) * 0.005;
    auto plane = Geometry::make(sg::Plane{1.25 * width, 1.35 * height, cornerRadius});
    plane->firstMaterial()->diffuse.contents = background;
    auto planeNode = Node::make(plane, QStringLiteral("Plane"));

    // The text spans 0.25 H to 1.25 H, and the background, centred at 0.75 H and 1.35 H high,
    // spans 0.075 H to 1.425 H, which leaves 0.175 H above and below; the 0.005 in z keeps the
    // text in front.
    textNode->setPosition({0, 0.25 * height, 0.005});
    planeNode->setPosition({0, 0.75 * height, 0});
    return {textNode, planeNode};
}

} // namespace

NodePtr makePanel(const QString &html, const QColor &textColour, const QColor &background,
                  double cornerRadius, const ItemLoads &loads) {
    auto panel = Node::make(QStringLiteral("Panel"));
    // The lambda runs after this call returns, so it captures its inputs by value; an empty vector
    // leaves the panel without children.
    loads.loadInto(panel, [html, textColour, background, cornerRadius] {
        const auto text = renderHtmlText(html, textColour);
        if (!text)
            return std::vector<NodePtr>{};
        return panelContent(*text, background, cornerRadius);
    });
    return panel;
}

NodePtr makeBillboard(double x, double y, double z) {
    auto node = Node::make(QStringLiteral("Billboard"));
    node->setConstraints({sg::Constraint::billboard(sg::AxisY)});
    node->setPosition({x, y, z});
    return node;
}

NodePtr makeLandingZone() {
    auto geometry = Geometry::make(sg::Cylinder{0.5, 0.01});
    auto material = sg::Material::withColor(systemColour(SystemColour::Yellow));
    // Partly transparent and double-sided, so the disc shows from below as well as from above.
    material->transparency = 0.4;
    material->doubleSided = true;
    geometry->materials = {material};
    auto node = Node::make(geometry, QStringLiteral("LandingZone"));
    node->runAction({QString(),
                     {{0.5, 0.5, sg::Timing::EaseInEaseOut}, {2.0, 0.5, sg::Timing::EaseInEaseOut}},
                     true});
    return node;
}

NodePtr makeImagePlane(const QString &asset, double width, double height, double cornerRadius) {
    auto plane = Geometry::make(sg::Plane{width, height, cornerRadius});
    // The name goes on the geometry, not the node, which stays unnamed.
    plane->name =
        isVideoFile(asset) ? QStringLiteral("Video Plane") : QStringLiteral("Image Plane");
    auto node = Node::make(plane);
    // Raised by half its height so the plane's lower edge rests on y = 0; height 2 puts the centre
    // at y = 1.
    node->setPosition({0, height / 2, 0});
    return node;
}

void showPicture(const NodePtr &imagePlane, const QImage &picture) {
    // A missing node, geometry or picture changes nothing, so a failed read leaves the plane as it
    // was.
    if (!imagePlane || !imagePlane->geometry() || picture.isNull())
        return;
    imagePlane->geometry()->firstMaterial()->diffuse.contents = picture;
}

bool isVideoFile(const QString &name) {
    // Lower-cased once, so "CLIP.MOV" matches ".mov".
    const QString lower = name.toLower();
    for (const char *suffix : {".mp4", ".mov", ".m4v", ".3g2", ".avi"})
        if (lower.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

NodePtr makeOctahedron() {
    sg::Mesh mesh;
    mesh.positions = {{0, 0.5f, 0},     {-0.5f, 0, 0.5f},  {0.5f, 0, 0.5f},
                      {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {0, -0.5f, 0}};
    // The first four triangles meet at the top vertex 0 and the last four at the bottom vertex 5,
    // each spanning two neighbours of the ring 1-2-3-4.
    mesh.elements.push_back(
        {sg::PrimitiveType::Triangles, 2, {0, 1, 2, 2, 3, 0, 3, 4, 0, 4, 1, 0,
                                           1, 5, 2, 2, 5, 3, 3, 5, 4, 4, 5, 1}});
    return Node::make(Geometry::custom(std::move(mesh)), QStringLiteral("Octahedron"));
}

NodePtr makeSidePlane(const Vec3 &p1, const Vec3 &p2, double height) {
    auto plane = Geometry::make(sg::Plane{vectorLength(p2 - p1), height, 0});
    auto material = sg::Material::withColor(systemColour(SystemColour::White));
    material->transparency = 0.1;
    material->doubleSided = true;
    keepForHitsOnly(*material);
    plane->materials = {material};
    auto node = Node::make(plane, QStringLiteral("Side Plane for picking"));
    node->setOpacity(0.1);
    node->setRenderingOrder(5);
    // c is the segment's midpoint in x and z, raised half the height above p2's y, so the lower
    // edge sits at p2's height.
    const Vec3 c{p1.x + (p2.x - p1.x) / 2, p2.y + height / 2, p1.z + (p2.z - p1.z) / 2};
    node->setPosition(c);
    // Example: p1 (0,0,0) and p2 (2,0,0) give c (1, h/2, 0) and atan2(1, 0) = π/2, so the turn is
    // -π and the plane lies along the x axis like the segment.
    node->setEulerAngles({0, -kHalfPi - std::atan2(p2.x - c.x, p1.z - c.z), 0});
    return node;
}

NodePtr makeHighlightPlane(double width, double height) {
    auto plane = Geometry::make(sg::Plane{width, height, 0});
    const auto &material = plane->firstMaterial();
    material->diffuse.contents = systemColour(SystemColour::Yellow);
    material->doubleSided = true;
    auto node = Node::make(plane);
    // A quarter turn back about x makes the plane's +z face point up along +y.
    node->setEulerAngles({-kHalfPi, 0, 0});
    node->setOpacity(0.3);
    return node;
}

void removeHighlightBoxes(const NodePtr &root) {
    if (!root)
        return;
    // Gathered first and removed afterwards, so the tree does not change while it is searched.
    const auto boxes =
        root->childNodes([](const Node &n) { return n.name() == QLatin1String("Highlight Box"); });
    for (const NodePtr &box : boxes)
        box->removeFromParent();
}

} // namespace vv
