#pragma once
// The window content of one open project document: the welcome pane while the project has no
// nodes, otherwise the sidebar (element menu, delete button, project tree) beside the detail
// column. It writes the current selection whenever its tree selection changes.
//
// Threads: main thread only.

#include "workspace/Project.h"

#include <QSet>
#include <QString>
#include <QWidget>

class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QUndoStack;

namespace vv {

class DetailPane;
class ProjectTreeModel;
class WelcomePane;

class ContentView : public QWidget {
    Q_OBJECT
public:
    // `undo` is the window's undo stack (not owned, may be null). `filePath` is the document's
    // file, empty while it has never been saved.
    ContentView(ProjectPtr project, QUndoStack *undo, const QString &filePath = {},
                QWidget *parent = nullptr);

    const ProjectPtr &project() const { return project_; }
    const NodePtr &selectedNode() const { return selectedNode_; }
    // Selects the node in the tree (none clears the selection).
    void selectNode(const NodePtr &node);

    // The document got a (new) file: attach the project to the folder that holds it, and name
    // the project document's node after the file.
    void setFilePath(const QString &filePath);

    bool showsWelcome() const;
    WelcomePane *welcomePane() const { return welcome_; }
    QToolButton *addButton() const { return add_; }
    // The element menu behind the "Add" button.
    QMenu *addMenu() const { return addMenu_; }
    QToolButton *deleteButton() const { return delete_; }
    QTreeView *tree() const { return tree_; }
    ProjectTreeModel *treeModel() const { return model_; }
    DetailPane *detail() const { return detail_; }

public slots:
    void createProject();
    // Asks for an arproject file and takes it over (openProjectFile).
    void openProject();
    bool openProjectFile(const QString &path);
    void deleteSelectedNode();

signals:
    // The project's content was replaced outside the undo history (created or opened).
    void projectReplaced();

private:
    QWidget *makeSidebar();
    void updateMode();
    void updateButtons();
    void treeSelectionChanged();
    void selectionChanged(const NodePtr &node);
    void restoreTreeState();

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
};

} // namespace vv
