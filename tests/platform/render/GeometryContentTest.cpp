// Which geometries may share one GPU copy: equal content gives equal keys, and any parameter
// that changes the mesh gives another key (else a node would draw another node's shape).
#include "platform/render/GeometryContent.h"

#include <QPainterPath>
#include <gtest/gtest.h>

using namespace vv::sg;

namespace {

// Only the length differs between the two custom meshes, so that case checks that vertex positions
// enter the key.
Mesh lineMesh(float length) {
    Mesh m;
    m.positions = {{0, 0, 0}, {length, 0, 0}};
    m.elements = {{PrimitiveType::Lines, 4, {0, 1}}};
    return m;
}

QPainterPath square(double side) {
    QPainterPath p;
    p.addRect(0, 0, side, side);
    return p;
}

QFont sized(int pixels) {
    QFont f;
    f.setPixelSize(pixels);
    return f;
}

// In each pair the two parameter sets differ in one field only, or in their kind alone.
struct Pair {
    const char *what;
    Geometry::Parameters a, b;
};

// Every field of every kind, changed alone.
const Pair differing[] = {
    {"box width", Box{1, 1, 1}, Box{2, 1, 1}},
    {"box height", Box{1, 1, 1}, Box{1, 2, 1}},
    {"box length", Box{1, 1, 1}, Box{1, 1, 2}},
    {"box chamfer", Box{1, 1, 1, 0.1}, Box{1, 1, 1, 0.2}},
    {"box chamfer segments", Box{1, 1, 1, 0.1, 5}, Box{1, 1, 1, 0.1, 6}},
    {"sphere radius", Sphere{0.5}, Sphere{0.6}},
    {"sphere segments", Sphere{0.5, 48}, Sphere{0.5, 24}},
    {"cylinder radius", Cylinder{0.5, 1}, Cylinder{0.6, 1}},
    {"cylinder height", Cylinder{0.5, 1}, Cylinder{0.5, 2}},
    {"cylinder segments", Cylinder{0.5, 1, 48}, Cylinder{0.5, 1, 6}},
    {"cone top", Cone{0, 0.5, 1}, Cone{0.1, 0.5, 1}},
    {"cone bottom", Cone{0, 0.5, 1}, Cone{0, 0.6, 1}},
    {"cone height", Cone{0, 0.5, 1}, Cone{0, 0.5, 2}},
    {"cone segments", Cone{0, 0.5, 1, 48}, Cone{0, 0.5, 1, 16}},
    {"capsule cap", Capsule{0.5, 2}, Capsule{0.4, 2}},
    {"capsule height", Capsule{0.5, 2}, Capsule{0.5, 3}},
    {"capsule radial segments", Capsule{0.5, 2, 48, 24}, Capsule{0.5, 2, 32, 24}},
    {"capsule cap segments", Capsule{0.5, 2, 48, 24}, Capsule{0.5, 2, 48, 12}},
    {"torus ring", Torus{0.5, 0.25}, Torus{0.6, 0.25}},
    {"torus pipe", Torus{0.5, 0.25}, Torus{0.5, 0.2}},
    {"torus ring segments", Torus{0.5, 0.25, 48, 24}, Torus{0.5, 0.25, 32, 24}},
    {"torus pipe segments", Torus{0.5, 0.25, 48, 24}, Torus{0.5, 0.25, 48, 12}},
    {"tube inner", Tube{0.25, 0.5, 1}, Tube{0.2, 0.5, 1}},
    {"tube outer", Tube{0.25, 0.5, 1}, Tube{0.25, 0.6, 1}},
    {"tube height", Tube{0.25, 0.5, 1}, Tube{0.25, 0.5, 2}},
    {"tube segments", Tube{0.25, 0.5, 1, 48}, Tube{0.25, 0.5, 1, 24}},
    {"plane width", Plane{1, 1}, Plane{2, 1}},
    {"plane height", Plane{1, 1}, Plane{1, 2}},
    {"plane corner", Plane{1, 1, 0.1}, Plane{1, 1, 0.2}},
    {"plane corner segments", Plane{1, 1, 0.1, 10}, Plane{1, 1, 0.1, 4}},
    {"pyramid width", Pyramid{1, 1, 1}, Pyramid{2, 1, 1}},
    {"pyramid height", Pyramid{1, 1, 1}, Pyramid{1, 2, 1}},
    {"pyramid length", Pyramid{1, 1, 1}, Pyramid{1, 1, 2}},
    {"text string", Text{"Kitchen 1", sized(12)}, Text{"Kitchen 2", sized(12)}},
    {"text font size", Text{"Kitchen", sized(12)}, Text{"Kitchen", sized(14)}},
    {"text flatness", Text{"Kitchen", sized(12), 0.5}, Text{"Kitchen", sized(12), 0.25}},
    {"text depth", Text{"Kitchen", sized(12), 0.5, 1}, Text{"Kitchen", sized(12), 0.5, 0}},
    {"text as HTML", Text{"Kitchen", sized(12), 0.5, 1, false},
     Text{"Kitchen", sized(12), 0.5, 1, true}},
    {"shape path", Shape{square(1)}, Shape{square(2)}},
    {"shape flatness", Shape{square(1), 0.5}, Shape{square(1), 0.25}},
    {"shape depth", Shape{square(1), 0.5, 1}, Shape{square(1), 0.5, 0}},
    {"custom vertices", CustomShape{lineMesh(1)}, CustomShape{lineMesh(2)}},
    {"kind with equal numbers", Pyramid{1, 1, 1}, Box{1, 1, 1, 0, 0}},
};

// An empty key marks a geometry that is not shared, as the last test shows. Requiring a non-empty
// key first keeps the inequality from passing merely because neither geometry can be shared.
TEST(GeometryContent, AnyParameterThatShapesTheMeshMakesAnotherKey) {
    for (const Pair &p : differing) {
        SCOPED_TRACE(p.what);
        const std::string a = geometryContentKey(Geometry(p.a)),
                          b = geometryContentKey(Geometry(p.b));
        EXPECT_FALSE(a.empty());
        EXPECT_NE(a, b);
    }
}

// The first member of each pair is used, so every kind is covered. Two geometries are built
// separately and one gets a green material, so equal keys show that the key depends on the mesh
// parameters and not on materials or object identity.
TEST(GeometryContent, EqualContentMadeApartGivesOneKeyAndMaterialsPlayNoPart) {
    for (const Pair &p : differing) {
        SCOPED_TRACE(p.what);
        Geometry one(p.a), other(p.a);
        other.firstMaterial()->diffuse.contents = QColor(Qt::green);
        EXPECT_EQ(geometryContentKey(one), geometryContentKey(other));
    }
}

TEST(GeometryContent, InstancedAndVeryLargeMeshesAreNotShared) {
    auto prototype = Geometry::make(Box{});
    // An instanced geometry gets the empty key, meaning it is never shared, even with a single
    // instance at the origin.
    EXPECT_EQ(geometryContentKey(Geometry(Instanced::at(prototype, {{0, 0, 0}}))), "");
    Mesh large;
    // One more position than kMaxSharedMeshBytes / sizeof(Vec3f) makes the positions alone larger
    // than the limit in bytes. This holds even though the division rounds down and the positions
    // keep their default values.
    large.positions.resize(kMaxSharedMeshBytes / sizeof(Vec3f) + 1);
    EXPECT_EQ(geometryContentKey(Geometry(CustomShape{large})), "");
}

} // namespace
