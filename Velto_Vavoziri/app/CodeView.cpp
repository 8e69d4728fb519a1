/*
 * Builds the node pane as a vertical stack of header, divider, toolbar, text pane and content
 * pane, and wires the header's and toolbar's signals to its own slots. The node's CodeDocument,
 * taken from the project, is the shared state: showDocument points every part at it and watches
 * its changed signal, so the read-only state and the toolbar follow it. A name typed in the header
 * is committed before the node changes or the pane closes. Theme and font size are applied when
 * the editor first comes on screen after the pane has been shown.
 */
#include "app/CodeView.h"

#include "app/AppContext.h"
#include "app/CodeHeader.h"
#include "app/CodeTextPane.h"
#include "app/CodeToolbar.h"
#include "app/EditorPreferences.h"
#include "app/NodeContentPane.h"
#include "app/SamplesView.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/Controls.h"
#include "app/ui/HandOff.h"
#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "workspace/CodeDocuments.h"
#include "workspace/HandOffs.h"
#include "workspace/ProjectWatching.h"

#include <QFrame>
#include <QShowEvent>
#include <QUndoStack>
#include <QVBoxLayout>

namespace vv {

// connectParts runs before showDocument, so a languageChanged the text pane sends while it takes
// the node already reaches the toolbar; updatePane comes last, once every part holds the node.
CodeView::CodeView(AppContext &context, NodePtr node, ProjectPtr project, QUndoStack *undo,
                   QWidget *parent)
    : QWidget(parent), context_(context), node_(std::move(node)), project_(std::move(project)),
      undo_(undo) {
    // Text and content panes both get stretch 1, but updatePane shows only one of them, so
    // whichever is visible takes the spare height.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    header_ = new CodeHeader(project_);
    layout->addWidget(header_);
    divider_ = divider();
    layout->addWidget(divider_);
    toolbar_ = named(new CodeToolbar, "toolbar");
    layout->addWidget(toolbar_);
    text_ = new CodeTextPane(context_.desktop(), project_);
    layout->addWidget(text_, 1);
    content_ = new NodeContentPane(context_, project_);
    layout->addWidget(content_, 1);

    connectParts();
    showDocument();
    content_->setNode(node_);
    updatePane();
}

CodeView::~CodeView() {
    // The window may be going too: only the project's note of the node is let go here.
    detach();
}

void CodeView::connectParts() {
    connect(header_, &CodeHeader::nameCommitted, this, &CodeView::commitName);
    // Leaving the field keeps what was typed, as Return does.
    connect(header_, &CodeHeader::nameLeft, this, &CodeView::commitPendingName);
    connect(header_, &CodeHeader::externalEditRequested, this, &CodeView::editExternally);
    connect(toolbar_, &CodeToolbar::triggered, this, &CodeView::run);
    connect(toolbar_, &CodeToolbar::editModeToggled, this, &CodeView::setEditMode);
    connect(toolbar_, &CodeToolbar::monitorToggled, this, &CodeView::setMonitored);
    connect(toolbar_, &CodeToolbar::languageChosen, text_, &CodeTextPane::setLanguage);
    connect(toolbar_, &CodeToolbar::themeChosen, this, &CodeView::setTheme);
    connect(text_, &CodeTextPane::languageChanged, toolbar_, &CodeToolbar::showLanguage);
}

void CodeView::closePane() {
    // A second close returns here, so it commits no name and does not touch the project again.
    if (closed_)
        return;
    commitPendingName();
    detach();
}

void CodeView::detach() {
    // The shown node is cleared only while the pane is still open and the project still names this
    // pane's node, so a pane that was already closed, or whose node the project no longer shows,
    // leaves that entry alone. closed_ is set and the content pane stopped on every call.
    if (!closed_ && project_ && project_->shownNode() == node_)
        project_->setShownNode(nullptr);
    closed_ = true;
    content_->stop();
}

void CodeView::showDocument() {
    // The watch on the previous document goes first, so its changes no longer reach this pane once
    // another node is shown.
    disconnect(documentWatch_);
    // Without a node or a project document_ stays null, and every later use checks for that.
    document_ = node_ && project_ ? &project_->codeDocuments().of(node_) : nullptr;
    if (document_)
        documentWatch_ =
            connect(document_, &CodeDocument::changed, this, &CodeView::documentChanged);
    if (project_)
        project_->setShownNode(node_);
    header_->setNode(node_, document_);
    text_->setNode(node_, document_);
    // Read from the project each time, so the toggle shows the new node's state rather than the
    // previous node's.
    toolbar_->showMonitored(project_ && node_ && vv::isMonitored(*project_, node_));
    // Called directly, so the read-only state and the toolbar match the new document before it
    // sends its first change.
    documentChanged();
}

void CodeView::documentChanged() {
    const bool readOnly = document_ && document_->isReadOnly();
    text_->editor()->setReadOnly(readOnly);
    updateToolbar();
}

// Built fresh from node, document, text pane and settings on each call; without a node or
// document, every flag that depends on them is false.
CodeToolbarState CodeView::toolbarState() const {
    CodeToolbarState state;
    state.hasText = node_ && node_->json().has_value();
    state.action = node_ && node_->isType(NodeType::action);
    state.readOnly = document_ && document_->isReadOnly();
    state.documentation = text_->documentation();
    state.editMode = text_->editMode();
    state.showTheme = settings::boolValue(settings::showTheme);
    return state;
}

void CodeView::updateToolbar() {
    toolbar_->apply(toolbarState());
}

void CodeView::commitPendingName() {
    // Only a typed, uncommitted name leads to commitName, so losing focus without an edit sets no
    // message.
    if (document_ && document_->hasPendingName())
        commitName();
}

void CodeView::refresh() {
    // A closed pane or a missing node refreshes nothing.
    if (closed_ || !node_)
        return;
    say(QStringLiteral("refresh editor for ") + node_->name());
    text_->refresh();
}

void CodeView::nodeChanged(const NodePtr &node) {
    if (closed_ || !node)
        return;
    say(QStringLiteral("node changed: ") + node->name());
    // Committed while node_ is still the old node, so the typed name goes to the old node's
    // document, not the new one's.
    commitPendingName();
    node_ = node;
    showDocument();
    // The language is reset from the text pane's rule for the new node instead of keeping the
    // previous node's choice.
    text_->setLanguage(text_->languageRule());
    content_->setNode(node_);
    updatePane();
}

void CodeView::commitName() {
    if (!document_)
        return;
    const CodeDocument::NameOutcome outcome = document_->commitName(undo_);
    // The flags are tested in this order, so a refusal wins over the other outcomes; only an
    // outcome with no flag set clears the header message.
    if (outcome.refused)
        header_->setMessage(QStringLiteral("The name was not taken: ") + outcome.reason);
    else if (outcome.writeFailed)
        reportSaveFailure(outcome.reason);
    else if (outcome.notConfirmed)
        showSaveNotConfirmed(window(), node_ ? node_->name() : QString(), outcome.reason);
    else
        header_->setMessage({});
    // The form is updated after every outcome, refused or accepted.
    header_->updateForm();
}

void CodeView::setEditMode(bool on) {
    // The same state returns early, so the pane is not laid out again for nothing.
    if (on == text_->editMode())
        return;
    text_->setEditMode(on);
    toolbar_->showEditMode(on);
    updatePane();
}

void CodeView::setMonitored(bool on) {
    // The toggle shows the request even when no node or project lets it take effect.
    toolbar_->showMonitored(on);
    if (!node_ || !project_)
        return;
    // Only a change of state reaches the project, so nothing is watched twice.
    const bool watched = vv::isMonitored(*project_, node_);
    if (on && !watched)
        monitor(*project_, node_);
    else if (!on && watched)
        vv::unmonitor(*project_, node_);
}

void CodeView::setTheme(const QString &theme) {
    // A name outside CodeEditor::themeNames is only logged; editor and toolbar keep their current
    // theme.
    if (!CodeEditor::themeNames().contains(theme)) {
        say(QStringLiteral("unknown editor theme: ") + theme);
        return;
    }
    text_->editor()->setTheme(theme);
    toolbar_->showTheme(theme);
}

void CodeView::appearanceStep() {
    // The theme is chosen from whether the palette is dark, the font size comes from the settings,
    // and refresh then shows the text again with both.
    setTheme(editorPreferences::chosenTheme(isDarkPalette(palette())));
    text_->editor()->setFontSize(settings::doubleValue(settings::fontSize));
    refresh();
}

void CodeView::updatePane() {
    // A node with JSON text shows divider, toolbar and text pane; a node without shows only the
    // content pane.
    const bool hasText = node_ && node_->json().has_value();
    divider_->setVisible(hasText);
    toolbar_->setVisible(hasText);
    text_->setVisible(hasText);
    content_->setVisible(!hasText);
    updateToolbar();
    toolbar_->showLanguage(text_->editor()->language());
    toolbar_->showTheme(text_->editor()->theme());
    text_->showCurrent(isDarkPalette(palette()));

    // editorOnScreen_ holds whether the editor showed at the last update, so the appearance is
    // applied only when it turns from hidden to shown, and only after showEvent has set opened_;
    // before that, showEvent applies it itself.
    const bool editorNow = text_->showsEditor();
    const bool cameOnScreen = editorNow && !editorOnScreen_;
    editorOnScreen_ = editorNow;
    if (cameOnScreen && opened_)
        appearanceStep();
}

void CodeView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first show that is not spontaneous counts; a window restored from its icon sends a
    // spontaneous one.
    if (opened_ || event->spontaneous())
        return;
    opened_ = true;
    if (text_->showsEditor())
        appearanceStep();
    else
        refresh();
}

