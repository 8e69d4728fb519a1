#pragma once
// The preview pane of a 3D model file: the unit picker "Scale to m:", the size text "wxdxh:" and
// a 3D view of the model with camera control. Shortly after it is shown it picks the likely unit
// from the model's size, and again when the model arrives after that (see ModelPreview). A model
// that cannot be shown keeps its placeholder, with a line above the view that says why.
//
// Threads: main thread only.

#include "scene/ModelPreview.h"

#include <QUrl>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace vv {

namespace sg {
class SceneView;
}

class ModelView : public QWidget {
    Q_OBJECT
public:
    // `sources` reads the model (the application's); it outlives the view.
    ModelView(ModelSources &sources, const QUrl &url, QWidget *parent = nullptr);
    ~ModelView() override;

    ModelPreview &preview() { return *preview_; }
    sg::SceneView *sceneView() const { return view_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::unique_ptr<ModelPreview> preview_;
    QButtonGroup *group_ = nullptr;
    QScrollArea *scales_ = nullptr;
    QLineEdit *size_ = nullptr;
    QLabel *problem_ = nullptr;
    sg::SceneView *view_ = nullptr;
};

} // namespace vv
