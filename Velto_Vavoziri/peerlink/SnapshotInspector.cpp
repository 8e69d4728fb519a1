/*
 * Keeps the inspector window's state in step with the selected snapshot. select swaps three
 * things: the signal connections, the hold that keeps the snapshot's parts in memory, and the JSON
 * text. After that, the snapshot's own signals drive followSelected, textCameBack or the map
 * handler as its parts arrive. detail() decides from the snapshot's screenshot, depth image and
 * scene which regions show, and showScene follows that answer. Button and pane commands either
 * forward to the link or the list, or set a field and emit its signal.
 */
#include "peerlink/SnapshotInspector.h"

#include "peerlink/AppSnapshot.h"
#include "peerlink/SnapshotList.h"
#include "peerlink/VeltoVR.h"
#include "platform/log/Say.h"
#include "predicate/ConditionEvaluation.h"
#include "predicate/ConditionSamples.h"
#include "scene/HelperNodes.h"
#include "scene/PanelNodes.h"

#include <algorithm>

namespace vv {

SnapshotInspector::SnapshotInspector(SnapshotList &snapshots, VeltoVR &link, QObject *parent)
    : QObject(parent), snapshots_(snapshots), link_(link) {
    // The link's signal is passed on as the inspector's own, so the window never connects to the
    // link itself.
    connect(&link_, &VeltoVR::repeatingChanged, this, &SnapshotInspector::repeatingChanged);
}

SnapshotInspector::~SnapshotInspector() = default;

SnapshotInspector::Detail SnapshotInspector::detail() const {
    Detail d;
    if (!selected_)
        return d;
    d.json = true;
    d.imageRow = selected_->screen().has_value();
    // The scene column requires the image row. A snapshot with a scene but no screenshot shows its
    // outline (d.outline) but no 3D view.
    d.sceneColumn = d.imageRow && selected_->scene();
    d.depthImage = d.imageRow && selected_->depth().has_value();
    d.outline = selected_->scene() != nullptr;
    return d;
}

void SnapshotInspector::select(std::shared_ptr<AppSnapshot> shot) {
    if (shot == selected_)
        return;
    // Connections to the previous snapshot go first, so its later signals cannot touch the new
    // selection.
    for (const auto &c : watching_)
        disconnect(c);
    watching_.clear();
    selected_ = std::move(shot);
    // The next one is held before the last one is let go: letting go makes room, and must not
    // make it from the one about to be shown.
    SnapshotList::Hold last = std::exchange(hold_, snapshots_.hold(selected_));
    // The text may be empty while the part is still in the spill file; jsonChanged then calls
    // textCameBack to fill it.
    text_ = selected_ ? selected_->json() : std::string();
    if (selected_) {
        watching_.push_back(connect(selected_.get(), &AppSnapshot::jsonChanged, this,
                                    &SnapshotInspector::textCameBack));
        for (auto signal :
             {&AppSnapshot::screenChanged, &AppSnapshot::depthChanged, &AppSnapshot::sceneChanged})
            watching_.push_back(
                connect(selected_.get(), signal, this, &SnapshotInspector::followSelected));
        // A map that arrives for the scene shown is drawn at once: rebuilding is what showing
        // the scene again would do.
        watching_.push_back(connect(selected_.get(), &AppSnapshot::mapChanged, this, [this] {
            // Only when the 3D view already shows this very snapshot; otherwise the next showScene
            // draws the map with the scene.
            if (scene_.scene() && scene_.shownSnapshot() == selected_)
                scene_.sceneChanged(selected_, dark_);
            emit detailChanged();
        }));
    }
    // Character ranges into the old text mean nothing in the new one.
    selection_ = {};
    // The scene first: showing it names its root.
    showScene();
    // Without a scene the outline keeps whatever roots it had; only a scene replaces them.
    if (selected_ && selected_->scene()) {
        roots_ = {NodeItem{selected_->scene()}};
        selectedNode_.reset();
        emit outlineChanged();
    }
    emit selectedShotChanged();
    emit textSelectionChanged();
}

void SnapshotInspector::followSelected() {
    if (!selected_)
        return;
    showScene();
    // The outline is rebuilt only for a new scene root, so a screenshot or depth image arriving
    // later keeps the user's chosen node.
    if (selected_->scene() && (roots_.size() != 1 || roots_.front().node != selected_->scene())) {
        roots_ = {NodeItem{selected_->scene()}};
        selectedNode_.reset();
        emit outlineChanged();
    }
    emit detailChanged();
}

void SnapshotInspector::showScene() {
    const Detail d = detail();
    if (!d.sceneColumn) {
        scene_.sceneHidden();
        return;
    }
    // A first appearance and a change take different calls on the scene; nothing is called when
    // the same root of the same snapshot is already shown.
    if (!scene_.scene())
        scene_.sceneAppeared(selected_, dark_);
    else if (scene_.scene()->rootNode != selected_->scene() || scene_.shownSnapshot() != selected_)
        scene_.sceneChanged(selected_, dark_);
}

void SnapshotInspector::textCameBack() {
    // Only reached through a connection made while a snapshot was selected, and select drops those
    // connections, so selected_ is set here.
    text_ = selected_->json();
    selection_ = {};
    emit jsonTextChanged();
    emit textSelectionChanged();
}

bool SnapshotInspector::canDeleteSelected() const {
    const auto &list = snapshots_.list();
    // A deleted snapshot can stay selected because the inspector holds it, so membership in the
    // list is what is checked.
    return selected_ && std::find(list.begin(), list.end(), selected_) != list.end();
}

void SnapshotInspector::snap() {
    link_.getSnapshot(false);
}

void SnapshotInspector::depthshot() {
    link_.getDepthshot();
}

void SnapshotInspector::deleteAllSnapshots() {
    snapshots_.clear();
}

void SnapshotInspector::deleteSelectedSnapshot() {
    if (selected_)
        snapshots_.remove(selected_);
}

void SnapshotInspector::toggleRepetitiveSnapshots() {
    if (link_.isRepeating()) {
        link_.setRepeating(false);
        return;
    }
    // Repeating is switched on before the first request is sent with getSnapshot(true).
    link_.setRepeating(true);
    link_.getSnapshot(true);
}

bool SnapshotInspector::isRepeating() const {
    return link_.isRepeating();
}

void SnapshotInspector::setQuery(const std::string &text) {
    query_ = text;
    say(printable(text));
    // Without a selection, or without a match, the selection becomes an empty CharRange.
    const auto found = selected_ ? findFirst(text_, text) : std::nullopt;
    setTextSelection(found.value_or(CharRange{}));
}

void SnapshotInspector::setTextSelection(CharRange range) {
    if (range == selection_)
        return;
    selection_ = range;
    emit textSelectionChanged();
}

void SnapshotInspector::jumpToKey(const std::string &key) {
    if (!selected_) {
        setTextSelection({});
        return;
    }
    // No match leaves the current selection, unlike setQuery, which clears it.
    if (const auto found = findFirst(text_, key))
        setTextSelection(*found);
}

bool SnapshotInspector::offersJumpMenu() const {
    return selected_ && vv::offersJumpMenu(text_);
}

void SnapshotInspector::setExpression(const std::string &text) {
    if (text == expression_)
        return;
    expression_ = text;
    emit expressionChanged();
}

void SnapshotInspector::chooseSample(std::size_t index) {
    const auto &samples = sampleConditions();
    // An index past the end of the samples is ignored.
    if (index < samples.size())
        setExpression(samples[index].expression);
}

void SnapshotInspector::evaluateCondition() {
    // An empty text has nothing to parse; there is no context without a snapshot.
    if (expression_.empty() || !selected_) {
        // The null context still goes through evaluateCondition, and its text goes to the log
        // pane.
        setLogText(
            vv::evaluateCondition(expression_, static_cast<const nlohmann::json *>(nullptr)));
        return;
    }
    setLogText(vv::evaluateCondition(expression_, selected_->jsonDictionary()));
}

void SnapshotInspector::setLogText(std::string text) {
    logText_ = std::move(text);
    emit logTextChanged();
}

void SnapshotInspector::showDepthAt(ClickedImage clicked, QPointF position, QSizeF area) {
    if (!selected_)
        return;
    // When depthReadout gives nothing, the previous distance stays shown.
    if (auto text = depthReadout(selected_->depth(), clicked, position, area)) {
        distance_ = std::move(*text);
        emit distanceChanged();
    }
}

void SnapshotInspector::selectOutlineNode(const NodeItem &item) {
    // The old node's highlight boxes are removed before another node is chosen.
    if (selectedNode_ && selectedNode_->node)
        removeHighlightBoxes(selectedNode_->node);
    selectedNode_ = item;
    setLogText(item.node ? nodeInfoText(item.node).toStdString() : std::string());
}

void SnapshotInspector::setShown(InspectorScene::Layer layer, bool on) {
    scene_.setShown(layer, on);
}

} // namespace vv
