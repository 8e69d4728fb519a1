// The item editor without its window: what a load on activation lists and chooses, what a choice
// builds into the preview and the outline, the clicked node's description, and the picture stored
// for the documentation.

#include "app/ItemEditorController.h"

#include "platform/settings/Settings.h"
#include "scene/NodeOutlineModel.h"
#include "support/BoxInView.h"
#include "support/ProjectFolder.h"
#include "support/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/VectorExpect.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vv;
using Controller = ItemEditorController;

const char *actionA = R"({"items": [
  {"id": "a1", "type": "Spot", "subtype": "Info", "name": "Kitchen", "vertices": [[0, 0, 0]]},
  {"id": "a2", "type": "Route", "subtype": "Distance", "vertices": [[0, 0, 0], [2, 0, 1]]},
  {"id": "a3", "type": "Spot", "subtype": "Text", "name": "Hall", "attributes": "wxdxh: 1x1x2"}
], "tasks": []})";
const char *actionB = R"({"items": [{"id": "b1", "type": "Spot", "subtype": "Info"}]})";

// Items that a camera looking at the origin from a fixed place missed or cut.
const char *standing = R"({"items": [
  {"id": "marker", "type": "Spot", "subtype": "Info", "name": "Emergency exit",
   "vertices": [[0, 0, 0]], "attributes": "color: #2E7D32; txtcolor: white; y: 1.6; billboard: 1"},
  {"id": "panel", "type": "Spot", "subtype": "Panel",
   "name": "<h3>Welcome</h3><p>Follow the arrows to the meeting room.</p>",
   "vertices": [[0, 0, 0]], "attributes": "txtcolor: white; bgcolor: #1565C0; y: 1.4"},
  {"id": "far", "type": "Route", "subtype": "Distance", "name": "Corridor",
   "vertices": [[3, 0, -4], [9, 0, -12]]}
]})";

// Whether the camera node sees the whole box in a square picture.
bool wholeBoxSeen(const sg::BoundingBox &box, const sg::Node &pointOfView) {
    return test::boxSeen(box, pointOfView, 1).whole;
}

sg::BoundingBox boundsInScene(const sg::NodePtr &node) {
    return node->boundingBox().transformed(node->localMatrix());
}

NodePtr actionNode(const QString &name, const char *text) {
    NodePtr node = ProjectNode::create(name, NodeType::action);
    if (text)
        node->setJson(QString::fromUtf8(text));
    return node;
}

