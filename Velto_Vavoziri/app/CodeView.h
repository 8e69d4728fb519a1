#pragma once
// The right-hand pane of a project window for every selected node but the project node: a header
// with the node's icon and name, the Name/Type/Comment form, and below it either the node's text
// (a toolbar row and the code editor, or for documentation the rendered Markdown until Edit Mode
// is switched on) or, for nodes without text, what suits their kind: a hint for an unnamed
// action, the picture, the 3D model preview, or folder buttons.
//
// The pane shows the node's code document (CodeDocument) and hands it what the user types; the
// document holds the working text, so moving to another node keeps the edits there and writes
// nothing. Nothing reaches the file until the document is saved. A line below the header says
// what the user must know about the text (read-only, kept in the project document, a name
// refused). While the pane is open it is the project's current code view (see handle()).
//
// Threads: main thread only.

#include "workspace/CodeDocument.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace vv {

class AppContext;
class CodeEditor;
class CodeViewHandle;
class MarkdownView;
class SamplesView;

class CodeView : public QWidget {
    Q_OBJECT
public:
    // `undo` is the window's undo stack (not owned, may be null), used for renames. The context
    // outlives the pane.
    CodeView(AppContext &context, NodePtr node, ProjectPtr project, QUndoStack *undo,
             const QString &source = {}, const QString &theme = QStringLiteral("idea"),
             double fs = 12.0, QWidget *parent = nullptr);
    ~CodeView() override;

    // Shows the document's text again and makes this pane the project's current code view.
    void refresh();
    // The window's selection moved to another node while the pane stays. A name being typed is
    // committed first; the working text stays in its document.
    void nodeChanged(const NodePtr &node);
    // Return in the Name field (or the field losing focus with a name typed): names a new file,
    // or renames the node's file. A refused name is put back and said below the header.
    void commitName();
    // A name typed and not committed yet is committed (the field lost focus, or the pane moves on).
    void commitPendingName();
    // The pane goes: a name being typed is committed, and the project no longer has the pane as
    // its current code view. Nothing is written.
    void closePane();
    const QString &saveError() const { return saveError_; }

    const NodePtr &node() const { return node_; }
    const ProjectPtr &project() const { return project_; }
    // The document shown; null for no node.
    CodeDocument *document() const { return document_; }
    // The working text, edits included.
    QString source() const;
    // As if the user typed it (tests, and the sample sheet once there is one).
    void setSource(const QString &text);
    const QString &language() const { return language_; }
    void setLanguage(const QString &language);
    bool editMode() const { return editMode_; }
    void setEditMode(bool on);
    bool isMonitored() const { return isMonitored_; }
    void setMonitored(bool on);
    const QString &theme() const { return theme_; }
    void setTheme(const QString &theme);
    double fs() const { return fs_; }
    void setFs(double size);

    // The toolbar's actions.
    void save();
    void format();
    // Saves the working text, then opens the code-sample sheet over the window for this node;
    // nothing opens when the save failed.
    void openSamples();
    void openDocumentation();
    void openItemEditor();
    void editExternally();
    // Copies the working text to the clipboard (what sharing offers on this desktop).
    void share();

    // What the project holds of this pane; null once the pane closed.
    CodeViewHandle *handle() const;
    // Whether the code editor (not the preview) shows the text.
    bool showsEditor() const;
    bool showsPreview() const;

