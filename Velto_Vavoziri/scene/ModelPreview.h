#pragma once
// What the model preview shows and decides, apart from its widgets: a small scene with the model
// under a scaling node, the unit choices ("Scale to m:"), the chosen entry and the size text
// "wxdxh" (width x depth x height in metres). Model files carry no unit, so the user picks the
// length of one file unit, and autoScale guesses it from the model's largest extent.
//
// Threads: main thread only.

#include "platform/sg/Node.h"
#include "platform/sg/Scene.h"
#include "scene/ModelNode.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace vv {

class ModelPreview {
public:
    // Builds the scene and starts loading the model at `url` from `sources`. `dark` picks the
    // darker background.
    ModelPreview(ModelSources &sources, const QUrl &url, bool dark);
    ~ModelPreview();
    ModelPreview(const ModelPreview &) = delete;
    ModelPreview &operator=(const ModelPreview &) = delete;

    // The eight unit entries, "factor:label", in the order the picker shows them.
    static const QStringList &scales();
    // The factor of an entry: the text before its first ":" as a 32-bit float; 1 when that is no
    // number.
    static float factor(const QString &entry);
    // "%.2f" width "x" depth "x" height of the box times the factor (depth along z, height along
    // y).
    static QString sizeText(const sg::BoundingBox &box, double factor);
    // The entry autoScale picks for a largest extent (thresholds strictly greater than).
    static QString entryForExtent(double largestExtent);

    const std::shared_ptr<sg::Scene> &scene() const { return scene_; }
    // The parent of the model: the chosen scale is applied to it.
    const sg::NodePtr &node() const { return node_; }
    const std::shared_ptr<ModelNode> &modelNode() const { return modelNode_; }
    // The camera node: near 0.04, far 40, at (0, 0.25, 0.7) looking at the origin until the model
    // is measured; from then on it frames the scaled model from the same direction.
    const sg::NodePtr &pointOfView() const { return pointOfView_; }

    const QString &selectedScale() const { return selectedScale_; }
    const QString &wxdxh() const { return wxdxh_; }

    // The user's choice: applies the scale when it differs from the current one.
    void setSelectedScale(const QString &entry);
    void applyScale(const QString &entry);
    // Picks the entry from the model's size as it is now, once per call.
    void autoScale();
    // Whether autoScale ran before the model arrived (the model is then measured again).
    bool hasMeasured() const { return measured_; }

    // Why the model is not shown, for the pane ("This model cannot be shown: the model reader
    // stopped (signal 11)."); empty while it loads and once it is there.
    QString problemText() const;

    // Runs whenever the selection, the size text or the problem changed.
    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void modelArrived();
    // Moves the camera back along its line of sight until the model's bounding sphere, at the
    // chosen scale, fits the view: a building is seen whole from outside, a ring fills the view.
    void frameModel();

    std::shared_ptr<sg::Scene> scene_;
    sg::NodePtr node_;
    std::shared_ptr<ModelNode> modelNode_;
    sg::NodePtr pointOfView_;
    QString selectedScale_ = QStringLiteral("1.0:m");
    QString wxdxh_;
    bool measured_ = false;
    std::function<void()> changed_;
};

} // namespace vv
