/*
 * Checks how quaternions and nodes turn Euler angles, positions, scales and pivots into matrices.
 * Hand-written column-vector rotations give reference points. Node matrices act on row vectors, so
 * results are compared by mapping points through transformPoint and checking them with expectNear.
 * Each test makes fresh nodes with Node::make, sets parts through the setters, and reads back the
 * local transform(), the split parts, or worldTransform() once a parent and pivot are attached.
 */
#include "platform/sg/Matrix4.h"
#include "platform/sg/Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vv::sg;

namespace {


// Compares each component against an absolute tolerance, which is 1e-9 unless a looser one is
// passed.
void expectNear(const Vec3 &a, const Vec3 &b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Column-vector rotations written out by hand, to pin the composition order.
Vec3 rx(double a, Vec3 v) {
    // Turns v by a radians about x, keeping x while y and z mix, so rx(π/2, (0,1,0)) gives
    // (0,0,1).
    return {v.x, std::cos(a) * v.y - std::sin(a) * v.z, std::sin(a) * v.y + std::cos(a) * v.z};
}
Vec3 ry(double a, Vec3 v) {
    // About y the sine signs are swapped relative to rx and rz, which keeps the turn right-handed,
    // so ry(π/2, (1,0,0)) gives (0,0,-1).
    return {std::cos(a) * v.x + std::sin(a) * v.z, v.y, -std::sin(a) * v.x + std::cos(a) * v.z};
}
Vec3 rz(double a, Vec3 v) {
    return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z};
}

} // namespace

// The reference nests rx innermost, so the x angle acts first, then y, then z; single-axis cases
// pin each angle's sign, and the mixed ones catch a swapped order.
TEST(Transform, EulerAnglesComposeAsRzRyRxWithXActingFirst) {
    const Vec3 angles[] = {{0.3, 0, 0},      {0, 0.7, 0},         {0, 0, -1.1},
                           {0.3, 0.7, -1.1}, {kPi / 2, 0.4, 2.0}, {-2.5, 1.2, 0.1}};
    const Vec3 v{0.2, -0.5, 0.9};
    for (const Vec3 &a : angles) {
        const Vec3 expected = rz(a.z, ry(a.y, rx(a.x, v)));
        expectNear(Quaternion::fromEuler(a).rotate(v), expected);
        // The node's row-vector matrix turns the point the same way.
        auto n = Node::make();
        n->setEulerAngles(a);
        expectNear(n->transform().transformPoint(v), expected);
    }
}

// Compares the effect on a vector rather than the angle triples, because several triples describe
// one rotation and toEuler may return any of them.
TEST(Transform, EulerAnglesSurviveTheQuaternionRoundTrip) {
    const Vec3 angles[] = {{0.3, 0.7, -1.1}, {-2.5, 1.2, 0.1}, {0, 0, 0}, {1, -1.5, 3}};
    for (const Vec3 &a : angles) {
        const Quaternion q = Quaternion::fromEuler(a);
        const Quaternion back = Quaternion::fromEuler(q.toEuler());
        const Vec3 v{1, 2, 3};
        expectNear(back.rotate(v), q.rotate(v));
    }
    // Gimbal lock still gives the same rotation.
    const Quaternion lock = Quaternion::fromEuler({0.4, kPi / 2, 0.3});
    // With a y angle of π/2 the x and z turns act about the same axis, so only their combined
    // effect can be recovered, and the check is again on a rotated point.
    expectNear(Quaternion::fromEuler(lock.toEuler()).rotate({1, 2, 3}), lock.rotate({1, 2, 3}));
}

// Exact equality with y = 3.0 and z = -2.9 requires eulerAngles to hand back the stored triple,
// not one rebuilt from the rotation.
TEST(Transform, SettingOneEulerComponentKeepsTheOthers) {
    auto n = Node::make();
    n->setEulerAngles({0.1, 3.0, -2.9});
    Vec3 e = n->eulerAngles();
    e.y = 0.5;
    n->setEulerAngles(e);
    EXPECT_EQ(n->eulerAngles(), Vec3(0.1, 0.5, -2.9));
}

TEST(Transform, TranslationSitsInRowFourAndScaleRotateTranslateOrder) {
    auto n = Node::make();
    n->setPosition({2, 3, 4});
    EXPECT_EQ(n->transform().m[3][0], 2);
    EXPECT_EQ(n->transform().m[3][1], 3);
    EXPECT_EQ(n->transform().m[3][2], 4);
    n->setScale({2, 1, 1});
    // Traced: (1,0,0) is scaled to (2,0,0), ry(π/2) sends it to (0,0,-2), and adding (2,3,4) gives
    // (2,3,2).
    n->setEulerAngles({0, kPi / 2, 0});
    // x scaled to 2, then turned about y onto -z, then moved.
    expectNear(n->transform().transformPoint({1, 0, 0}), {2, 3, 2});
    // Qt gets the transpose, so it maps points the same way.
    const QVector3D q = n->transform().toQt().map(QVector3D(1, 0, 0));
    // The looser tolerance is needed because QVector3D stores floats.
    EXPECT_NEAR(q.x(), 2, 1e-5);
    EXPECT_NEAR(q.z(), 2, 1e-5);
}