void CodeView::run(CodeAction action) {
    switch (action) {
    // docu and item3D save the working text before asking for their tool window; share copies the
    // working text, or an empty string with no document.
    case CodeAction::add:
        openSamples();
        break;
    case CodeAction::format:
        format();
        break;
    case CodeAction::docu:
        save();
        emit windowRequested(QStringLiteral("documentor"));
        break;
    case CodeAction::item3D:
        save();
        emit windowRequested(QStringLiteral("editor"));
        break;
    case CodeAction::edit:
        editExternally();
        break;
    case CodeAction::share:
        context_.desktop().copyText(document_ ? document_->text() : QString());
        break;
    case CodeAction::save:
        save();
        break;
    }
}

void CodeView::save() {
    if (!document_)
        return;
    QString error;
    const files::WriteOutcome outcome = document_->save(&error, context_.fileSystem());
    // A failed write is reported and ends here; an unconfirmed one warns and goes on, so a node
    // that holds a record still gets its notice.
    if (outcome == files::WriteOutcome::failed) {
        reportSaveFailure(error);
        return;
    }
    if (outcome == files::WriteOutcome::notConfirmed)
        showSaveNotConfirmed(window(), node_ ? node_->name() : QString(), error);
    if (node_ && node_->holdsRecord())
        header_->setMessage(QStringLiteral("Saved in the project document: the record is kept "
                                           "with the project and written when the project is "
                                           "saved."));
}

