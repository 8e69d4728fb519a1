#pragma once
// The state of the snapshot inspector window, apart from its widgets: the selected snapshot, the
// commands of its buttons (snap, depth, delete, repeat), the JSON pane's search and jump-to-key,
// the condition row and its log text, the depth readout, the node outline and the 3D scene with
// its layer switches. The window shows this state and forwards what the user does.
//
// The inspector holds the snapshot it shows: deleting snapshots leaves the selection alone, so the
// detail keeps showing a deleted snapshot until the user selects another row. Later
// attachments of the selected snapshot (screenshot, depth image, scene, map) are shown as they
// arrive, and so are its parts that come back from the list's spill file once it is selected.
//
// Threads: main thread only.

#include "peerlink/DepthReadout.h"
#include "peerlink/InspectorScene.h"
#include "peerlink/JsonSearch.h"
#include "peerlink/SnapshotList.h"
#include "scene/NodeItem.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv {

class AppSnapshot;
class VeltoVR;

class SnapshotInspector : public QObject {
    Q_OBJECT
public:
    // Over the process's list and link, which outlive it.
    SnapshotInspector(SnapshotList &snapshots, VeltoVR &link, QObject *parent = nullptr);
    ~SnapshotInspector() override;

    SnapshotList &snapshots() const { return snapshots_; }
    VeltoVR &link() const { return link_; }

    // What the detail region shows for the selected snapshot.
    struct Detail {
        bool json = false;        // a snapshot is selected
        bool imageRow = false;    // it has a screenshot
        bool sceneColumn = false; // switches, conditions, log and the 3D view
        bool depthImage = false;  // the depth image and the readout
        bool outline = false;     // the node outline in the sidebar
    };
    Detail detail() const;

    const std::shared_ptr<AppSnapshot> &selectedShot() const { return selected_; }
    // Selects a snapshot (null: none). The JSON selection goes back to the start; a snapshot with
    // a scene makes its root the outline's top row.
    void select(std::shared_ptr<AppSnapshot> shot);

    // Buttons.
    void snap();
    void depthshot();
    void deleteAllSnapshots();
    // A snapshot is selected and still in the list.
    bool canDeleteSelected() const;
    void deleteSelectedSnapshot();
    // Stops the series when it runs; otherwise starts it and asks for a flash snapshot at once.
    void toggleRepetitiveSnapshots();
    bool isRepeating() const;

    // JSON pane: what it shows, the search text and the selection in characters.
    // Empty while none is selected, and while its text is on its way back from the spill file.
    const std::string &jsonText() const { return text_; }
    const std::string &query() const { return query_; }
    void setQuery(const std::string &text);
    const CharRange &textSelection() const { return selection_; }
    void setTextSelection(CharRange range);
    // Selects the first occurrence of `key` anywhere in the text; none leaves the selection.
    void jumpToKey(const std::string &key);
    bool offersJumpMenu() const;

    // Condition row and log pane.
    const std::string &expression() const { return expression_; }
    void setExpression(const std::string &text);
    void chooseSample(std::size_t index);
    void evaluateCondition();
    const std::string &logText() const { return logText_; }

    // Depth readout.
    const std::string &distance() const { return distance_; }
    void showDepthAt(ClickedImage clicked, QPointF position, QSizeF area);

    // Node outline.
    const std::vector<NodeItem> &outlineRoots() const { return roots_; }
    const std::optional<NodeItem> &selectedNode() const { return selectedNode_; }
    void selectOutlineNode(const NodeItem &item);

    // 3D scene and its switches.
    InspectorScene &scene() { return scene_; }
    bool isShown(InspectorScene::Layer layer) const { return scene_.isShown(layer); }
    void setShown(InspectorScene::Layer layer, bool on);
    // The window's appearance, for the scene's background at its next showing.
    void setDark(bool dark) { dark_ = dark; }

signals:
    void selectedShotChanged();
    // The selected snapshot's text came back (the selection went back to its start).
    void jsonTextChanged();
    // The selected snapshot got a screenshot, depth image, scene or map.
    void detailChanged();
    void textSelectionChanged();
    void expressionChanged();
    void logTextChanged();
    void distanceChanged();
    void outlineChanged();
    void repeatingChanged(bool on);

private:
    void setLogText(std::string text);
    void followSelected();
    void showScene();
    void textCameBack();

    SnapshotList &snapshots_;
    VeltoVR &link_;
    InspectorScene scene_;
    std::shared_ptr<AppSnapshot> selected_;
    // Keeps the selected snapshot's parts in memory (and brings them back).
    SnapshotList::Hold hold_;
    // The selected snapshot's text as shown: laid out once per selection.
    std::string text_;
    std::vector<QMetaObject::Connection> watching_;
    std::string query_;
    CharRange selection_;
    std::string expression_;
    std::string logText_ = "Hi";
    std::string distance_;
    std::vector<NodeItem> roots_{NodeItem{sg::Node::make()}};
    std::optional<NodeItem> selectedNode_;
    bool dark_ = false;
};

} // namespace vv