// A controller over nodes of the test's own: "activating" selects a node and loads it, then runs
// what the load scheduled, as the main queue would a moment later.
class ItemEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store_.isValid());
        controller_.reset();
        memory_ = {};
        builds_ = 0;
        selected_.reset();
        project_.reset();
        scheduled_.clear();
        results_.clear();
        rendered_ = {};
        nodes_ = {
            {"A", actionNode("a.json", actionA)},
            {"B", actionNode("b.json", actionB)},
            {"folder", ProjectNode::create("actions", NodeType::actions)},
            {"unloaded", actionNode("c.json", nullptr)},
            {"missing", actionNode("d.json", R"({"tasks": []})")},
            {"empty", actionNode("e.json", R"({"items": []})")},
            {"broken", actionNode("f.json", R"({"items": [)")},
            {"wrong", actionNode("g.json", R"({"items": [{"id": 1}]})")},
        };
        Controller::Environment e;
        e.selectedNode = [this] { return selected_; };
        e.selectedProject = [this] { return project_; };
        e.after = [this](double seconds, QObject *, std::function<void()> fn) {
            EXPECT_EQ(seconds, Controller::firstItemDelay);
            scheduled_.push_back(std::move(fn));
        };
        e.loadWork = [](std::function<void()> work) { work(); };
        e.loadResults = [this](std::function<void()> result) {
            results_.push_back(std::move(result));
        };
        e.renderer = [this](const sg::Scene &scene, const sg::NodePtr &pov, QSize size,
                            int samples) {
            rendered_ = {&scene, pov, size, samples};
            renderedScene_ = scene.rootNode;
            return picture_;
        };
        controller_ = std::make_unique<Controller>(memory_, e);
        QObject::connect(controller_.get(), &Controller::outlineChanged, [this] { ++builds_; });
        picture_ = QImage(128, 128, QImage::Format_ARGB32);
        picture_.fill(QColor(166, 166, 166));
    }

    void activate(const NodePtr &node) {
        selected_ = node;
        controller_->loadItems();
        auto pending = std::move(scheduled_);
        scheduled_.clear();
        for (auto &fn : pending)
            fn();
    }
    void choose(const std::string &id) {
        for (const ItemElement &item : controller_->items())
            if (item.id == id) {
                controller_->setSelectedItem(item);
                return;
            }
        FAIL() << "no item " << id;
    }
    void attachLoads() {
        auto pending = std::move(results_);
        results_.clear();
        for (auto &fn : pending)
            fn();
    }
    std::string itemIds() const {
        std::string ids;
        for (const ItemElement &item : controller_->items())
            ids += (ids.empty() ? "" : ",") + item.id;
        return ids;
    }
    std::vector<QString> rootNames() const {
        std::vector<QString> names;
        for (const sg::NodePtr &child : controller_->scene()->rootNode->children())
            names.push_back(child->name());
        return names;
    }

    struct Rendered {
        const sg::Scene *scene = nullptr;
        sg::NodePtr pointOfView;
        QSize size;
        int samples = 0;
    };

    test::SettingsStore store_;
    std::map<std::string, NodePtr> nodes_;
    NodePtr selected_;
    std::shared_ptr<Project> project_;
    std::vector<std::function<void()>> scheduled_, results_;
    ItemEditorMemory memory_;
    std::unique_ptr<Controller> controller_;
    int builds_ = 0;
    QImage picture_;
    Rendered rendered_;
    sg::NodePtr renderedScene_;
};

TEST_F(ItemEditor, LoadsOnActivationAndChoosesTheFirstItemOnlyForANewNode) {
    // Steps: a node name activates the window with that node selected; "pick <id>" chooses an
    // item; "none" activates with nothing selected; "edit" changes a2 in A's text.
    struct Case {
        const char *name;
        std::vector<std::string> steps;
        const char *items;  // ids of the list at the end
        const char *header; // what the header shows at the end
        int builds;         // previews built along the way
        const char *said = nullptr;
    } cases[] = {
        {"first load chooses the first item", {"A"}, "a1,a2,a3", "a1", 1},
        {"the same node again keeps the user's choice", {"A", "pick a2", "A"}, "a1,a2,a3", "a2", 2},
        {"the same node again does not choose for a user who chose nothing",
         {"A", "pick none", "A"},
         "a1,a2,a3",
         "Nothing selected",
         2},
        {"another node and back chooses again",
         {"A", "pick a3", "folder", "A"},
         "a1,a2,a3",
         "a1",
         3},
        {"another action and back", {"A", "pick a3", "B", "A"}, "a1,a2,a3", "a1", 4},
        {"an action without text still counts as the last node",
         {"A", "pick a2", "unloaded", "A"},
         "a1,a2,a3",
         "a1",
         3},
        {"items missing: the list empties, the preview stays",
         {"A", "pick a2", "missing"},
         "",
         "a2",
         2},
        {"items empty: the list empties, the preview stays", {"A", "empty"}, "", "a1", 1},
        {"then the same action chooses again", {"A", "empty", "A"}, "a1,a2,a3", "a1", 1},
        {"JSON that does not read changes nothing",
         {"A", "pick a2", "broken"},
         "a1,a2,a3",
         "a2",
         2,
         "oops: projectnode not converted"},
        {"nor does an item of the wrong shape",
         {"A", "wrong"},
         "a1,a2,a3",
         "a1",
         1,
         "oops: projectnode not converted"},
        {"and the unreadable node still counts as the last node",
         {"A", "broken", "A"},
         "a1,a2,a3",
         "a1",
         1,
         "oops: projectnode not converted"},
        {"no selected node is no load at all", {"A", "pick a2", "none", "A"}, "a1,a2,a3", "a2", 2},
        {"choosing the chosen item again builds nothing",
         {"A", "pick a1", "pick a1"},
         "a1,a2,a3",
         "a1",
         1},
        {"an edited item stays chosen as it was",
         {"A", "pick a2", "edit", "A"},
         "a1,a2,a3",
         "a2",
         2},
        {"a folder first lists nothing", {"folder"}, "", "Nothing selected", 0},
    };
    for (const Case &c : cases) {
        SetUp();
        test::SaidLines said;
        for (const std::string &step : c.steps) {
            if (step == "none")
                activate(nullptr);
            else if (step == "pick none")
                controller_->setSelectedItem(std::nullopt);
            else if (step.rfind("pick ", 0) == 0)
                choose(step.substr(5));
            else if (step == "edit")
                nodes_["A"]->setJson(QString(*nodes_["A"]->json()).replace("Distance", "Radius"));
            else
                activate(nodes_.at(step));
        }
        EXPECT_EQ(itemIds(), c.items) << c.name;
        EXPECT_EQ(controller_->header().toStdString(), c.header) << c.name;
        EXPECT_EQ(builds_, c.builds) << c.name;
        if (c.said)
            EXPECT_TRUE(said.contains(c.said)) << c.name;
        else
            EXPECT_FALSE(said.containsText("oops")) << c.name;
        // The preview always shows the chosen item, built with the items of its document.
        if (const auto &item = controller_->selectedItem()) {
            EXPECT_EQ(controller_->itemNode()->name().toStdString(),
                      "Item." + item->type + "." + item->subtype + ":" + item->id)
                << c.name;
            EXPECT_EQ(controller_->itemNode()->parent(), controller_->scene()->rootNode) << c.name;
        }
    }
}

