/*
 * Builds the handheld models the inspector shows. makeDeviceLibrary makes a "Devices" tree holding
 * one slab per device kind, named by deviceModelName. makeHandheldDevice looks up that name in a
 * library and hangs the model under a "Handheld" node next to a yellow view ray. Because the
 * lookup goes by name, a library has to use exactly those names; a missing model leaves only the
 * ray and prints one line. The one-argument overload builds a fresh library on every call.
 */
#include "scene/DeviceModels.h"

#include "platform/log/Say.h"
#include "scene/LineNodes.h"
#include "scene/SystemColours.h"

namespace vv {

namespace {

using sg::Geometry;
using sg::Node;
using sg::NodePtr;

struct Dimensions {
    // Width, height, depth and corner radius of the slab, in metres.
    double width, height, depth, corner;
};

// A slab standing upright in the x-y plane, its screen towards +z (the user) and its camera at the
// top of the back, looking along -z as the device's own camera does.
NodePtr makeModel(const QString &name, Dimensions d) {
    auto body = Geometry::make(sg::Box{d.width, d.height, d.depth, d.corner, 4});
    body->firstMaterial()->diffuse.contents = systemColour(SystemColour::DarkGray);
    auto model = Node::make(body, name);

    // For the phone, a corner of 0.009 gives a border of 0.0072, so the glass is 0.071 - 0.0144 =
    // 0.0566 wide.
    const double border = d.corner * 0.8;
    auto glass = Geometry::make(sg::Plane{d.width - 2 * border, d.height - 2 * border, border, 4});
    glass->firstMaterial()->diffuse.contents = QColor(20, 24, 32);
    auto screen = Node::make(glass, QStringLiteral("Screen"));
    // Half a millimetre in front of the body's front face keeps the screen from sharing a plane
    // with it.
    screen->setPosition({0, 0, d.depth / 2 + 0.0005});
    model->addChild(screen);

    auto lens = Geometry::make(sg::Cylinder{d.width * 0.06, d.depth * 0.4, 16});
    lens->firstMaterial()->diffuse.contents = QColor(Qt::black);
    auto camera = Node::make(lens, QStringLiteral("Camera Lens"));
    camera->setEulerAngles({M_PI / 2, 0, 0});
    // The lens sits two borders in from the left and top edges of the back. For the phone, that
    // puts it at x = -0.0355 + 0.0144 = -0.0211.
    camera->setPosition({-d.width / 2 + 2 * border, d.height / 2 - 2 * border, -d.depth / 2});
    model->addChild(camera);
    return model;
}

} // namespace

QString deviceModelName(DeviceKind kind) {
    return kind == DeviceKind::tablet ? QStringLiteral("Tablet") : QStringLiteral("Phone");
}

NodePtr makeDeviceLibrary() {
    auto library = Node::make(QStringLiteral("Devices"));
    // The sizes are width, height, depth and corner in metres.
    library->addChild(makeModel(deviceModelName(DeviceKind::phone), {0.071, 0.147, 0.008, 0.009}));
    library->addChild(makeModel(deviceModelName(DeviceKind::tablet), {0.179, 0.248, 0.006, 0.012}));
    return library;
}

NodePtr makeHandheldDevice(DeviceKind kind, const NodePtr &library) {
    auto handheld = Node::make(QStringLiteral("\U0001F4F1Handheld"));
    // The ray is 10 m long along -z with radius 0.01, built inside a new empty node.
    auto ray = makeCylinderLine(Node::make(), systemColour(SystemColour::Yellow), {0, 0, 0},
                                {0, 0, -10}, 0.01);
    ray->setName(QStringLiteral("\u2A64\u2014 View ray"));
    handheld->addChild(ray);
    // A null library skips the lookup and goes straight to the printed message.
    if (auto model = library ? library->childNode(deviceModelName(kind), true) : nullptr)
        handheld->addChild(model);
    else
        say(kind == DeviceKind::tablet ? "Oops: tablet device model not found"
                                       : "Oops: phone device model not found");
    return handheld;
}

NodePtr makeHandheldDevice(DeviceKind kind) {
    return makeHandheldDevice(kind, makeDeviceLibrary());
}

} // namespace vv
