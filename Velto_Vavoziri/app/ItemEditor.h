#pragma once
// The content of the tool window "Item Editor": the items of the selected action on the left, the
// chosen item in 3D on the right, and under the items the outline of the item's nodes with the
// description of the node clicked last. The toolbar stores the item's picture for the
// documentation and opens the help page.
//
// A thin view over ItemEditorController: each activation of the window reloads the items, the
// palette decides the preview's background, and everything else is the controller's.
//
// Threads: main thread only.

#include "app/ItemEditorController.h"

#include <QWidget>

class QAction;
class QLabel;
class QListView;
class QPlainTextEdit;
class QStringListModel;

namespace vv {

class AppContext;
class NodeOutlineModel;
class NodeOutlineView;

namespace desktop {
class DesktopService;
}

namespace sg {
class SceneView;
}

class ItemEditor : public QWidget {
    Q_OBJECT
public:
    // Over the context's selection, with its desktop service for help pages.
    explicit ItemEditor(AppContext &context, QWidget *parent = nullptr);
    // With an environment of the caller's (tests).
    ItemEditor(ItemEditorMemory &memory, ItemEditorController::Environment environment,
               desktop::DesktopService &desktop, QWidget *parent = nullptr);
    ~ItemEditor() override;

    ItemEditorController &controller() { return *controller_; }
    QListView *itemList() const { return items_; }
    NodeOutlineView *outline() const { return outline_; }
    NodeOutlineModel *outlineModel() const;
    // The outline, its title and the log pane, shown while an item is chosen.
    QWidget *outlineGroup() const { return outlineGroup_; }
    QPlainTextEdit *logPane() const { return log_; }
    QLabel *header() const { return header_; }
    // What the last Save came to ("Saved docs/images/a.png", or why nothing was saved).
    QLabel *status() const { return status_; }
    sg::SceneView *sceneView() const { return view_; }
    QAction *saveAction() const { return save_; }
    QAction *helpAction() const { return help_; }

    // Stores the picture of the chosen item and shows what came of it.
    void saveImgToDocu();
    void showHelp();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeSidebar();
    QWidget *makeDetail();
    void showItems();
    void showSelectedItem();
    void listSelectionChanged();

    std::unique_ptr<ItemEditorController> controller_;
    desktop::DesktopService &desktop_;
    QStringListModel *itemIds_ = nullptr;
    QListView *items_ = nullptr;
    QWidget *outlineGroup_ = nullptr;
    NodeOutlineView *outline_ = nullptr;
    QPlainTextEdit *log_ = nullptr;
    QLabel *header_ = nullptr;
    QLabel *status_ = nullptr;
    sg::SceneView *view_ = nullptr;
    QAction *save_ = nullptr;
    QAction *help_ = nullptr;
    // Set while the list's selection is brought in line with the controller's choice.
    bool showingChoice_ = false;
};

} // namespace vv