// compose takes position, rotation and scale in that order, as the checks read them back;
// transform() must equal the given matrix exactly, while the parts only come close.
TEST(Transform, SetTransformKeepsTheMatrixAndSplitsIt) {
    Matrix4 m =
        Matrix4::compose({1, -2, 0.5}, Quaternion::fromEuler({0.2, -0.4, 1.0}), {2, 3, 0.5});
    auto n = Node::make();
    n->setTransform(m);
    EXPECT_EQ(n->transform(), m);
    expectNear(n->position(), {1, -2, 0.5});
    expectNear(n->scale(), {2, 3, 0.5});
    expectNear(n->eulerAngles(), {0.2, -0.4, 1.0});
    // A mirrored matrix keeps mapping points as given after the split.
    Matrix4 mirror = Matrix4::scaling({-1, 1, 1});
    n->setTransform(mirror);
    // A mirror has a negative determinant, which no rotation can carry, so the split parts must
    // still hold the reflection for (1,2,3) to reach (-1,2,3) once the position is set.
    n->setPosition({0, 0, 0});
    expectNear(n->transform().transformPoint({1, 2, 3}), {-1, 2, 3});
}

TEST(Transform, DegenerateMatricesGiveFiniteParts) {
    Matrix4 zero;
    for (auto &row : zero.m)
        for (double &v : row)
            v = 0;
    Matrix4 flat = Matrix4::scaling({1, 0, 1});
    for (const Matrix4 &m : {zero, flat}) {
        auto n = Node::make();
        n->setTransform(m);
        EXPECT_TRUE(n->eulerAngles().isFinite());
        EXPECT_TRUE(n->position().isFinite());
        n->setScale({1, 1, 1});
        EXPECT_TRUE(n->transform().isFinite());
        EXPECT_TRUE(n->worldTransform().isFinite());
    }
    // Inverting a singular matrix yields the identity rather than non-finite entries.
    EXPECT_EQ(zero.inverted(), Matrix4::identity());
}

TEST(Transform, WorldTransformChainsParentsAndPivot) {
    auto root = Node::make();
    root->setPosition({10, 0, 0});
    root->setScale({2, 2, 2});
    auto child = Node::make();
    child->setPosition({1, 0, 0});
    root->addChild(child);
    // Root scale 2 and position 10 map the child's offset 1 to 1·2 + 10 = 12.
    expectNear(child->worldPosition(), {12, 0, 0});
    // The pivot moves the content before the node's own transform applies.
    child->setPivot(Matrix4::translation({0, 1, 0}));
    // The pivot point (0,1,0) lands on the child's world origin (12,0,0), so the pivot's offset is
    // taken off before the local and parent transforms act.
    expectNear(child->worldTransform().transformPoint({0, 1, 0}), {12, 0, 0});
    const Matrix4 inv = child->worldTransform().inverted();
    expectNear((child->worldTransform() * inv).transformPoint({3, 4, 5}), {3, 4, 5});
}

TEST(Transform, RotationReadsAsAxisAndAngle) {
    auto n = Node::make();
    // A fresh node reports a zero axis with angle zero; the axis sits in x, y and z, and the angle
    // in w.
    EXPECT_EQ(n->rotation(), (Vec4{0, 0, 0, 0}));
    n->setRotation({0, 2, 0, 0.5}); // the axis is normalised
    const Vec4 r = n->rotation();
    EXPECT_NEAR(r.y, 1, 1e-12);
    EXPECT_NEAR(r.w, 0.5, 1e-12);
    EXPECT_NEAR(n->eulerAngles().y, 0.5, 1e-12);
}

TEST(Transform, LookAtPointsMinusZAtTheTarget) {
    const struct {
        Vec3 from, target;
    } cases[] = {{{0, 0.25, 0.7}, {0, 0, 0}},
                 {{0, 1.7, 2.5}, {0, 0, 0}},
                 {{3, 0, 0}, {0, 0, 0}},
                 {{0, 5, 0}, {0, 0, 0}},
                 {{1, 1, 1}, {1, -4, 1}}};
    // Two cases look straight down, where forward is vertical, and those must still give finite
    // angles.
    for (const auto &c : cases) {
        auto camera = Node::make();
        camera->setPosition(c.from);
        camera->lookAt(c.target);
        const Vec3 forward = camera->transform().transformDirection({0, 0, -1});
        expectNear(forward, (c.target - c.from).normalized(), 1e-9);
        const Vec3 right = camera->transform().transformDirection({1, 0, 0});
        EXPECT_NEAR(right.y, 0, 1e-9); // no roll
        EXPECT_TRUE(camera->eulerAngles().isFinite());
    }
    auto still = Node::make();
    still->setEulerAngles({0.1, 0.2, 0.3});
    still->lookAt({0, 0, 0});
    // Aimed at the origin with no position set, lookAt must leave the earlier angles unchanged.
    expectNear(still->eulerAngles(), {0.1, 0.2, 0.3});
}
