// Instanced geometries: the box that culling and picking rely on, the mesh made for whoever asks
// for one, and the caches that must follow the prototype when it changes.
#include "platform/sg/Geometry.h"
#include "platform/sg/Node.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vv::sg;

namespace {

void expectBox(const BoundingBox &box, const Vec3 &min, const Vec3 &max, const char *label) {
    ASSERT_FALSE(box.empty) << label;
    for (auto [got, want] : {std::pair{box.min, min}, std::pair{box.max, max}}) {
        EXPECT_NEAR(got.x, want.x, 1e-9) << label;
        EXPECT_NEAR(got.y, want.y, 1e-9) << label;
        EXPECT_NEAR(got.z, want.z, 1e-9) << label;
    }
}

} // namespace

TEST(InstancedGeometry, BoxHoldsEveryInstanceAsDrawn) {
    const auto box = Geometry::make(Box{2, 1, 1});           // half sides 1, 0.5, 0.5
    const auto offCentre = Geometry::make(Pyramid{2, 4, 2}); // y from 0 to 4: centre at y = 2
    const Matrix4 turned =
        Matrix4::compose({0, 0, 0}, Quaternion::fromAxisAngle({0, 0, 1}, M_PI / 2), {1, 1, 1});
    const Matrix4 doubled = Matrix4::compose({10, 0, 0}, {}, {2, 2, 2});
    struct Case {
        const char *label;
        Instanced instances;
        Vec3 min, max;
    };
    const Case cases[] = {
        {"mesh instances at two places",
         Instanced::at(box, {{0, 0, 0}, {5, 0, 0}}),
         {-1, -0.5, -0.5},
         {6, 0.5, 0.5}},
        {"a turned mesh instance turns its box",
         {box, {turned}, {}, InstanceStyle::Mesh},
         {-0.5, -1, -0.5},
         {0.5, 1, 0.5}},
        {"a scaled mesh instance",
         {box, {doubled}, {}, InstanceStyle::Mesh},
         {8, -1, -1},
         {12, 1, 1}},
        // Sprites are spheres of half the largest side, whatever way the instance turns.
        {"sprites are spheres of half the largest side",
         Instanced::at(box, {{0, 0, 0}}, InstanceStyle::Sprite),
         {-1, -1, -1},
         {1, 1, 1}},
        {"a sprite takes the largest scale",
         {box, {doubled}, {}, InstanceStyle::Sprite},
         {8, -2, -2},
         {12, 2, 2}},
        {"a sprite sits on the centre of its prototype's box",
         Instanced::at(offCentre, {{0, 0, 0}}, InstanceStyle::Sprite),
         {-2, 0, -2},
         {2, 4, 2}},
    };
    for (const Case &c : cases)
        expectBox(Geometry(c.instances).boundingBox(), c.min, c.max, c.label);

    // Nothing to show: no instances, or no prototype.
    EXPECT_TRUE(Geometry(Instanced::at(box, {})).boundingBox().empty);
    EXPECT_TRUE(Geometry(Instanced{}).boundingBox().empty);
    EXPECT_TRUE(Geometry(Instanced{}).mesh().positions.empty());
    // A node holding them has the instances' box.
    auto node = Node::make(Geometry::make(Instanced::at(box, {{0, 3, 0}})));
    EXPECT_EQ(node->boundingBox().max, Vec3(1, 3.5, 0.5));
}

TEST(InstancedGeometry, MeshHasEveryInstancesCopyWithNormalsKeptAtRightAngles) {
    const auto prototype = Geometry::make(Box{1, 1, 1});
    // Stretched along x and turned a quarter about z: the face that faced +x now faces +y.
    const Matrix4 stretched =
        Matrix4::compose({3, 0, 0}, Quaternion::fromAxisAngle({0, 0, 1}, M_PI / 2), {4, 1, 1});
    const Geometry g(
        Instanced{prototype, {Matrix4::identity(), stretched}, {}, InstanceStyle::Mesh});
    const Mesh &one = prototype->mesh();
    const Mesh &all = g.mesh();
    ASSERT_EQ(all.positions.size(), 2 * one.positions.size());
    ASSERT_EQ(all.elements.size(), one.elements.size());
    EXPECT_EQ(all.elements[0].indices.size(), 2 * one.elements[0].indices.size());
    EXPECT_EQ(all.bounds().min.y, -2);
    EXPECT_EQ(all.bounds().max.y, 2);
    // Every normal of the second copy is a unit vector still standing on its face: for a box, an
    // axis, and the stretched faces' normals are not bent towards x.
    for (size_t v = one.positions.size(); v < all.positions.size(); ++v) {
        const Vec3 n = toVec3(all.normals[v]);
        EXPECT_NEAR(n.length(), 1, 1e-5);
        const double largest = std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)});
        EXPECT_NEAR(largest, 1, 1e-5) << n.x << " " << n.y << " " << n.z;
    }
    EXPECT_EQ(g.kindName(), std::string("Instanced"));
}

TEST(InstancedGeometry, StartsWithThePrototypesMaterialsAndFollowsItsChanges) {
    auto prototype = Geometry::make(Sphere{0.5, 8});
    prototype->materials = {Material::withColor(Qt::cyan)};
    const Geometry g(Instanced::at(prototype, {{0, 0, 0}, {2, 0, 0}}, InstanceStyle::Sprite));
    ASSERT_EQ(g.materials.size(), 1u);
    EXPECT_EQ(g.materials[0], prototype->materials[0]);

    const auto before = g.contentRevision();
    EXPECT_EQ(g.boundingBox().max.x, 2.5);
    const size_t vertices = g.mesh().positions.size();
    // The instanced geometry is not told when its prototype changes; what it caches must follow.
    prototype->setParameters(Sphere{1, 16});
    EXPECT_NE(g.contentRevision(), before);
    EXPECT_EQ(g.boundingBox().max.x, 3);
    EXPECT_GT(g.mesh().positions.size(), vertices);
    EXPECT_EQ(g.revision(), 0u); // its own parameters did not change
}