TEST_F(ItemEditor, TheFirstChoicePutsInTheHelpersAndLaterChoicesOnlyTheItem) {
    activate(nodes_["A"]);
    EXPECT_EQ(rootNames(), (std::vector<QString>{"Item.Spot.Info:a1", "— Axis", "||| Grid"}));
    const sg::NodePtr first = controller_->itemNode();
    choose("a2");
    choose("a3");
    EXPECT_EQ(rootNames(), (std::vector<QString>{"— Axis", "||| Grid", "Item.Spot.Text:a3"}));
    EXPECT_EQ(first->parent(), nullptr);
    // The outline shows the new item node alone.
    ASSERT_EQ(controller_->root().size(), 1u);
    EXPECT_EQ(controller_->root()[0].node, controller_->itemNode());
    // Clearing the choice leaves the helpers.
    controller_->setSelectedItem(std::nullopt);
    EXPECT_EQ(rootNames(), (std::vector<QString>{"— Axis", "||| Grid"}));
    EXPECT_EQ(controller_->header(), "Nothing selected");
}

TEST_F(ItemEditor, TheBackgroundFollowsTheAppearance) {
    const std::pair<bool, double> cases[] = {{true, 0.25}, {false, 0.5}};
    for (const auto &[dark, level] : cases) {
        controller_->applyBackground(dark);
        const QColor c = controller_->scene()->background;
        EXPECT_NEAR(c.redF(), level, 0.003) << dark;
        EXPECT_EQ(c.redF(), c.greenF());
        EXPECT_EQ(c.redF(), c.blueF());
        EXPECT_EQ(c.alphaF(), 1.0);
    }
    // The first build keeps the appearance it was given.
    controller_->applyBackground(true);
    activate(nodes_["A"]);
    EXPECT_NEAR(controller_->scene()->background.redF(), 0.25, 0.003);
}

TEST_F(ItemEditor, TheOutlineListsTheItemNodeWithUnnamedNodesAsSCNNode) {
    activate(nodes_["A"]);
    choose("a2");
    NodeOutlineModel model;
    model.setRoots(controller_->root());
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(model.data(top).toString(), "Item.Route.Distance:a2");
    // Walk the whole tree: every row shows its node's name, or "SCNNode" when it has none.
    int unnamed = 0, rows = 0;
    std::vector<QModelIndex> pending = {top};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        ++rows;
        const sg::NodePtr node = model.item(index).node;
        if (node->name().isEmpty()) {
            ++unnamed;
            EXPECT_EQ(model.data(index).toString(), "SCNNode");
        } else {
            EXPECT_EQ(model.data(index).toString(), node->name());
        }
        if (model.canFetchMore(index))
            model.fetchMore(index);
        for (int r = 0; r < model.rowCount(index); ++r)
            pending.push_back(model.index(r, 0, index));
    }
    EXPECT_GT(rows, 2);
    EXPECT_GT(unnamed, 0); // the route's end markers have no names
}

