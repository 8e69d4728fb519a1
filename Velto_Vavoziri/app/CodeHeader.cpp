/*
 * Builds the code view's header and keeps it in step with three sources: the node, its
 * CodeDocument and the pane's message. The node supplies the name, type, comment and child count.
 * The document supplies the modified flag and its notices. setNode drops the previous node and
 * document connections, watches the new pair, and then refreshes the notice line and the form in
 * that order. Edits in the Name field go to the document as a pending name. Comment edits go to
 * the node, and the project hears of them once when editing ends.
 */
#include "app/CodeHeader.h"

#include "app/ui/Controls.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/Icons.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace vv {

CodeHeader::CodeHeader(ProjectPtr project, QWidget *parent)
    : QWidget(parent), project_(std::move(project)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 4, 4);
    icon_ = named(new QLabel, "icon");
    top->addWidget(icon_, 0, Qt::AlignVCenter);
    // A long name is shortened in its middle rather than widen the window.
    title_ = named(makeBold(new ElidedLabel(Qt::ElideMiddle), 1.6), "title");
    top->addWidget(title_, 0, Qt::AlignVCenter);
    // Stays hidden until documentChanged finds the document modified.
    modifiedMark_ = named(new QLabel(QStringLiteral("\u25CF Edited")), "modifiedMark");
    modifiedMark_->setToolTip(QStringLiteral("Unsaved changes: Save writes them to the file"));
    modifiedMark_->setForegroundRole(QPalette::PlaceholderText);
    modifiedMark_->hide();
    top->addWidget(modifiedMark_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    layout->addLayout(top);

    noticeRow_ = new QWidget;
    auto *noticeLayout = new QHBoxLayout(noticeRow_);
    noticeLayout->setContentsMargins(12, 0, 12, 0);
    notice_ = named(new QLabel, "notice");
    // Plain text format, so notices and messages are never read as rich text.
    notice_->setTextFormat(Qt::PlainText);
    wrapWithinPane(notice_);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeLayout->addWidget(notice_, 1);
    noticeButton_ =
        named(toolButton(QStringLiteral("pencil"), QStringLiteral("Open in External Editor"),
                         QStringLiteral("Open code in external editor")),
              "noticeButton");
    // The header does not open the editor itself; it forwards the click to whoever owns the pane.
    connect(noticeButton_, &QToolButton::clicked, this, &CodeHeader::externalEditRequested);
    noticeLayout->addWidget(noticeButton_, 0, Qt::AlignVCenter);
    // Hidden until updateNotice has at least one non-empty line to show.
    noticeRow_->hide();
    layout->addWidget(noticeRow_);

    makeForm();
    layout->addLayout(form_);
    // With no project, the form is refreshed only by setNode and by the node's nameChanged.
    if (project_)
        connect(project_.get(), &Project::changed, this, &CodeHeader::updateForm);
}

void CodeHeader::makeForm() {
    form_ = new QFormLayout;
    form_->setContentsMargins(12, 0, 12, 0);
    name_ = named(new QLineEdit, "name");
    name_->setPlaceholderText(QStringLiteral("*.json"));
    name_->setToolTip(QStringLiteral("Folder Name / File Name"));
    // textEdited fires only for user typing, not for setText, so updateForm rewriting the field
    // neither clears the message nor sends a pending name.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
        // What was said about the name before is about a name no longer there.
        setMessage({});
        if (document_)
            document_->typeName(text);
    });
    connect(name_, &QLineEdit::returnPressed, this, &CodeHeader::nameCommitted);
    connect(name_, &QLineEdit::editingFinished, this, &CodeHeader::nameLeft);
    form_->addRow(QStringLiteral("Name:"), name_);
    type_ = named(new QLineEdit, "type");
    type_->setToolTip(QStringLiteral("Type of Project Element"));
    // Disabled because the type is only displayed, never edited here.
    type_->setEnabled(false);
    form_->addRow(QStringLiteral("Type:"), type_);
    comment_ = named(new QLineEdit, "comment");
    connect(comment_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (node_)
            node_->setComment(text);
    });
    // The comment is stored with the project document: tell the document once the user is done.
    connect(comment_, &QLineEdit::editingFinished, this, [this] {
        // editingFinished fires on Return and again on focus loss. Clearing the modified flag
        // means a second firing without new typing announces nothing.
        if (comment_->isModified() && project_)
            project_->announceChange();
        comment_->setModified(false);
    });
    form_->addRow(QStringLiteral("Comment:"), comment_);
    subNodes_ = named(new QLabel, "subNodes");
    form_->addRow(QStringLiteral("Sub nodes:"), subNodes_);
}

void CodeHeader::setNode(const NodePtr &node, CodeDocument *document) {
    node_ = node;
    // The message is cleared without calling updateNotice because documentChanged below calls it.
    message_.clear();
    // The old node's watch is dropped before the new one is connected, so a previous node's
    // renames no longer refresh this form.
    disconnect(nameWatch_);
    if (node_)
        nameWatch_ = connect(node_.get(), &ProjectNode::nameChanged, this, &CodeHeader::updateForm);
    disconnect(documentWatch_);
    document_ = document;
    if (document_)
        documentWatch_ =
            connect(document_, &CodeDocument::changed, this, &CodeHeader::documentChanged);
    // The notice line and modified mark are refreshed first, then the form from the node.
    documentChanged();
    updateForm();
}

void CodeHeader::setMessage(const QString &message) {
    message_ = message;
    updateNotice();
}

void CodeHeader::documentChanged() {
    // document_ is a QPointer, so a destroyed document reads as null and hides the mark.
    modifiedMark_->setVisible(document_ && document_->isModified());
    updateNotice();
}

void CodeHeader::updateNotice() {
    const QString readOnly = document_ ? document_->readOnlyNotice() : QString();
    const QString saved = document_ ? document_->savedNotice() : QString();
    QStringList lines;
    // The order is fixed: read-only notice, saved notice, then the pane's message. A read-only
    // notice "A" and message "B" give "A\nB".
    for (const QString &line : {readOnly, saved, message_})
        if (!line.isEmpty())
            lines << line;
    const QString text = lines.join(u'\n');
    notice_->setText(text);
    // The external-editor button appears only with a read-only notice, not for a saved notice or
    // message.
    noticeButton_->setVisible(!readOnly.isEmpty());
    noticeRow_->setVisible(!text.isEmpty());
}

void CodeHeader::updateForm() {
    // Without a node the form keeps whatever it last showed.
    if (!node_)
        return;
    icon_->setPixmap(icon(node_->iconName()).pixmap(28, 28));
    title_->setText(node_->name());
    // Only what changed: rewriting the field the user types in would move the caret.
    if (name_->text() != node_->name())
        name_->setText(node_->name());
    // Folders cannot be renamed from this field.
    name_->setEnabled(!node_->isFolder());
    if (type_->text() != node_->type())
        type_->setText(node_->type());
    if (comment_->text() != node_->comment())
        comment_->setText(node_->comment());
    // A node without a children list counts as zero. The Sub nodes row is hidden at zero and shown
    // in the user's locale otherwise, so 1234 shows as "1,234" in English.
    const qsizetype count = node_->children() ? qsizetype(node_->children()->size()) : 0;
    subNodes_->setText(QLocale().toString(qlonglong(count)));
    form_->setRowVisible(subNodes_, count > 0);
}

} // namespace vv
