/*
 * Keeps the item editor's preview scene and the items of the selected action, builds the chosen
 * item's node tree, and renders the documentation picture off screen. A load decodes the action
 * node's JSON into items_ and later chooses the first item. That choice runs selectItem, which
 * either shows the tree at once or parks it hidden as pending_ while its meshes are made on the
 * pool; showItemNode then swaps it in, adds the helpers once and frames the camera. Background
 * loads of the item re-frame the camera only while it still sits where frameItem left it.
 */
#include "app/ItemEditorController.h"

#include "library/Sample.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/sg/Camera.h"
#include "platform/sg/Format.h"
#include "platform/sg/Framing.h"
#include "platform/sg/MeshPreparation.h"
#include "scene/HelperNodes.h"
#include "scene/PanelNodes.h"
#include "workspace/ARAction.h"
#include "workspace/ProjectDocumentation.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace vv {
namespace {

// Our axis has arms of 1 m; a tenth of that marks the origin without hiding small items.
constexpr float axisScale = 0.1f;

// The side the preview and the picture look from: in front of the item and above it.
constexpr sg::Vec3 previewSide{0, 1.7, 2.5};

// The bounds of a child of the scene's root, in the scene's coordinates.
sg::BoundingBox sceneBounds(const sg::NodePtr &node) {
    return node->boundingBox().transformed(node->localMatrix());
}

QColor grey(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

// The clipping planes run from 0.04 to 40 scene units; geometry outside that range is cut off in
// both the preview and the picture.
sg::NodePtr cameraNode() {
    auto node = sg::Node::make(QStringLiteral("camera"));
    auto camera = std::make_shared<sg::Camera>();
    camera->zNear = 0.04;
    camera->zFar = 40;
    node->setCamera(camera);
    return node;
}

QImage renderOffscreen(const sg::Scene &scene, const sg::NodePtr &pointOfView, QSize size,
                       int samples) {
    sg::OffscreenRenderer renderer(size, samples);
    // A renderer that cannot be set up yields a null image, which isDrawn rejects, so
    // saveImgToDocu reports a failure instead of storing an empty file.
    if (!renderer.isValid())
        return {};
    renderer.draw(scene, pointOfView);
    return renderer.image();
}

// A drawn picture always shows the opaque background somewhere; one that is null or wholly
// transparent was not drawn, whatever the driver said.
bool isDrawn(const QImage &image) {
    if (image.isNull())
        return false;
    // Converting first means every format is read as 32-bit ARGB, so qAlpha works the same on each
    // pixel; the scan stops at the first pixel that is not fully transparent.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return true;
    }
    return false;
}

} // namespace

ItemEditorController::ItemEditorController(ItemEditorMemory &memory, Environment environment,
                                           QObject *parent)
    : QObject(parent), memory_(memory), environment_(std::move(environment)),
      scene_(sg::Scene::make()), itemNode_(sg::Node::make()), root_{NodeItem{sg::Node::make()}},
      axisNode_(makeAxisNode()), gridNode_(makeGridNode(5, QColor(Qt::black), 1.0f)) {
    // Every empty member is filled before makeLoads runs below, because makeLoads copies loadWork
    // and loadResults, and empty functions would be copied otherwise.
    if (!environment_.selectedNode)
        environment_.selectedNode = [] { return NodePtr(); };
    if (!environment_.selectedProject)
        environment_.selectedProject = [] { return std::shared_ptr<Project>(); };
    if (!environment_.after)
        environment_.after = [](double seconds, QObject *context, std::function<void()> fn) {
            onMainAfter(seconds, context, std::move(fn));
        };
    if (!environment_.loadWork)
        environment_.loadWork = [](std::function<void()> work) { background(std::move(work)); };
    if (!environment_.loadResults)
        environment_.loadResults = [](std::function<void()> result) { onMain(std::move(result)); };
    if (!environment_.renderer)
        environment_.renderer = &renderOffscreen;
    if (!environment_.webLimits)
        environment_.webLimits = &WebLimits::fromSettings;
    if (!environment_.viewAspect)
        environment_.viewAspect = [] { return 1.0; };

    // Items resolve their assets against the folder of the selected project, read when a build
    // starts (the selection may have moved to another project since the load).
    const auto selectedProject = environment_.selectedProject;
    // Captures a copy of the provider, not the project, so each build asks for the project
    // selected at that moment.
    itemEnvironment_.projectFolder = [selectedProject] {
        const std::shared_ptr<Project> project = selectedProject();
        return project ? project->localPath() : QString();
    };
    itemEnvironment_.models = environment_.models;
    itemEnvironment_.loads = makeLoads();
    // The loads are handed the preview scene's root node, the same root that pending and shown
    // item trees are added to.
    itemEnvironment_.loads.setScene(scene_->rootNode);
}

