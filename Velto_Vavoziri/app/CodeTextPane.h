#pragma once
// The code view's text: the node's document in the code editor, or for documentation the rendered
// Markdown until Edit Mode is on. What the user types goes to the document; the editor and the
// preview show the document's text again whenever it is replaced (a save, a format, a reload, a
// sample inserted).
//
// Controls by object name: "text" (this pane), "editor", "preview".
//
// Threads: main thread only.

#include "workspace/CodeDocument.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QUrl>

namespace vv {

class CodeEditor;
class MarkdownView;
namespace desktop {
class DesktopService;
}

class CodeTextPane : public QStackedWidget {
    Q_OBJECT

public:
    CodeTextPane(desktop::DesktopService &desktop, ProjectPtr project, QWidget *parent = nullptr);

    // The node and its document (null for none); an undo never brings back the text shown before.
    void setNode(const NodePtr &node, CodeDocument *document);
    // The document's text again, highlighted by what it holds (see languageRule).
    void refresh();

    // Documentation shows the editor instead of its rendering.
    bool editMode() const { return editMode_; }
    void setEditMode(bool on);
    // The node is documentation (Edit Mode applies).
    bool documentation() const;
    bool showsEditor() const;
    bool showsPreview() const;
    // Puts the editor or the rendering in front, as the node and Edit Mode ask.
    void showCurrent(bool dark);

    // Highlighting by the text: XML for a page with a body, Markdown for documentation, shell for
    // scripts, else JSON.
    QString languageRule() const;
    // Highlighting only; unknown names change nothing.
    void setLanguage(const QString &language);
    // After a format: the text from its first line and column (a view left scrolled along a long
    // line of the old text would show nothing of it).
    void showFromTop();
    CodeEditor *editor() const { return editor_; }

signals:
    void languageChanged(const QString &language);

private:
    void showText();
    QUrl previewBase() const;

    ProjectPtr project_;
    NodePtr node_;
    QPointer<CodeDocument> document_;
    QMetaObject::Connection textWatch_;
    bool editMode_ = false;
    bool syncing_ = false;
    CodeEditor *editor_ = nullptr;
    MarkdownView *preview_ = nullptr;
};

} // namespace vv
