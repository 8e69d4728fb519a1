#pragma once
// The right-hand pane of a project window for every selected node but the project node, made of
// four parts over the node's code document (CodeDocument): the header (CodeHeader: icon, name,
// edited mark, notice, Name/Type/Comment), the toolbar (CodeToolbar), the text (CodeTextPane: the
// code editor, or for documentation the rendered Markdown until Edit Mode is switched on) and, for
// nodes without text, what suits their kind (NodeContentPane).
//
// The pane shows the node's document and hands it what the user types; the document holds the
// working text, so moving to another node keeps the edits there and writes nothing. Nothing
// reaches the file until the document is saved. While the pane is open, the project knows the node
// it shows (Project::shownNode).
//
// Threads: main thread only.

#include "workspace/CodeDocument.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QUndoStack;

namespace vv {

class AppContext;
class CodeHeader;
class CodeTextPane;
class CodeToolbar;
class NodeContentPane;
class SamplesView;
enum class CodeAction;
struct CodeToolbarState;

class CodeView : public QWidget {
    Q_OBJECT
public:
    // `undo` is the window's undo stack (not owned, may be null), used for renames. The context
    // outlives the pane.
    CodeView(AppContext &context, NodePtr node, ProjectPtr project, QUndoStack *undo,
             QWidget *parent = nullptr);
    ~CodeView() override;

    // The window's selection moved to another node while the pane stays. A name being typed is
    // committed first; the working text stays in its document.
    void nodeChanged(const NodePtr &node);
    // Return in the Name field (or the field losing focus with a name typed): names a new file,
    // or renames the node's file. A refused name is put back and said below the header.
    void commitName();
    // A name typed and not committed yet is committed (the field lost focus, or the pane moves on).
    void commitPendingName();
    // The pane goes: a name being typed is committed, and the project no longer has a node shown.
    // Nothing is written.
    void closePane();

    // The document shown; null for no node.
    CodeDocument *document() const { return document_; }

signals:
    // A tool window ("documentor", "editor") should open or come forward.
    void windowRequested(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectParts();
    // Shows the node's document in every part.
    void showDocument();
    void documentChanged();
    CodeToolbarState toolbarState() const;
    void updateToolbar();
    void setEditMode(bool on);
    void setTheme(const QString &theme);
    // The stored theme and font size, when the editor comes on screen.
    void appearanceStep();
    void updatePane();
    void detach();
    // The document's text again, highlighted by what it holds.
    void refresh();
    void setMonitored(bool on);

    // The toolbar's actions.
    void run(CodeAction action);
    void save();
    void format();
    // Saves the working text, then opens the code-sample sheet over the window for this node;
    // nothing opens when the save failed.
    void openSamples();
    void editExternally();
    // Tells the user in the window that the save failed and why.
    void reportSaveFailure(const QString &error);

    AppContext &context_;
    NodePtr node_;
    ProjectPtr project_;
    QPointer<QUndoStack> undo_;
    QPointer<CodeDocument> document_;
    QMetaObject::Connection documentWatch_;
    bool opened_ = false;
    bool editorOnScreen_ = false;
    bool closed_ = false;

    CodeHeader *header_ = nullptr;
    QFrame *divider_ = nullptr;
    CodeToolbar *toolbar_ = nullptr;
    CodeTextPane *text_ = nullptr;
    NodeContentPane *content_ = nullptr;
};

} // namespace vv