ItemEditorController::~ItemEditorController() = default;

ItemLoads ItemEditorController::makeLoads() {
    // Each result is added by the loads themselves; then the outline hears of it, while this
    // controller still exists.
    QPointer<ItemEditorController> self(this);
    const ItemLoads::Runner results = environment_.loadResults;
    return ItemLoads(environment_.loadWork, [self, results](std::function<void()> result) {
        // The result is applied even when the controller is gone; only the camera and the signal
        // depend on it still existing.
        results([self, result = std::move(result)] {
            result();
            if (!self)
                return;
            // A camera the user moved since stays where it is.
            const sg::NodePtr camera = self->makeCamera();
            // framedAt_ is empty before the first framing, so nothing is re-framed until an item
            // has been shown once.
            if (self->framedAt_ && camera->transform() == *self->framedAt_)
                self->frameItem();
            emit self->nodesAttached();
        });
    });
}

QString ItemEditorController::header() const {
    return selectedItem_ ? QString::fromStdString(selectedItem_->id)
                         : QStringLiteral("Nothing selected");
}

sg::NodePtr ItemEditorController::makeCamera() {
    if (!memory_.camera) {
        memory_.camera = cameraNode();
        memory_.camera->setPosition({0, 1.7, 2.5});
        memory_.camera->lookAt({0, 0, 0});
    }
    return memory_.camera;
}

void ItemEditorController::loadItems() {
    const NodePtr node = environment_.selectedNode();
    if (!node)
        return;
    // A node that was freed since cannot be locked, so a new node at its address is not "the
    // same node".
    const bool sameNode = memory_.lastLoadedNode.lock() == node;
    memory_.lastLoadedNode = node;
    if (!node->isType(NodeType::action) || !node->json())
        return;
    ARAction action;
    try {
        action = ARAction::decode(node->json()->toStdString());
    } catch (const std::exception &) {
        // On a decode failure the previous items and choice stay as they were.
        say("oops: projectnode not converted");
        return;
    }
    items_ = action.items ? std::move(*action.items) : std::vector<ItemElement>{};
    emit itemsChanged();
    if (items_.empty())
        return;
    // The controller is passed as the context, so a choice still due when the controller is
    // destroyed is dropped.
    environment_.after(firstItemDelay, this, [this, sameNode] { selectFirstItem(sameNode); });
}

void ItemEditorController::selectFirstItem(bool sameNode) {
    // items_ can be empty here when a later load, during the delay, found an action without items.
    if (sameNode || items_.empty())
        return;
    setSelectedItem(items_.front());
}

void ItemEditorController::setSelectedItem(std::optional<ItemElement> item) {
    // Compares the whole items, not only their ids, so an item whose content changed under the
    // same id is rebuilt.
    if (item == selectedItem_)
        return;
    selectedItem_ = std::move(item);
    selectItem();
    emit selectedItemChanged();
}

