/*
 * Shows a node's CodeDocument in a stacked widget whose two pages are a code editor and a Markdown
 * preview. Typing flows from the editor into the document, except while the pane is loading text
 * itself, which syncing_ marks. The document's textReplaced signal flows back through refresh,
 * which reloads the text and picks the highlighting again. Which page is in front depends on
 * whether the node is documentation and on edit mode, and changes only when showCurrent is called.
 */
#include "app/CodeTextPane.h"

#include "app/ui/CodeEditor.h"
#include "app/ui/Controls.h"
#include "app/ui/MarkdownView.h"
#include "platform/desktop/DesktopService.h"

namespace vv {

namespace {

bool isDocumentation(const ProjectNode &node) {
    // Both the plural and the singular type names count as documentation.
    return node.type() == QLatin1String("Documents") || node.type() == QLatin1String("Document");
}

} // namespace

CodeTextPane::CodeTextPane(desktop::DesktopService &desktop, ProjectPtr project, QWidget *parent)
    : QStackedWidget(parent), project_(std::move(project)) {
    setObjectName(QStringLiteral("text"));
    editor_ = named(new CodeEditor, "editor");
    connect(editor_, &QsciScintilla::textChanged, this, [this] {
        // syncing_ is set while showText loads the document's text, so that load is not written
        // back as an edit.
        if (!syncing_ && document_)
            document_->setText(editor_->text());
    });
    addWidget(editor_);
    preview_ = named(new MarkdownView(desktop), "preview");
    addWidget(preview_);
}

void CodeTextPane::setNode(const NodePtr &node, CodeDocument *document) {
    node_ = node;
    disconnect(textWatch_);
    document_ = document;
    // With no document, only the old connection is dropped; the editor and preview are not
    // touched.
    if (!document_)
        return;
    textWatch_ = connect(document_, &CodeDocument::textReplaced, this, &CodeTextPane::refresh);
    // setNode shows the text but does not choose a language; refresh does both.
    showText();
    // An undo must never bring back the text of the file shown before.
    editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

void CodeTextPane::refresh() {
    showText();
    setLanguage(languageRule());
}

void CodeTextPane::showText() {
    const QString text = document_ ? document_->text() : QString();
    syncing_ = true;
    editor_->replaceText(text);
    syncing_ = false;
    // The preview is rendered only when it is the page to show.
    if (showsPreview())
        preview_->setMarkdown(text, previewBase());
}

void CodeTextPane::setEditMode(bool on) {
    // Only records the flag; showCurrent puts the matching page in front.
    editMode_ = on;
}

bool CodeTextPane::documentation() const {
    return node_ && isDocumentation(*node_);
}

bool CodeTextPane::showsEditor() const {
    // For documentation, edit mode off gives the preview and edit mode on gives the editor; any
    // other node with json() gives the editor.
    return node_ && node_->json() && (!documentation() || editMode_);
}

bool CodeTextPane::showsPreview() const {
    return node_ && node_->json() && documentation() && !editMode_;
}

void CodeTextPane::showFromTop() {
    editor_->setCursorPosition(0, 0);
    // Resets the first visible line and the horizontal scroll offset along with the caret.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0L);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0L);
}

void CodeTextPane::showCurrent(bool dark) {
    if (showsPreview()) {
        preview_->setDark(dark);
        // Re-rendered on each call so the dark or light setting just passed takes effect.
        preview_->setMarkdown(document_ ? document_->text() : QString(), previewBase());
        setCurrentWidget(preview_);
    } else {
        setCurrentWidget(editor_);
    }
}

QString CodeTextPane::languageRule() const {
    const QString text = document_ ? document_->text() : QString();
    // Checked first, so documentation whose text contains "<body>" is highlighted as XML, not
    // Markdown.
    if (text.contains(QLatin1String("<body>")))
        return QStringLiteral("xml");
    // A prefix test, so both "Document" and "Documents" types get Markdown.
    if (node_ && node_->type().startsWith(QLatin1String("Document")))
        return QStringLiteral("markdown");
    if (node_ && (node_->isType(NodeType::shell) || CodeEditor::isShellScript(node_->name(), text)))
        return QStringLiteral("shell");
    return QStringLiteral("json");
}

void CodeTextPane::setLanguage(const QString &language) {
    // An unknown name leaves the highlighting as it was and emits no languageChanged.
    if (!CodeEditor::languageNames().contains(language))
        return;
    editor_->setLanguage(language);
    emit languageChanged(language);
}

QUrl CodeTextPane::previewBase() const {
    if (!project_ || project_->localPath().isEmpty())
        return {};
    // The local path is joined as is, so "/home/p/" gives "file:/home/p/docs/".
    const QUrl base(QStringLiteral("file:") + project_->localPath() + QStringLiteral("docs/"));
    return base.isValid() ? base : QUrl();
}

} // namespace vv