TEST_F(ItemEditor, AClickedNodeIsDescribedAndLosesItsHighlightWhenAnotherIsClicked) {
    activate(nodes_["A"]);
    EXPECT_EQ(controller_->logText(), "Hi");
    const sg::NodePtr item = controller_->itemNode();
    item->addChild(sg::Node::make(QStringLiteral("Highlight Box")));
    const size_t before = item->children().size();

    int changes = 0;
    QObject::connect(controller_.get(), &Controller::logTextChanged, [&] { ++changes; });
    controller_->selectOutlineNode(item);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(controller_->logText().startsWith("Child Nodes: " + QString::number(before)))
        << controller_->logText().toStdString();
    EXPECT_EQ(controller_->selectedNode(), item);

    // Another click: the highlight boxes below the node clicked before go.
    auto other = sg::Node::make();
    controller_->selectOutlineNode(other);
    EXPECT_EQ(item->children().size(), before - 1);
    EXPECT_EQ(controller_->logText(),
              "Child Nodes: 0\nPosition: 0.00 0.00 0.00\nRotation: 0.00 0.00 0.00\n"
              "Scaling: 1.00 1.00 1.00\nOpacity: 1.0");

    // The description and the clicked node stay across item changes and reloads, though the node
    // left the scene with its item.
    const sg::NodePtr clicked = controller_->itemNode();
    controller_->selectOutlineNode(clicked);
    choose("a2");
    activate(nodes_["A"]);
    EXPECT_TRUE(controller_->logText().startsWith("Child Nodes: " + QString::number(before - 1)));
    EXPECT_EQ(controller_->selectedNode(), clicked);
    EXPECT_EQ(clicked->parent(), nullptr);
    clicked->addChild(sg::Node::make(QStringLiteral("Highlight Box")));
    controller_->selectOutlineNode(other); // a node out of the scene loses its highlight too
    EXPECT_EQ(clicked->children().size(), before - 1);

    test::SaidLines said;
    controller_->outlineDoubleClicked();
    EXPECT_EQ(said.lines(), std::vector<std::string>{"double tap"});
}

TEST_F(ItemEditor, TheLastLoadedNodeIsNotKeptAliveAndAFreedOneIsNeverTheSame) {
    activate(nodes_["A"]);
    choose("a2");
    std::weak_ptr<ProjectNode> watched = nodes_["A"];
    // The node leaves the project and the selection.
    nodes_.erase("A");
    selected_.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(memory_.lastLoadedNode.expired());
    // Whatever address the next node gets, it is another node: its first item is chosen.
    activate(actionNode("a.json", actionA));
    EXPECT_EQ(controller_->header(), "a1");
}

TEST_F(ItemEditor, LoadedPartsArriveOnlyBelowTheItemStillShown) {
    int attached = 0;
    QObject::connect(controller_.get(), &Controller::nodesAttached, [&] { ++attached; });
    activate(nodes_["A"]); // a1: a label whose icon and text panel load in the background
    ASSERT_FALSE(results_.empty());
    const sg::NodePtr shown = controller_->itemNode();
    size_t nodesBefore = 0;
    shown->walk([&](const sg::NodePtr &) { return ++nodesBefore, true; });
    attachLoads();
    size_t nodesAfter = 0;
    shown->walk([&](const sg::NodePtr &) { return ++nodesAfter, true; });
    EXPECT_GT(nodesAfter, nodesBefore);
    EXPECT_GT(attached, 0);

    // Loads for an item that was replaced before they arrived are dropped.
    choose("a2");
    choose("a1");
    const sg::NodePtr replaced = controller_->itemNode();
    ASSERT_FALSE(results_.empty());
    choose("a2");
    size_t replacedBefore = 0;
    replaced->walk([&](const sg::NodePtr &) { return ++replacedBefore, true; });
    attachLoads();
    size_t replacedAfter = 0;
    replaced->walk([&](const sg::NodePtr &) { return ++replacedAfter, true; });
    EXPECT_EQ(replacedAfter, replacedBefore);
}