void ItemEditorController::selectItem() {
    // A tree still waiting for its meshes is not shown any more.
    ++builds_;
    // The pending tree was added to the scene hidden; removing it keeps stale trees from piling up
    // in the scene.
    if (pending_) {
        pending_->removeFromParent();
        pending_.reset();
    }
    if (!selectedItem_) {
        // Nothing to preview: the scene keeps its helpers only.
        itemNode_->removeFromParent();
        // A fresh empty node rather than a cleared one, so the outline's root refers to a node
        // that is not in the scene; the axis and the grid stay.
        itemNode_ = sg::Node::make();
        root_ = {NodeItem{itemNode_}};
        emit outlineChanged();
        return;
    }
    // Read at every build, so a change of the stored preferences applies to the next chosen item.
    itemEnvironment_.limits = environment_.webLimits();
    sg::NodePtr node = selectedItem_->makeNode(items_, itemEnvironment_);
    auto preparation = std::make_shared<sg::MeshPreparation>(node);
    // Nothing to make means the tree can be shown synchronously, with no pending state.
    if (preparation->empty()) {
        showItemNode(node);
        return;
    }
    node->setHidden(true);
    // Added hidden so that the item's loads, which work against the scene's root, find the tree in
    // the scene before it is shown.
    scene_->rootNode->addChild(node);
    pending_ = node;
    QPointer<ItemEditorController> self(this);
    const ItemLoads::Runner results = environment_.loadResults;
    // The build number is captured by value. Each later selectItem increments builds_, so a result
    // for an older choice fails the check below even when a new pending_ exists.
    environment_.loadWork([self, preparation, results, build = builds_] {
        preparation->make();
        results([self, preparation, build] {
            if (!self || self->builds_ != build || !self->pending_)
                return;
            // adopt runs on the main thread, after make finished on the pool; the shared
            // preparation lives until both lambdas are done.
            preparation->adopt();
            self->showItemNode(self->pending_);
        });
    });
}

void ItemEditorController::showItemNode(sg::NodePtr node) {
    pending_.reset();
    itemNode_->removeFromParent();
    itemNode_ = std::move(node);
    itemNode_->setHidden(false);
    // A pending tree already has the root as parent; adding it again is skipped.
    if (!itemNode_->parent())
        scene_->rootNode->addChild(itemNode_);
    if (!helpersShown_) {
        helpersShown_ = true;
        axisNode_->setScale({axisScale, axisScale, axisScale});
        scene_->rootNode->addChild(axisNode_);
        scene_->rootNode->addChild(gridNode_);
        // Re-applies the stored appearance, since applyBackground may have been called before any
        // item was shown.
        applyBackground(dark_);
    }
    root_ = {NodeItem{itemNode_}};
    frameItem();
    emit outlineChanged();
}

void ItemEditorController::frameItem() {
    const sg::NodePtr camera = makeCamera();
    const sg::Framing framing =
        sg::frameBox(sceneBounds(itemNode_), previewSide, camera->camera()->fieldOfView,
                     environment_.viewAspect());
    sg::aimCamera(*camera, framing);
    // Recorded so makeLoads can tell an unchanged camera from one the user moved: only an exact
    // match of the transform re-frames.
    framedAt_ = camera->transform();
    framedTarget_ = framing.target;
    emit cameraFramed();
}

void ItemEditorController::selectOutlineNode(const sg::NodePtr &node) {
    if (!node)
        return;
    // The earlier node may belong to a tree no longer in the preview; its highlight boxes are
    // removed all the same.
    if (selectedNode_)
        removeHighlightBoxes(selectedNode_);
    selectedNode_ = node;
    logText_ = nodeInfoText(node);
    emit logTextChanged();
}

void ItemEditorController::outlineDoubleClicked() {
    say("double tap");
}

void ItemEditorController::applyBackground(bool dark) {
    dark_ = dark;
    // Dark gives grey 0.25, light gives 0.5, both opaque.
    scene_->background = grey(dark ? 0.25 : 0.5);
}

