/*
 * Drives the model preview scene. The constructor builds a scene with a camera, a small axis and a
 * grid, plus a scaling node holding a ModelNode that starts loading at unit scale. A chosen unit
 * entry sets that node's scale, recomputes the size text, reframes the camera and runs the changed
 * handler. autoScale picks the entry from the model's current extent and marks the preview
 * measured. When the model later arrives, that measuring is repeated on the real model. The
 * ModelNode's handlers point back at this object, so the destructor clears them.
 */
#include "scene/ModelPreview.h"

#include "platform/log/Say.h"
#include "platform/sg/Camera.h"
#include "platform/sg/Format.h"
#include "platform/sg/Framing.h"
#include "scene/HelperNodes.h"
#include "scene/SizeText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vv {

const QStringList &ModelPreview::scales() {
    // Built once on first use and shared by every caller.
    static const QStringList list = {QStringLiteral("0.001:mm"),   QStringLiteral("0.01:cm"),
                                     QStringLiteral("0.039:inch"), QStringLiteral("0.1:dm"),
                                     QStringLiteral("0.305:feet"), QStringLiteral("1.0:m"),
                                     QStringLiteral("10:10x"),     QStringLiteral("100:100x")};
    return list;
}

float ModelPreview::factor(const QString &entry) {
    // Only the text before the first colon counts: "0.305:feet" gives 0.305, and a head that is no
    // number gives 1.
    const QString head = entry.section(QLatin1Char(':'), 0, 0);
    const std::string text = head.toStdString();
    return floatFromString(text).value_or(1.0f);
}

QString ModelPreview::sizeText(const sg::BoundingBox &box, double f) {
    // Width is x, depth z and height y; an empty box gives "0.00x0.00x0.00".
    const sg::Vec3 size = box.empty ? sg::Vec3{} : box.size();
    return sg::fixed2(size.x * f) + QLatin1Char('x') + sg::fixed2(size.z * f) + QLatin1Char('x') +
           sg::fixed2(size.y * f);
}

QString ModelPreview::entryForExtent(double e) {
    // The thresholds are strict: an extent of 1800 picks mm, 300 cm, 30 dm, and exactly 25 stays
    // at m.
    if (e > 1000)
        return QStringLiteral("0.001:mm");
    if (e > 250)
        return QStringLiteral("0.01:cm");
    if (e > 25)
        return QStringLiteral("0.1:dm");
    return QStringLiteral("1.0:m");
}

ModelPreview::ModelPreview(ModelSources &sources, const QUrl &url, bool dark)
    : scene_(sg::Scene::make()), node_(sg::Node::make()) {
    // The dark background is mid-grey 0.25, the light one 0.5.
    const double grey = dark ? 0.25 : 0.5;
    scene_->background = QColor::fromRgbF(grey, grey, grey, 1);

    pointOfView_ = sg::Node::make(QStringLiteral("Camera"));
    auto camera = std::make_shared<sg::Camera>();
    camera->zNear = 0.04;
    camera->zFar = 40;
    pointOfView_->setCamera(camera);
    pointOfView_->setPosition({0, 0.25, 0.7});
    // Looking at the origin from (0, 0.25, 0.7): turned down about x by atan(0.25 / 0.7).
    pointOfView_->setEulerAngles({-std::atan2(0.25, 0.7), 0, 0});

    // Our axis has arms of 1 m; a tenth of that stays visible beside small models without
    // hiding large ones.
    auto axis = makeAxisNode();
    axis->setScale({0.1, 0.1, 0.1});
    scene_->rootNode->addChild(axis);
    scene_->rootNode->addChild(makeGridNode(5, QColor(Qt::black), 1.0f));

    modelNode_ = ModelNode::make();
    // Both handlers capture `this`; the destructor empties them before the preview goes away.
    modelNode_->setAttachedHandler([this] { modelArrived(); });
    modelNode_->setFailedHandler([this] {
        if (changed_)
            changed_();
    });
    // The model itself loads at scale 1 and unoccluded; the unit scale lives on node_ instead.
    modelNode_->loadModel(sources, url, false, 1.0);
    node_->addChild(modelNode_);
    scene_->rootNode->addChild(node_);
}

ModelPreview::~ModelPreview() {
    // A load still under way may end after this preview is gone.
    modelNode_->setAttachedHandler({});
    modelNode_->setFailedHandler({});
}

QString ModelPreview::problemText() const {
    const QString &problem = modelNode_->problem();
    if (problem.isEmpty())
        return {};
    return QStringLiteral("This model cannot be shown: ") + problem + QLatin1Char('.');
}

void ModelPreview::setSelectedScale(const QString &entry) {
    // Picking the current entry again does nothing and does not run the changed handler.
    if (entry == selectedScale_)
        return;
    selectedScale_ = entry;
    applyScale(entry);
}

void ModelPreview::applyScale(const QString &entry) {
    const double f = factor(entry);
    node_->setScale({f, f, f});
    // The size text is the box of node_ multiplied by the factor just set.
    wxdxh_ = sizeText(node_->boundingBox(), f);
    frameModel();
    if (changed_)
        changed_();
}

void ModelPreview::autoScale() {
    const sg::BoundingBox box = node_->boundingBox();
    const sg::Vec3 size = box.empty ? sg::Vec3{} : box.size();
    say(QStringLiteral("bounding box: min (%1, %2, %3) max (%4, %5, %6)")
            .arg(sg::shortestDouble(box.min.x), sg::shortestDouble(box.min.y),
                 sg::shortestDouble(box.min.z), sg::shortestDouble(box.max.x),
                 sg::shortestDouble(box.max.y), sg::shortestDouble(box.max.z)));
    // The largest of width, height and depth decides the unit; an empty box gives 0 and so metres.
    const double e = std::max({size.x, size.y, size.z});
    say(sg::shortestDouble(e));
    // The scale is applied only when the entry changes, but the size text and framing below are
    // always redone.
    setSelectedScale(entryForExtent(e));
    wxdxh_ = sizeText(box, factor(selectedScale_));
    say(wxdxh_);
    // Set here so that modelArrived measures again once the real model replaces the placeholder.
    measured_ = true;
    frameModel();
    if (changed_)
        changed_();
}

void ModelPreview::frameModel() {
    const sg::BoundingBox box = node_->boundingBox();
    // With nothing to measure, the camera stays where it is.
    if (box.empty)
        return;
    const double f = factor(selectedScale_);
    const sg::BoundingBox scaled = sg::BoundingBox::of(box.min * f, box.max * f);
    // A box that became infinite or NaN under the factor would put the camera nowhere, so it is
    // left alone.
    if (!scaled.min.isFinite() || !scaled.max.isFinite())
        return;
    auto &camera = *pointOfView_->camera();
    // The vertical field is the narrower one in a pane wider than high.
    const sg::Framing framing = sg::frameBox(scaled, {0, 0.25, 0.7}, camera.fieldOfView, 1);
    pointOfView_->setPosition(framing.eye);
    camera.zNear = framing.zNear;
    camera.zFar = framing.zFar;
}

void ModelPreview::modelArrived() {
    // Measured while only the placeholder was there: the choice follows the real model.
    if (measured_)
        autoScale();
}

} // namespace vv