TEST_F(ItemEditor, AnItemOfMuchMeshWorkKeepsThePictureShownUntilItsMeshesAreMade) {
    // b2 is a label of a thousand letters: its outline is tessellated on the pool.
    const std::string big(1000, 'W');
    const std::string text = R"({"items": [
      {"id": "b1", "type": "Spot", "subtype": "Text", "name": "Hall", "vertices": [[0, 0, 0]]},
      {"id": "b2", "type": "Spot", "subtype": "Text", "name": ")" +
                             big + R"(", "vertices": [[0, 0, 0]]}
    ]})";
    activate(actionNode("big.json", text.c_str()));
    attachLoads();
    const sg::NodePtr small = controller_->itemNode();
    ASSERT_EQ(small->name(), "Item.Spot.Text:b1");

    choose("b2");
    // The small item still shows; the big one waits hidden in the scene.
    EXPECT_EQ(controller_->header(), "b2");
    EXPECT_EQ(controller_->itemNode(), small);
    EXPECT_EQ(controller_->root()[0].node, small);
    EXPECT_EQ(rootNames().back(), "Item.Spot.Text:b2");
    EXPECT_TRUE(controller_->scene()->rootNode->children().back()->isHidden());
    test::ProjectFolder folder;
    project_ = folder.project;
    EXPECT_EQ(controller_->saveImgToDocu().status, Controller::PictureSave::Status::failed);
    EXPECT_FALSE(rendered_.scene);

    attachLoads(); // the meshes made on the pool arrive
    const sg::NodePtr shown = controller_->itemNode();
    EXPECT_EQ(shown->name(), "Item.Spot.Text:b2");
    EXPECT_FALSE(shown->isHidden());
    EXPECT_EQ(small->parent(), nullptr);
    EXPECT_EQ(controller_->root()[0].node, shown);
    const sg::NodePtr label = shown->childNode(QStringLiteral("Text"), false);
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->geometry()->meshPending());

    // Chosen and replaced before its meshes arrive, it never shows.
    choose("b1");
    choose("b2");
    ASSERT_EQ(rootNames().back(), "Item.Spot.Text:b2");
    choose("b1");
    attachLoads();
    EXPECT_EQ(controller_->itemNode()->name(), "Item.Spot.Text:b1");
    for (const sg::NodePtr &child : controller_->scene()->rootNode->children())
        EXPECT_NE(child->name(), "Item.Spot.Text:b2");
}

TEST_F(ItemEditor, TheCameraIsMadeOnceForTheProcess) {
    const sg::NodePtr camera = controller_->makeCamera();
    EXPECT_EQ(camera->name(), "camera");
    ASSERT_TRUE(camera->camera());
    EXPECT_EQ(camera->camera()->zNear, 0.04);
    EXPECT_EQ(camera->camera()->zFar, 40);
    test::expectNear(camera->position(), sg::Vec3{0, 1.7, 2.5});
    // Looking at the origin.
    const sg::Vec3 forward = camera->worldTransform().transformDirection({0, 0, -1}).normalized();
    test::expectNear(forward, (sg::Vec3{0, -1.7, -2.5}).normalized(), 1e-6);
    // A second editor of the process sees the same camera, moved as the user left it.
    camera->setPosition({1, 2, 3});
    Controller second(memory_, {});
    EXPECT_EQ(second.makeCamera(), camera);
}