QString ItemEditorController::helpAddress() {
    return documentationPageAddress(QStringLiteral("index.html#event-based-behavior"));
}

ItemEditorController::PictureCamera ItemEditorController::pictureCamera(float width, float height,
                                                                        float depth) {
    // Example: width 1, height 0.5, depth 0.2 gives max(0.8, 0.9) = 0.9, then 0.9 × 0.9 + 0.25 =
    // 1.06 and a distance of 1.06 + 0.09 = 1.15. The camera sits at height min(0.8625, 1.7) =
    // 0.8625 and 1.15 in front. A zero-sized item still gets a base of 0.5 × 0.9 + 0.25 = 0.7.
    const float base = std::max(0.5f, std::max(0.8f * width, 1.8f * height)) * 0.9f + 0.25f;
    const float distance = base + 0.45f * depth;
    return {distance, {0, std::min(0.75f * distance, 1.7f), distance}};
}

std::shared_ptr<sg::Scene> ItemEditorController::pictureScene(const sg::NodePtr &itemNode,
                                                              const PictureCamera &camera,
                                                              sg::NodePtr *pointOfView) {
    auto scene = sg::Scene::make();
    scene->background = grey(0.65);
    scene->rootNode->addChild(makeGridNode(5, grey(0.5), 1.0f));
    // The clone goes into this scene, so the preview's node keeps its place in the preview scene.
    const sg::NodePtr item = itemNode->clone();
    scene->rootNode->addChild(item);
    // Framed by the item's bounds, wherever it stands; never nearer than its sizes ask.
    sg::NodePtr node = cameraNode();
    // An aspect of 1 matches the square pictureSize; the camera's distance is passed as the least
    // distance from the item.
    sg::aimCamera(*node, sg::frameBox(sceneBounds(item), camera.position,
                                      node->camera()->fieldOfView, 1, camera.distance));
    if (pointOfView)
        *pointOfView = node;
    return scene;
}

ItemEditorController::PictureSave ItemEditorController::saveImgToDocu() {
    say("saveImgToDocu");
    const std::shared_ptr<Project> project = environment_.selectedProject();
    // Without a project or an item the default result is returned: nothingToSave with an empty
    // message.
    if (!project || !selectedItem_)
        return {};
    // The preview still shows the previously chosen item while pending_ is set, so a picture now
    // would be of the wrong item.
    if (pending_)
        return {PictureSave::Status::failed,
                QStringLiteral("The preview of this item is still being made; save it once it "
                               "shows.")};
    const ItemElement &item = *selectedItem_;
    const PictureCamera camera = pictureCamera(item.width(), item.height(), item.depth());
    sg::NodePtr pointOfView;
    const std::shared_ptr<sg::Scene> scene = pictureScene(itemNode_, camera, &pointOfView);
    say(sg::shortestFloat(camera.distance));
    const QImage image = environment_.renderer(*scene, pointOfView, pictureSize, pictureSamples);
    const QString id = QString::fromStdString(item.id);
    if (!isDrawn(image)) {
        say(QStringLiteral("the picture of ") + printable(id) +
            QStringLiteral(" could not be drawn; nothing was saved"));
        return {PictureSave::Status::failed, QStringLiteral("The picture could not be drawn.")};
    }
    QString error;
    const files::WriteOutcome outcome = saveDocImage(*project, image, id, &error);
    // The project-relative path is built here for the messages; the file itself is written by
    // saveDocImage.
    const QString saved = QStringLiteral("docs/images/") + docImageFileName(id);
    switch (outcome) {
    case files::WriteOutcome::failed:
        return {PictureSave::Status::failed, error};
    case files::WriteOutcome::notConfirmed:
        return {PictureSave::Status::notConfirmed, saved + QStringLiteral(": ") + error};
    case files::WriteOutcome::durable:
        break;
    }
    return {PictureSave::Status::saved, saved};
}

} // namespace vv