    // The parts, for the window's tests.
    QLabel *title() const { return title_; }
    // "Edited" beside the title while the document has unsaved edits.
    QLabel *modifiedMark() const { return modifiedMark_; }
    // The line below the header and its button (open in the external editor); hidden while there
    // is nothing to say.
    QLabel *notice() const { return notice_; }
    QToolButton *noticeButton() const { return noticeButton_; }
    QLineEdit *nameField() const { return name_; }
    QLineEdit *commentField() const { return comment_; }
    // The "Sub nodes:" count; hidden when the node has no children.
    QLabel *subNodes() const { return subNodes_; }
    QWidget *toolbarRow() const { return toolbar_; }
    QCheckBox *editModeSwitch() const { return editSwitch_; }
    QToolButton *addButton() const { return add_; }
    // The code-sample sheet while it is open.
    SamplesView *sampleSheet() const;
    QToolButton *formatButton() const { return format_; }
    QToolButton *docuButton() const { return docu_; }
    QToolButton *item3DButton() const { return item3D_; }
    QToolButton *editButton() const { return edit_; }
    QCheckBox *monitorBox() const { return monitor_; }
    QComboBox *codePicker() const { return codePicker_; }
    QComboBox *themePicker() const { return themePicker_; }
    QToolButton *shareButton() const { return share_; }
    QToolButton *saveButton() const { return save_; }
    CodeEditor *editor() const { return editor_; }
    MarkdownView *preview() const { return preview_; }
    // What a node without text shows (hint, picture, model, folder buttons); null for nothing.
    QWidget *nodeContent() const { return content_; }

signals:
    // A tool window ("documentor", "editor") should open or come forward.
    void windowRequested(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeToolbar();
    // Shows the node's document: its own editor history, its working text.
    void showDocument();
    // The document's working text into the editor and the preview.
    void showDocumentText();
    void documentChanged();
    void enableWritingActions();
    // Tells the user in the window that the save failed and why.
    void reportSaveFailure();
    // The line below the header: the document's own (read-only), or `message` until the node
    // changes.
    void setNotice(const QString &message);
    void updateNotice();

    QString languageRule() const;
    void appearanceStep();
    void updateForm();
    void updatePane();
    void makeNodeContent();
    void imageLoaded(const QImage &image);
    void scaleImage();
    void watchNode();
    void detachHandle();
    void monitorToggled(bool on);
    QUrl previewBase() const;

    AppContext &context_;
    NodePtr node_;
    ProjectPtr project_;
    QPointer<QUndoStack> undo_;
    QPointer<CodeDocument> document_;
    QString message_;
    QString language_ = QStringLiteral("json");
    bool editMode_ = false;
    bool isMonitored_ = false;
    QString theme_;
    double fs_;
    QPointer<CodeViewHandle> handle_;
    QPointer<SamplesView> sheet_;
    bool opened_ = false;
    bool editorOnScreen_ = false;
    bool syncing_ = false;
    QString saveError_;
    bool closed_ = false;
    std::uint64_t imageTicket_ = 0;
    QImage image_;
    QMetaObject::Connection nameWatch_;
    QMetaObject::Connection documentWatch_;
    QMetaObject::Connection textWatch_;

    QLabel *icon_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *modifiedMark_ = nullptr;
    QWidget *noticeRow_ = nullptr;
    QLabel *notice_ = nullptr;
    QToolButton *noticeButton_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLineEdit *type_ = nullptr;
    QLineEdit *comment_ = nullptr;
    QFormLayout *form_ = nullptr;
    QLabel *subNodes_ = nullptr;
    QFrame *divider_ = nullptr;
    QWidget *toolbar_ = nullptr;
    QScrollArea *toolbarArea_ = nullptr;
    QWidget *docGroup_ = nullptr;
    QCheckBox *editSwitch_ = nullptr;
    QWidget *actionGroup_ = nullptr;
    QToolButton *add_ = nullptr;
    QToolButton *format_ = nullptr;
    QToolButton *docu_ = nullptr;
    QToolButton *item3D_ = nullptr;
    QToolButton *edit_ = nullptr;
    QCheckBox *monitor_ = nullptr;
    QWidget *codeGroup_ = nullptr;
    QComboBox *codePicker_ = nullptr;
    QWidget *themeGroup_ = nullptr;
    QComboBox *themePicker_ = nullptr;
    QToolButton *share_ = nullptr;
    QToolButton *save_ = nullptr;
    QStackedWidget *text_ = nullptr;
    CodeEditor *editor_ = nullptr;
    MarkdownView *preview_ = nullptr;
    QWidget *contentArea_ = nullptr;
    QVBoxLayout *contentLayout_ = nullptr;
    QWidget *content_ = nullptr;
    QLabel *imageLabel_ = nullptr;
};

} // namespace vv