TEST_F(ItemEditor, ThePictureCameraStandsBackByTheItemsSizes) {
    const struct {
        float w, h, d;
        float distance;
        sg::Vec3 position;
    } cases[] = {
        {0, 0, 0, 0.7f, {0, 0.525, 0.7}},
        {2, 0, 1, 2.14f, {0, 1.605, 2.14}},
        {1, 2, 1, 3.94f, {0, 1.7, 3.94}}, // tall: framed by the height, the height capped
        {0.5f, 0.1f, 0.5f, 0.925f, {0, 0.69375, 0.925}},
        {0.2f, 0.2f, 0, 0.7f, {0, 0.525, 0.7}}, // small items get the least distance
        {10, 0, 0, 7.45f, {0, 1.7, 7.45}},
    };
    for (const auto &c : cases) {
        const Controller::PictureCamera camera = Controller::pictureCamera(c.w, c.h, c.d);
        EXPECT_NEAR(camera.distance, c.distance, 1e-5) << c.w << " " << c.h << " " << c.d;
        test::expectNear(camera.position, c.position, 1e-5);
    }
}

TEST_F(ItemEditor, SavingRendersACopyOfTheItemAndStoresItUnderItsId) {
    test::ProjectFolder folder;
    folder.project->ensureDefaultNodes();
    project_ = folder.project;
    activate(nodes_["A"]);
    choose("a3"); // "wxdxh: 1x1x2": framed by its height
    test::SaidLines said;
    const Controller::PictureSave result = controller_->saveImgToDocu();
    EXPECT_EQ(result.status, Controller::PictureSave::Status::saved);
    EXPECT_EQ(result.message, "docs/images/a3.png");
    EXPECT_EQ(said.lines().at(0), "saveImgToDocu");
    EXPECT_EQ(said.lines().at(1), "3.9399998"); // worked out in 32 bits

    // The picture's own scene: grey background, grey grid, then a copy of the item node.
    ASSERT_TRUE(rendered_.scene);
    EXPECT_EQ(rendered_.size, QSize(128, 128));
    EXPECT_EQ(rendered_.samples, 16);
    EXPECT_NEAR(rendered_.scene->background.redF(), 0.65, 0.003);
    ASSERT_EQ(renderedScene_->children().size(), 2u);
    EXPECT_EQ(renderedScene_->children()[0]->name(), "||| Grid");
    EXPECT_EQ(renderedScene_->children()[1]->name(), "Item.Spot.Text:a3");
    EXPECT_NE(renderedScene_->children()[1], controller_->itemNode());
    EXPECT_EQ(rendered_.pointOfView->name(), "camera");
    // Looking from the side of the worked camera position, at least as far away as it.
    const sg::Vec3 centre = boundsInScene(renderedScene_->children()[1]).center();
    const sg::Vec3 eye = rendered_.pointOfView->position();
    EXPECT_NEAR((eye - centre).normalized().dot(sg::Vec3{0, 1.7, 3.94}.normalized()), 1, 1e-6);
    EXPECT_GE((eye - centre).length(), 3.94 - 1e-5);

    const QImage stored(folder.path("docs/images/a3.png"));
    EXPECT_EQ(stored.size(), QSize(128, 128));
    EXPECT_EQ(stored.pixelColor(5, 5), QColor(166, 166, 166));

    // Saving again writes over the picture.
    picture_.fill(Qt::darkGreen);
    EXPECT_EQ(controller_->saveImgToDocu().status, Controller::PictureSave::Status::saved);
    EXPECT_EQ(QImage(folder.path("docs/images/a3.png")).pixelColor(5, 5), QColor(Qt::darkGreen));
    EXPECT_EQ(QDir(folder.path("docs/images")).entryList(QDir::Files), QStringList{"a3.png"});
}

TEST_F(ItemEditor, ThePreviewAndThePictureFrameTheWholeItemWhereverItStands) {
    test::ProjectFolder folder;
    folder.project->ensureDefaultNodes();
    project_ = folder.project;
    activate(actionNode("standing.json", standing));
    for (const char *id : {"marker", "panel", "far"}) {
        SCOPED_TRACE(id);
        choose(id);
        attachLoads(); // the marker's icon and the panel's picture widen the item
        const sg::BoundingBox box = boundsInScene(controller_->itemNode());
        ASSERT_GT(box.size().length(), 0.05);
        EXPECT_TRUE(wholeBoxSeen(box, *controller_->makeCamera()));
        test::expectNear(controller_->framedTarget(), box.center());

        ASSERT_EQ(controller_->saveImgToDocu().status, Controller::PictureSave::Status::saved);
        const sg::NodePtr pictured = renderedScene_->children().at(1);
        EXPECT_TRUE(wholeBoxSeen(boundsInScene(pictured), *rendered_.pointOfView));
    }
}