void CodeView::reportSaveFailure(const QString &error) {
    // The window's child, not the pane's: the pane may be on its way out.
    showSaveFailure(window(), node_ ? node_->name() : QString(), error);
}

void CodeView::format() {
    // When format rewrites the text, the pane shows it again from the top.
    if (!document_ || !document_->format())
        return; // not rewritten: the working text stays as the user left it
    refresh();
    text_->showFromTop();
}

void CodeView::openSamples() {
    if (!node_ || !project_)
        return;
    // The sheet inserts into the file as it is on disk: what was typed goes there first. When
    // that fails (said to the user), the edits would hide every insertion, so no sheet opens.
    save();
    if (document_ && document_->isModified())
        return;
    // The sheet may report back after the pane is gone; the QPointer turns that callback into
    // nothing.
    QPointer<CodeView> self(this);
    auto *sheet = new SamplesView(
        context_, project_, node_,
        [self] {
            if (self)
                self->refresh();
        },
        window());
    sheet->open();
}

void CodeView::editExternally() {
    // Only a node with JSON text can be edited outside.
    if (!node_ || !project_ || !node_->json())
        return;
    // After a successful open, setMonitored switches monitoring on and shows it on the toolbar
    // toggle.
    if (saveAndOpenInExternalEditor(window(), context_.desktop(), *project_, node_,
                                    context_.fileSystem()))
        setMonitored(true);
}

} // namespace vv
