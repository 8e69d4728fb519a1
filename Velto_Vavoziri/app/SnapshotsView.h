#pragma once
// The snapshot inspector window's view: the sidebar with the device buttons, the snapshot list
// and the node outline of the selected snapshot's scene; the detail with the JSON text, and under
// it the 3D scene with its switches, conditions and log, the depth image with its readout and the
// screenshot; the toolbar with help, the repeat button, the jump menu and the search field.
// Everything it shows is the state of a SnapshotInspector over the application context's list
// and link; the view only shows it and forwards what the user does.
//
// Threads: main thread only.

#include "peerlink/SnapshotInspector.h"

#include <QWidget>

#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace vv {

class AppContext;
class CodeEditor;
class ImagePane;
class NodeOutlineView;
class SnapshotListModel;

namespace sg {
class SceneView;
}

class SnapshotsView : public QWidget {
    Q_OBJECT
public:
    explicit SnapshotsView(AppContext &context, QWidget *parent = nullptr);
    ~SnapshotsView() override;

    SnapshotInspector &inspector() { return inspector_; }

    // The controls, for tests and the window's shortcuts.
    QAction *repeatAction() const { return repeat_; }
    QAction *helpAction() const { return help_; }
    QToolButton *jumpButton() const { return jump_; }
    QLineEdit *searchField() const { return search_; }
    QListView *snapshotList() const { return list_; }
    QToolButton *snapButton() const { return snap_; }
    QToolButton *depthButton() const { return depthButton_; }
    QToolButton *deleteAllButton() const { return deleteAll_; }
    QToolButton *deleteButton() const { return delete_; }
    NodeOutlineView *outline() const { return outline_; }
    QWidget *outlineSection() const { return outlineSection_; }
    QWidget *emptyDetail() const { return empty_; }
    CodeEditor *jsonPane() const { return json_; }
    QWidget *imageRow() const { return imageRow_; }
    QWidget *sceneColumn() const { return sceneColumn_; }
    sg::SceneView *sceneView() const { return sceneView_; }
    ImagePane *depthImage() const { return depthImage_; }
    QWidget *depthColumn() const { return depthColumn_; }
    QLineEdit *distanceField() const { return distance_; }
    ImagePane *screenshot() const { return screen_; }
    QCheckBox *layerSwitch(InspectorScene::Layer layer) const {
        return switches_[static_cast<int>(layer)];
    }
    QToolButton *sampleButton() const { return samples_; }
    QToolButton *evaluateButton() const { return evaluate_; }
    QLineEdit *expressionField() const { return expression_; }
    QPlainTextEdit *logPane() const { return log_; }

    // The editors' theme and font size from the stored preferences and the appearance.
    void applyEditorSettings();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeSidebar();
    QWidget *makeDetail();
    QWidget *makeSceneColumn();
    QWidget *makeDepthColumn();
    void showSelected();
    void showText();
    void showDetail();
    // A new scene is seen first from above and in front of what it holds.
    void startCamera();
    void showTextSelection();
    void showRepeat(bool on);
    void openHelpPage();

    AppContext &context_;
    SnapshotInspector inspector_;

    QAction *help_ = nullptr;
    QAction *repeat_ = nullptr;
    QToolButton *jump_ = nullptr;
    QLineEdit *search_ = nullptr;

    QToolButton *snap_ = nullptr;
    QToolButton *depthButton_ = nullptr;
    QToolButton *deleteAll_ = nullptr;
    QToolButton *delete_ = nullptr;
    SnapshotListModel *rows_ = nullptr;
    QListView *list_ = nullptr;
    QWidget *outlineSection_ = nullptr;
    NodeOutlineView *outline_ = nullptr;

    QStackedWidget *detail_ = nullptr;
    QSplitter *panes_ = nullptr; // the text over the image row
    QWidget *empty_ = nullptr;
    CodeEditor *json_ = nullptr;
    QWidget *imageRow_ = nullptr;
    QWidget *sceneColumn_ = nullptr;
    sg::SceneView *sceneView_ = nullptr;
    ImagePane *depthImage_ = nullptr;
    QWidget *depthColumn_ = nullptr;
    QLineEdit *distance_ = nullptr;
    ImagePane *screen_ = nullptr;
    std::array<QCheckBox *, 7> switches_{};
    QToolButton *samples_ = nullptr;
    QToolButton *evaluate_ = nullptr;
    QLineEdit *expression_ = nullptr;
    QPlainTextEdit *log_ = nullptr;

    bool showingSelection_ = false;
};

} // namespace vv