TEST_F(ItemEditor, PartsArrivingLaterReframeACameraTheUserLeftAlone) {
    activate(actionNode("standing.json", standing));
    choose("panel"); // its picture arrives later
    const sg::NodePtr camera = controller_->makeCamera();
    const sg::Vec3 before = camera->position();
    attachLoads();
    EXPECT_NE(camera->position(), before);
    EXPECT_TRUE(wholeBoxSeen(boundsInScene(controller_->itemNode()), *camera));

    // Moved by the user meanwhile, it stays; the next item is framed again.
    choose("marker");
    camera->setPosition({4, 4, 4});
    attachLoads();
    EXPECT_EQ(camera->position(), sg::Vec3(4, 4, 4));
    choose("far");
    EXPECT_TRUE(wholeBoxSeen(boundsInScene(controller_->itemNode()), *camera));
}

TEST_F(ItemEditor, SavingWithoutProjectItemOrPictureWritesNothing) {
    test::ProjectFolder folder;
    folder.project->ensureDefaultNodes();
    const auto nothingWritten = [&] { return !folder.exists("docs"); };
    using Status = Controller::PictureSave::Status;

    // No project: only the first line.
    activate(nodes_["A"]);
    {
        test::SaidLines said;
        EXPECT_EQ(controller_->saveImgToDocu().status, Status::nothingToSave);
        EXPECT_EQ(said.lines(), std::vector<std::string>{"saveImgToDocu"});
        EXPECT_EQ(rendered_.scene, nullptr);
    }
    // No item.
    project_ = folder.project;
    controller_->setSelectedItem(std::nullopt);
    EXPECT_EQ(controller_->saveImgToDocu().status, Status::nothingToSave);
    EXPECT_TRUE(nothingWritten());

    // A picture that was not drawn (null, or nothing but transparent pixels) is never stored.
    choose("a1");
    QImage clear(128, 128, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    for (const QImage &undrawn : {QImage(), clear}) {
        picture_ = undrawn;
        test::SaidLines said;
        const Controller::PictureSave result = controller_->saveImgToDocu();
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.message, "The picture could not be drawn.");
        EXPECT_TRUE(said.contains("the picture of a1 could not be drawn; nothing was saved"));
        EXPECT_TRUE(nothingWritten());
    }

    // A project without folder: the project's reason comes back.
    picture_ = QImage(128, 128, QImage::Format_ARGB32);
    picture_.fill(Qt::white);
    project_ = Project::create();
    project_->ensureDefaultNodes();
    const Controller::PictureSave noFolder = controller_->saveImgToDocu();
    EXPECT_EQ(noFolder.status, Status::failed);
    EXPECT_EQ(noFolder.message, "The project has no folder yet: save the project first.");
}

TEST_F(ItemEditor, PictureNamesFromIdsStayInsideDocsImages) {
    test::ProjectFolder folder;
    folder.project->ensureDefaultNodes();
    project_ = folder.project;
    const char *text = R"({"items": [{"id": "../../up", "type": "Spot", "subtype": "Info"},
                                     {"id": ".dot", "type": "Spot", "subtype": "Info"}]})";
    activate(actionNode("odd.json", text));
    EXPECT_EQ(controller_->saveImgToDocu().message, "docs/images/___.._up.png");
    choose(".dot");
    EXPECT_EQ(controller_->saveImgToDocu().message, "docs/images/_dot.png");
    EXPECT_EQ(QDir(folder.path("docs/images")).entryList(QDir::Files),
              (QStringList{"___.._up.png", "_dot.png"}));
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files), QStringList{"README.md"});
}

TEST_F(ItemEditor, HelpOpensThePageUnderTheDocumentationSite) {
    settings::setValue(settings::documentationSite, "https://docs.example.org/");
    EXPECT_EQ(Controller::helpAddress(),
              "https://docs.example.org/ar/docu/index.html#event-based-behavior");
}

} // namespace
