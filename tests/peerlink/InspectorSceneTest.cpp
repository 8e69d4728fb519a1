/*
 * Checks the inspector scene that shows a snapshot received over the peer link. Free functions
 * choose the floor height from the space map, the device kind, whether a view matrix places the
 * device, the viewer's pose and an upright avatar pose. InspectorScene hangs an auxiliary group
 * and a captured group under each received root, moves them on sceneAppeared and sceneChanged, and
 * detaches them on sceneHidden or on its own destruction. setShown attaches or detaches each
 * layer's node under its group. Every appearance or change places the grid, avatar and device and
 * refills the plane, anchor and point containers from the snapshot's map.
 */
#include "peerlink/InspectorScene.h"
#include "peerlink/AppSnapshot.h"
#include "peerlink/SpaceMapNodes.h"
#include "support/BoxInView.h"
#include "support/TestSupport.h"
#include "support/VectorExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using vv::ARPlane;
using vv::ARSpaceMap;
using vv::InspectorScene;
using Layer = vv::InspectorScene::Layer;
using vv::sg::Matrix4;
using vv::sg::Node;
using vv::sg::NodePtr;
using vv::sg::Quaternion;
using vv::sg::Vec3;

namespace {

constexpr double pi = std::numbers::pi;

// Only the type and the transform vary, so whether a plane can be used depends on its type and on
// its transform's length.
ARPlane plane(const std::string &type, std::vector<float> transform) {
    ARPlane p;
    p.type = type;
    p.transform = std::move(transform);
    p.center = {0, 0, 0};
    p.extent = {1, 0, 1};
    return p;
}

// The translation sits in elements 12 to 14, so y is element 13. A smaller size cuts the vector,
// so lifted(-1, 13) loses its height, and a larger one pads with zeros.
std::vector<float> lifted(float y, std::size_t size = 16) {
    std::vector<float> t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
    t.resize(size, 0);
    return t;
}

TEST(FloorHeight, TheFirstFloorPlanesHeightOrZero) {
    struct Case {
        const char *name;
        std::optional<ARSpaceMap> map;
        double height;
    };
    ARSpaceMap floors;
    floors.planes = {plane("wall", lifted(3)), plane("floor", lifted(-1.2f)),
                     plane("floor", lifted(-0.5f))};
    ARSpaceMap noFloor;
    noFloor.planes = {plane("wall", lifted(3)), plane("Floor", lifted(-1))};
    ARSpaceMap shortFloor;
    shortFloor.planes = {plane("floor", lifted(-1, 13))};
    ARSpaceMap fourteen;
    fourteen.planes = {plane("floor", lifted(-0.75f, 14))};
    // The first floor plane wins (-1.2, not -0.5), and the type compares case-sensitively, so
    // "Floor" is ignored. Fourteen values are the fewest that still give a height; fewer give 0.
    const Case cases[] = {{"no map", std::nullopt, 0},
                          {"empty map", ARSpaceMap{}, 0},
                          {"first floor counts", floors, -1.2f},
                          {"no plane of type floor", noFloor, 0},
                          {"transform of 13 values", shortFloor, 0},
                          {"transform of 14 values", fourteen, -0.75}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(vv::floorHeight(c.map), c.height) << c.name;
}

TEST(DeviceChoice, TabletOnlyForTheExactValueAndNothingWithoutUserInformation) {
    using User = std::optional<std::map<std::string, std::string>>;
    // Only the exact text "Tablet" gives a tablet. Any other user information, an empty map
    // included, gives a phone, and no user information gives no kind at all.
    const std::pair<User, std::optional<vv::DeviceKind>> cases[] = {
        {std::nullopt, std::nullopt},
        {User{{{"device", "Tablet"}}}, vv::DeviceKind::tablet},
        {User{{{"device", "tablet"}}}, vv::DeviceKind::phone},
        {User{{{"device", "Phone"}}}, vv::DeviceKind::phone},
        {User{{{"viewMatrix", "x"}}}, vv::DeviceKind::phone},
        {User{std::map<std::string, std::string>{}}, vv::DeviceKind::phone},
    };
    for (const auto &[user, kind] : cases)
        EXPECT_EQ(vv::deviceKindFor(user), kind);
}

TEST(DeviceChoice, AViewMatrixOfMoreThanTwentyCharactersPlacesTheDevice) {
    using User = std::optional<std::map<std::string, std::string>>;
    // The bound is strictly more than 20, and only the length of the view matrix value counts.
    const std::pair<User, bool> cases[] = {
        {std::nullopt, false},
        {User{{{"device", "Tablet"}}}, false},
        {User{{{"viewMatrix", std::string(20, 'x')}}}, false},
        {User{{{"viewMatrix", std::string(21, 'x')}}}, true},
        // 20 characters in 40 bytes are still 20 characters.
        {User{{{"viewMatrix", "éééééééééééééééééééé"}}}, false},
        {User{{{"viewMatrix", "éééééééééééééééééééé1"}}}, true},
    };
    for (const auto &[user, places] : cases)
        EXPECT_EQ(vv::placesDevice(user), places);
}

// A root without children has no viewer pose. The pose is a world transform, so the root's lift
// adds in: (2, 0, 3) under (0, 1, 0) gives (2, 1, 3), and later children play no part.
TEST(ViewerPose, TheWorldTransformOfTheRootsFirstChild) {
    auto root = Node::make("root");
    EXPECT_FALSE(vv::viewerPose(*root));
    root->setPosition({0, 1, 0});
    auto camera = Node::make("camera");
    camera->setPosition({2, 0, 3});
    root->addChild(camera);
    root->addChild(Node::make("other"));
    const auto pose = vv::viewerPose(*root);
    ASSERT_TRUE(pose);
    vv::test::expectNear(pose->translationPart(), {2, 1, 3});
}

// Where a transform's -z and +y axes point.
Vec3 lineOfSight(const Matrix4 &m) {
    // A turn θ about +y sends -z to (-sin θ, 0, -cos θ), which the checks below compare against.
    return m.transformDirection({0, 0, -1});
}

TEST(AvatarPose, TurnedAboutTheVerticalByTheViewersYawAndStandingOnTheFloor) {
    struct Case {
        const char *name;
        Vec3 euler; // pitch, yaw, roll of the viewer: turned, then pitched, then rolled
        double yaw; // the avatar's turn
    };
    // The avatar keeps only the viewer's turn about the vertical. When the view looks straight
    // down the roll folds into that turn (0.4 + 1.3), and turning upside down reads as a turn of
    // pi.
    const Case cases[] = {
        {"level", {0, 0, 0}, 0},
        {"turned left", {0, pi / 2, 0}, pi / 2},
        {"turned right and pitched down", {-0.6, -pi / 3, 0}, -pi / 3},
        {"pitched up and rolled", {0.7, 2.5, 0.9}, 2.5},
        {"looking straight down", {-pi / 2, 0.4, 0}, 0.4},
        {"looking straight up", {pi / 2, -1.1, 0}, -1.1},
        {"looking straight down and rolled", {-pi / 2, 0.4, 1.3}, 0.4 + 1.3},
        {"upside down", {pi, 0, 0}, pi},
    };
    for (const Case &c : cases) {
        const Matrix4 pose = Matrix4::compose({1.5, 1.4, -2},
                                              Quaternion::fromAxisAngle({0, 1, 0}, c.euler.y) *
                                                  Quaternion::fromAxisAngle({1, 0, 0}, c.euler.x) *
                                                  Quaternion::fromAxisAngle({0, 0, 1}, c.euler.z),
                                              {1, 1, 1});
        // The result keeps the viewer's x and z, stands at the given floor height of -1.2, and
        // must stay finite even at the straight up and straight down cases.
        const auto avatar = vv::avatarTransform(pose, -1.2);
        ASSERT_TRUE(avatar) << c.name;
        ASSERT_TRUE(avatar->isFinite()) << c.name;
        vv::test::expectNear(avatar->translationPart(), {1.5, -1.2, -2});
        // Upright, and facing where the yaw says.
        vv::test::expectNear(avatar->transformDirection({0, 1, 0}), {0, 1, 0});
        vv::test::expectNear(lineOfSight(*avatar), {-std::sin(c.yaw), 0, -std::cos(c.yaw)});
    }
    Matrix4 broken = Matrix4::translation({1, 2, 3});
    // One NaN element is enough to leave no avatar pose.
    broken.m[0][0] = std::nan("");
    EXPECT_FALSE(vv::avatarTransform(broken, 0));
}

// Two received scenes: a root with a camera child at a pose, and a snapshot around each.
struct Shot {
    // Each Shot makes its own snapshot and nodes, so two Shots never share a root.
    std::shared_ptr<vv::AppSnapshot> snapshot = std::make_shared<vv::AppSnapshot>();
    NodePtr root = Node::make("received");
    NodePtr camera = Node::make("camera");
    // The camera is added first so viewerPose finds it. Its turn of 0.8 is what the avatar's
    // facing is checked against later.
    Shot(Vec3 at = {0.5, 1.5, -1}) {
        camera->setPosition(at);
        camera->setEulerAngles({-0.3, 0.8, 0});
        root->addChild(camera);
        root->addChild(Node::make("content"));
        snapshot->setScene(root);
    }
};

// Direct children only, in their order, so the groups' position after the received nodes is
// checked too.
std::vector<QString> names(const NodePtr &node) {
    std::vector<QString> out;
    for (const auto &child : node->children())
        out.push_back(child->name());
    return out;
}

// Appearing renames the received root and appends the two groups after its own children. The
// second argument picks the background: false gives grey 0.5, and true with sceneChanged gives
// 0.25. A change moves the groups off the earlier root, leaving it as received.
TEST(InspectorScene, TheGroupsMoveToEachSceneShownAndLeaveTheOneBefore) {
    InspectorScene scene;
    Shot first, second;
    {
        vv::test::SaidLines said;
        scene.sceneAppeared(first.snapshot, false);
        EXPECT_TRUE(said.contains("scene appeared"));
    }
    EXPECT_EQ(first.root->name(), QStringLiteral("\U0001F3E0 Scene"));
    EXPECT_EQ(names(first.root),
              (std::vector<QString>{"camera", "content", QStringLiteral("\U0001F4CD Auxiliary"),
                                    QStringLiteral("\U0001F4D0 Captured")}));
    EXPECT_EQ(names(scene.auxNode()),
              (std::vector<QString>{"||| Grid", QStringLiteral("\u2014 Axis"),
                                    QStringLiteral("\U0001F4F1Device")}));
    EXPECT_TRUE(names(scene.capturedNode()).empty());
    EXPECT_EQ(scene.scene()->rootNode, first.root);
    EXPECT_EQ(scene.scene()->background, QColor::fromRgbF(0.5f, 0.5f, 0.5f));

    {
        vv::test::SaidLines said;
        scene.sceneChanged(second.snapshot, true);
        EXPECT_TRUE(said.contains("scene changed"));
    }
    EXPECT_EQ(names(first.root), (std::vector<QString>{"camera", "content"}));
    EXPECT_EQ(scene.auxNode()->parent(), second.root);
    EXPECT_EQ(scene.capturedNode()->parent(), second.root);
    EXPECT_EQ(scene.scene()->background, QColor::fromRgbF(0.25f, 0.25f, 0.25f));

    // Hiding the view lets go of the scene without the groups in it.
    scene.sceneHidden();
    EXPECT_EQ(names(second.root), (std::vector<QString>{"camera", "content"}));
    EXPECT_FALSE(scene.scene());
}

TEST(InspectorScene, TheViewStartsAboveAndInFrontOfTheContentLookingDownAtIt) {
    InspectorScene scene;
    // Bounds are empty before any scene has appeared.
    EXPECT_TRUE(scene.contentBounds().empty);
    Shot shot;
    // A room of 4 x 2.5 x 3 m beside the origin; the grid's ten metres are not part of it.
    auto room = Node::make(vv::sg::Geometry::make(vv::sg::Box{4, 2.5, 3, 0}));
    room->setPosition({3, 1.25, -2});
    shot.root->addChild(room);
    // A phone at the viewer's place, looking along -z with its ray ten metres long.
    shot.snapshot->user = std::map<std::string, std::string>{{"viewMatrix", std::string(21, '0')}};
    scene.sceneAppeared(shot.snapshot, false);
    ASSERT_FALSE(scene.deviceNode()->children().empty());

    const vv::sg::BoundingBox box = scene.contentBounds();
    // The room, the axis at the origin and the device's place, not the grid's or the ray's ten
    // metres.
    EXPECT_LE(box.min.x, 1 + 1e-9);
    EXPECT_LE(box.min.z, -3.5 + 1e-9);
    EXPECT_GE(box.max.x, 5 - 1e-9);
    EXPECT_GE(box.max.y, 2.5 - 1e-9);
    EXPECT_LT(box.size().x, 7);
    EXPECT_LT(box.size().z, 7);
    // For each aspect, the framing aims at the box centre from above and from +z and sees the
    // whole box.
    for (const double aspect : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(aspect);
        const vv::sg::Framing f = scene.startFraming(aspect);
        vv::test::expectNear(f.target, box.center(), 1e-9);
        const Vec3 sight = (f.target - f.eye).normalized();
        EXPECT_LT(sight.y, -0.3); // looking down
        EXPECT_LT(sight.z, -0.5); // from in front
        EXPECT_GT(f.eye.y, box.max.y);
        EXPECT_TRUE(vv::test::boxSeen(box, f, vv::sg::Camera().fieldOfView, aspect).whole);
    }
}

TEST(InspectorScene, AShownSceneLosesTheGroupsWhenTheInspectorGoes) {
    Shot shot;
    std::weak_ptr<Node> aux;
    {
        // Destroying the scene detaches its groups from the received root. The expired weak
        // pointer shows nothing else still owns the auxiliary group.
        InspectorScene scene;
        scene.sceneAppeared(shot.snapshot, false);
        aux = scene.auxNode();
    }
    EXPECT_EQ(names(shot.root), (std::vector<QString>{"camera", "content"}));
    EXPECT_TRUE(aux.expired());
}

TEST(InspectorScene, ARootWithoutChildrenIsShownWithoutPose) {
    InspectorScene scene;
    scene.setShown(Layer::user, true);
    auto snapshot = std::make_shared<vv::AppSnapshot>();
    snapshot->user = std::map<std::string, std::string>{{"viewMatrix", std::string(30, '1')}};
    auto root = Node::make();
    snapshot->setScene(root);
    // No child means no viewer pose: the device keeps the identity transform while the shown
    // avatar still gets a finite one.
    scene.sceneAppeared(snapshot, false);
    EXPECT_EQ(scene.auxNode()->parent(), root);
    EXPECT_EQ(scene.deviceNode()->transform(), Matrix4());
    EXPECT_TRUE(scene.avatarNode()->transform().isFinite());
}

TEST(InspectorScene, SwitchesAttachAndDetachTheirNodes) {
    InspectorScene scene;
    Shot shot;
    ARSpaceMap map;
    map.planes = {plane("floor", lifted(-1.2f))};
    shot.snapshot->setMap(map);
    scene.sceneAppeared(shot.snapshot, false);

    struct Case {
        Layer layer;
        bool initially;
        NodePtr node;
        NodePtr group;
    };
    // By default the axis, grid and device are shown, and the user, planes, anchors and points are
    // not. Switching on hangs the node under its group, and switching off leaves it without a
    // parent.
    const Case cases[] = {
        {Layer::axis, true, scene.axisNode(), scene.auxNode()},
        {Layer::grid, true, scene.gridNode(), scene.auxNode()},
        {Layer::user, false, scene.avatarNode(), scene.auxNode()},
        {Layer::device, true, scene.deviceNode(), scene.auxNode()},
        {Layer::planes, false, scene.planesNode(), scene.capturedNode()},
        {Layer::anchors, false, scene.anchorsNode(), scene.capturedNode()},
        {Layer::points, false, scene.pointsNode(), scene.capturedNode()},
    };
    for (const Case &c : cases) {
        const auto name = c.node->name().toStdString();
        EXPECT_EQ(scene.isShown(c.layer), c.initially) << name;
        EXPECT_EQ(c.node->parent(), c.initially ? c.group : nullptr) << name;
        scene.setShown(c.layer, true);
        EXPECT_EQ(c.node->parent(), c.group) << name;
        scene.setShown(c.layer, false);
        EXPECT_EQ(c.node->parent(), nullptr) << name;
        EXPECT_FALSE(scene.isShown(c.layer));
    }
    EXPECT_EQ(scene.planesNode()->name(), QStringLiteral("\u2B1B\uFE0F Planes"));
    EXPECT_EQ(scene.anchorsNode()->name(), QStringLiteral("\U0001F4CC Anchors"));
    EXPECT_EQ(scene.pointsNode()->name(), QStringLiteral("\u22F0 Feature points"));

    // Grid and avatar come back on the floor, the avatar keeping its place and turn.
    scene.gridNode()->setPosition({0.25, 7, 0.5});
    scene.avatarNode()->setPosition({3, 7, 4});
    scene.avatarNode()->setEulerAngles({0, 1, 0});
    scene.setShown(Layer::grid, true);
    scene.setShown(Layer::user, true);
    // Switching on puts the grid and the avatar back at the map's floor height of -1.2. x, z and
    // the avatar's turn are kept.
    vv::test::expectNear(scene.gridNode()->position(), {0.25, -1.2, 0.5}, 1e-6);
    vv::test::expectNear(scene.avatarNode()->position(), {3, -1.2, 4}, 1e-6);
    vv::test::expectNear(scene.avatarNode()->eulerAngles(), {0, 1, 0}, 1e-6);
}

TEST(InspectorScene, ARebuildPlacesGridAvatarAndDevice) {
    InspectorScene scene;
    scene.setShown(Layer::user, true);
    Shot shot({0.5, 1.5, -1});
    ARSpaceMap map;
    map.planes = {plane("floor", lifted(-1.2f))};
    shot.snapshot->setMap(map);
    shot.snapshot->user = std::map<std::string, std::string>{{"viewMatrix", std::string(21, '0')}};
    scene.sceneAppeared(shot.snapshot, false);

    // The device takes the camera's world pose as it is. The avatar stands below the camera (0.5,
    // -1.2, -1), turned by the camera's yaw of 0.8.
    const Matrix4 pose = shot.camera->worldTransform();
    EXPECT_EQ(scene.deviceNode()->transform(), pose);
    EXPECT_NEAR(scene.gridNode()->position().y, -1.2, 1e-6);
    vv::test::expectNear(scene.avatarNode()->position(), {0.5, -1.2, -1}, 1e-6);
    vv::test::expectNear(lineOfSight(scene.avatarNode()->transform()),
                         {-std::sin(0.8), 0, -std::cos(0.8)}, 1e-6);

    // Exactly 20 characters leave the device where it was.
    Shot other({9, 9, 9});
    other.snapshot->user = std::map<std::string, std::string>{{"viewMatrix", std::string(20, '0')}};
    // A matrix of exactly 20 characters does not place the device.
    scene.sceneChanged(other.snapshot, false);
    EXPECT_EQ(scene.deviceNode()->transform(), pose);
    // Without a map the floor is at 0.
    EXPECT_NEAR(scene.gridNode()->position().y, 0, 1e-9);
}

TEST(InspectorScene, TheMapsNodesFillTheContainersAtEachRebuild) {
    InspectorScene scene;
    ARSpaceMap map;
    // Fifteen values cannot place a plane, though fourteen already give a floor height.
    ARPlane shortPlane = plane("wall", lifted(0, 15));
    map.planes = {plane("floor", lifted(-1.2f)), shortPlane, plane("table", lifted(0.7f))};
    vv::ARSpaceAnchor anchor;
    anchor.name = "start";
    anchor.transform = lifted(0);
    map.anchors = {anchor};
    // Eight values make a single points node, not one node per point.
    map.points = {0, 0, -1, 1, 0, -1, 2, 0};
    Shot mapped;
    mapped.snapshot->setMap(map);
    scene.setShown(Layer::planes, true);
    scene.sceneAppeared(mapped.snapshot, false);
    // The plane that cannot be placed is left out; the others keep the map's order.
    EXPECT_EQ(names(scene.planesNode()),
              (std::vector<QString>{QStringLiteral("\u2B1B\uFE0F floor"),
                                    QStringLiteral("\u2B1B\uFE0F table")}));
    EXPECT_EQ(names(scene.anchorsNode()),
              (std::vector<QString>{QStringLiteral("\U0001F4CC start")}));
    EXPECT_EQ(scene.pointsNode()->children().size(), 1u);
    // Only the switched-on container hangs in the scene; the others are filled all the same.
    EXPECT_EQ(scene.planesNode()->parent(), scene.capturedNode());
    EXPECT_EQ(scene.anchorsNode()->parent(), nullptr);

    // Off and on again: the same plane nodes in the same place.
    const auto first = scene.planesNode()->children().front();
    const auto place = first->worldTransform();
    scene.setShown(Layer::planes, false);
    scene.setShown(Layer::planes, true);
    EXPECT_EQ(scene.planesNode()->children().front(), first);
    EXPECT_EQ(first->worldTransform(), place);

    // A snapshot without a map empties them; nodes built with the map are the ones shown.
    Shot plain;
    scene.sceneChanged(plain.snapshot, false);
    EXPECT_TRUE(scene.planesNode()->children().empty());
    EXPECT_TRUE(scene.anchorsNode()->children().empty());
    EXPECT_TRUE(scene.pointsNode()->children().empty());
    Shot prebuilt;
    // Nodes built in advance and handed over with the map are used as they are, pointer for
    // pointer.
    auto built = std::make_shared<const vv::SpaceMapNodes>(vv::makeSpaceMapNodes(map));
    prebuilt.snapshot->setMap(map, built);
    scene.sceneChanged(prebuilt.snapshot, false);
    EXPECT_EQ(scene.planesNode()->children(), built->planes);
    EXPECT_EQ(scene.anchorsNode()->children(), built->anchors);
    EXPECT_EQ(scene.pointsNode()->children().front(), built->points);
    // Turning planes on while the map has none attaches an empty container.
    Shot empty;
    empty.snapshot->setMap(ARSpaceMap{});
    scene.sceneChanged(empty.snapshot, false);
    EXPECT_TRUE(scene.planesNode()->children().empty());
    EXPECT_EQ(scene.planesNode()->parent(), scene.capturedNode());
}

// True when a node of that name can be found from the device node with childNode's second argument
// set.
bool holdsModel(const InspectorScene &scene, const QString &name) {
    return scene.deviceNode()->childNode(name, true) != nullptr;
}

// The model is made only at an appearance that carries user information. Once made it is kept, so
// a later phone appearance still holds the tablet and no second model.
TEST(InspectorScene, TheDeviceModelIsMadeOnceAtTheFirstAppearanceWithUserInformation) {
    InspectorScene scene;
    Shot plain;
    scene.sceneAppeared(plain.snapshot, false);
    EXPECT_TRUE(scene.deviceNode()->children().empty());

    Shot tablet;
    tablet.snapshot->user = std::map<std::string, std::string>{{"device", "Tablet"}};
    // A change of scene makes no model...
    scene.sceneChanged(tablet.snapshot, false);
    EXPECT_TRUE(scene.deviceNode()->children().empty());
    // ...the next appearance does.
    scene.sceneHidden();
    scene.sceneAppeared(tablet.snapshot, false);
    ASSERT_EQ(scene.deviceNode()->children().size(), 1u);
    EXPECT_TRUE(holdsModel(scene, "Tablet"));

    Shot phone;
    phone.snapshot->user = std::map<std::string, std::string>{{"device", "Phone"}};
    scene.sceneHidden();
    scene.sceneAppeared(phone.snapshot, false);
    ASSERT_EQ(scene.deviceNode()->children().size(), 1u);
    EXPECT_TRUE(holdsModel(scene, "Tablet"));
    EXPECT_FALSE(holdsModel(scene, "Phone"));
}

} // namespace

// The view draws the warm-up nodes in scenes of their own: they must be new nodes, or drawing them
// would take the inspector's helpers out of the scene shown.
TEST(InspectorScene, TheWarmUpNodesAreNewAndInNoScene) {
    InspectorScene scene;
    Shot shot;
    scene.sceneAppeared(shot.snapshot, false);
    // A warm-up node must have no parent and must differ from every helper node.
    const std::vector<NodePtr> nodes = scene.warmUpNodes();
    ASSERT_FALSE(nodes.empty());
    const NodePtr own[] = {scene.axisNode(),   scene.gridNode(),     scene.avatarNode(),
                           scene.deviceNode(), scene.capturedNode(), scene.auxNode()};
    for (const NodePtr &node : nodes) {
        ASSERT_TRUE(node);
        EXPECT_EQ(node->parent(), nullptr) << node->name().toStdString();
        for (const NodePtr &helper : own)
            EXPECT_NE(node, helper) << helper->name().toStdString();
    }
    // Making the warm-up nodes leaves the auxiliary group as it was.
    EXPECT_EQ(names(scene.auxNode()),
              (std::vector<QString>{"||| Grid", QStringLiteral("\u2014 Axis"),
                                    QStringLiteral("\U0001F4F1Device")}));
}
