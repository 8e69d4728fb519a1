#pragma once
// The window content of one open project document: the welcome pane while the project has no
// nodes, otherwise the sidebar (element menu, delete button, project tree) beside the detail
// column and its toolbar (external editor, help, device commands). It writes the current
// selection whenever its tree selection changes.
//
// Whenever the split view appears, the start-up task sets the project's local server URL and TLS
// flag from the preferences, empties the temporary folder, and starts the device link and the
// file server as the preferences say. When the application terminates, the project's file server
// stops. The link, the peer list, the snapshots and the selection are the application context's.
//
// Threads: main thread only.

#include "app/CodeView.h"
#include "workspace/Project.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class QAction;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QUndoStack;

namespace vv {

class AppContext;
class DetailPane;
class ProjectTreeModel;
class WelcomePane;

class ContentView : public QWidget {
    Q_OBJECT
public:
    // `undo` is the window's undo stack (not owned, may be null). The context outlives the view.
    ContentView(AppContext &context, ProjectPtr project, QUndoStack *undo,
                QWidget *parent = nullptr);

    AppContext &context() const { return context_; }
    const ProjectPtr &project() const { return project_; }
    const NodePtr &selectedNode() const { return selectedNode_; }
    // Selects the node in the tree (none clears the selection).
    void selectNode(const NodePtr &node);

    bool showsWelcome() const;
    WelcomePane *welcomePane() const { return welcome_; }
    QToolButton *addButton() const { return add_; }
    // The element menu behind the "Add" button.
    QMenu *addMenu() const { return addMenu_; }
    QToolButton *deleteButton() const { return delete_; }
    QTreeView *tree() const { return tree_; }
    ProjectTreeModel *treeModel() const { return model_; }
    DetailPane *detail() const { return detail_; }
    // The code view on screen, or null (no selection, or the project node).
    CodeView *codeView() const { return codeView_; }
    // The toolbar's actions, in its order.
    QAction *externalEditorAction() const { return editAction_; }
    QAction *helpAction() const { return helpAction_; }
    QAction *clearAction() const { return clearAction_; }
    QAction *snapshotAction() const { return snapAction_; }
    QAction *repeatAction() const { return repeatAction_; }
    QAction *runAction() const { return runAction_; }

    // The page the help button opens for a node of that type (none: the product's home page),
    // on the documentation site of the preferences.
    static QString helpAddress(const ProjectNode *node);

public slots:
    void createProject();
    // Asks for an arproject file and takes it over (openProjectFile).
    void openProject();
    bool openProjectFile(const QString &path);
    void deleteSelectedNode();

    // The toolbar's actions.
    void openSelectedInExternalEditor();
    void openHelp();
    void getSnapshot();
    void startRepetitiveSnapshots();
    void runRemotely();

    // Runs each time the split view appears; see the class comment.
    void startupTask();
    // The project got its folder (a new project's first save, a Save As): the server that the
    // start-up task could not start without a folder starts now, when it is to serve on start.
    void projectFolderAttached();
    // The application is about to terminate: "App Will Terminate", and the file server stops.
    void appWillTerminate();

signals:
    // A tool window ("inspector", "documentor", "editor") should open or come forward.
    void windowRequested(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeSidebar();
    QWidget *makeDetailColumn();
    void showDetail();
    void dropCodeView();
    void updateToolbar();
    // Schedules the start-up task when the split view has just come on screen.
    void splitViewMayHaveAppeared();
    std::optional<QString> codeViewText() const;
    void updateMode();
    void updateButtons();
    void treeSelectionChanged();
    void selectionChanged(const NodePtr &node);
    void restoreTreeState();

    AppContext &context_;
    ProjectPtr project_;
    QUndoStack *undo_;
    NodePtr selectedNode_;
    // Nodes the user expanded, by identity; only compared, never dereferenced.
    QSet<const void *> expanded_;

    QStackedWidget *stack_ = nullptr;
    WelcomePane *welcome_ = nullptr;
    QToolButton *add_ = nullptr;
    QMenu *addMenu_ = nullptr;
    QToolButton *delete_ = nullptr;
    QTreeView *tree_ = nullptr;
    ProjectTreeModel *model_ = nullptr;
    DetailPane *detail_ = nullptr;
    QPointer<CodeView> codeView_;
    QAction *editAction_ = nullptr;
    QAction *helpAction_ = nullptr;
    QAction *clearAction_ = nullptr;
    QAction *snapAction_ = nullptr;
    QAction *repeatAction_ = nullptr;
    QAction *runAction_ = nullptr;
    // Whether the split view is on screen (the start-up task ran for this appearance).
    bool splitShown_ = false;
    bool terminated_ = false;
};

} // namespace vv
