#include "app/CodeView.h"

#include "app/AppContext.h"
#include "app/EditorPreferences.h"
#include "app/SamplesView.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/Controls.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/HandOff.h"
#include "app/ui/Icons.h"
#include "app/ui/MarkdownView.h"
#include "platform/desktop/DesktopService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/files/FileWriter.h"
#include "platform/log/Say.h"
#include "platform/paths/Paths.h"
#include "platform/settings/Settings.h"
#include "scene/ModelView.h"
#include "workspace/CodeDocuments.h"
#include "workspace/CodeViewHandle.h"
#include "workspace/HandOffs.h"
#include "workspace/ProjectWatching.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

namespace vv {

namespace {

bool isDocumentation(const ProjectNode &node) {
    return node.type() == QLatin1String("Documents") || node.type() == QLatin1String("Document");
}

// What the project holds of the pane: it forwards to the pane, and going with the pane clears
// the project's pointer to it.
class CodeViewLink : public CodeViewHandle {
public:
    explicit CodeViewLink(CodeView *view) : CodeViewHandle(view), view_(view) {}
    void refresh() override { view_->refresh(); }
    std::shared_ptr<ProjectNode> shownNode() const override { return view_->node(); }

private:
    CodeView *view_;
};

QWidget *labelled(const QString &label, QWidget *control) {
    auto *group = new QWidget;
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addWidget(control);
    return group;
}

void fillPicker(QComboBox *picker, const QStringList &names) {
    for (const QString &name : names)
        picker->addItem(editorPreferences::displayThemeName(name), name);
}

void selectIn(QComboBox *picker, const QString &name) {
    const QSignalBlocker block(picker);
    picker->setCurrentIndex(picker->findData(name));
}

} // namespace

CodeView::CodeView(AppContext &context, NodePtr node, ProjectPtr project, QUndoStack *undo,
                   const QString &source, const QString &theme, double fs, QWidget *parent)
    : QWidget(parent), context_(context), node_(std::move(node)), project_(std::move(project)),
      undo_(undo), theme_(theme), fs_(fs) {
    handle_ = new CodeViewLink(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 4, 4, 4);
    icon_ = new QLabel;
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    // A long name is shortened in its middle rather than widen the window.
    title_ = makeBold(new ElidedLabel(Qt::ElideMiddle), 1.6);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    modifiedMark_ = new QLabel(QStringLiteral("\u25CF Edited"));
    modifiedMark_->setToolTip(QStringLiteral("Unsaved changes: Save writes them to the file"));
    modifiedMark_->setForegroundRole(QPalette::PlaceholderText);
    modifiedMark_->hide();
    header->addWidget(modifiedMark_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout->addLayout(header);

    noticeRow_ = new QWidget;
    auto *noticeLayout = new QHBoxLayout(noticeRow_);
    noticeLayout->setContentsMargins(12, 0, 12, 0);
    notice_ = new QLabel;
    notice_->setTextFormat(Qt::PlainText);
    wrapWithinPane(notice_);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeLayout->addWidget(notice_, 1);
    noticeButton_ = toolButton(QStringLiteral("pencil"), QStringLiteral("Open in External Editor"),
                               QStringLiteral("Open code in external editor"));
    connect(noticeButton_, &QToolButton::clicked, this, &CodeView::editExternally);
    noticeLayout->addWidget(noticeButton_, 0, Qt::AlignVCenter);
    noticeRow_->hide();
    layout->addWidget(noticeRow_);

    form_ = new QFormLayout;
    form_->setContentsMargins(12, 0, 12, 0);
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("*.json"));
    name_->setToolTip(QStringLiteral("Folder Name / File Name"));
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
        // What was said about the name before is about a name no longer there.
        setNotice({});
        if (document_)
            document_->typeName(text);
    });
    connect(name_, &QLineEdit::returnPressed, this, &CodeView::commitName);
    // Leaving the field keeps what was typed, as Return does.
    connect(name_, &QLineEdit::editingFinished, this, &CodeView::commitPendingName);
    form_->addRow(QStringLiteral("Name:"), name_);
    type_ = new QLineEdit;
    type_->setToolTip(QStringLiteral("Type of Project Element"));
    type_->setEnabled(false);
    form_->addRow(QStringLiteral("Type:"), type_);
    comment_ = new QLineEdit;
    connect(comment_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (node_)
            node_->setComment(text);
    });
    // The comment is stored with the project document: tell the document once the user is done.
    connect(comment_, &QLineEdit::editingFinished, this, [this] {
        if (comment_->isModified() && project_)
            project_->announceChange();
        comment_->setModified(false);
    });
    form_->addRow(QStringLiteral("Comment:"), comment_);
    subNodes_ = new QLabel;
    form_->addRow(QStringLiteral("Sub nodes:"), subNodes_);
    layout->addLayout(form_);

    divider_ = divider();
    layout->addWidget(divider_);
    layout->addWidget(makeToolbar());

    text_ = new QStackedWidget;
    editor_ = new CodeEditor;
    editor_->setLanguage(language_);
    editor_->setTheme(theme_);
    editor_->setFontSize(fs_);
    connect(editor_, &QsciScintilla::textChanged, this, [this] {
        if (!syncing_ && document_)
            document_->setText(editor_->text());
    });
    connect(editor_, &CodeEditor::fontSizeChanged, this, [this](double size) { fs_ = size; });
    text_->addWidget(editor_);
    preview_ = new MarkdownView(context_.desktop());
    text_->addWidget(preview_);
    layout->addWidget(text_, 1);

    contentArea_ = new QWidget;
    contentLayout_ = new QVBoxLayout(contentArea_);
    contentLayout_->setContentsMargins(12, 12, 12, 12);
    contentLayout_->addStretch(1);
    layout->addWidget(contentArea_, 1);

    if (project_)
        connect(project_.get(), &Project::changed, this, &CodeView::updateForm);
    showDocument();
    if (!source.isEmpty())
        setSource(source);
    watchNode();
    makeNodeContent();
    updateForm();
    updatePane();
}

CodeView::~CodeView() {
    // The window may be going too: only the project's pointer is let go here.
    detachHandle();
}

QWidget *CodeView::makeToolbar() {
    toolbar_ = new QWidget;
    auto *row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(8, 0, 8, 0);

    docGroup_ = new QWidget;
    auto *docs = new QHBoxLayout(docGroup_);
    docs->setContentsMargins(12, 0, 40, 0);
    editSwitch_ = new QCheckBox;
    editSwitch_->setToolTip(QStringLiteral("toggle Edit/View mode"));
    connect(editSwitch_, &QCheckBox::toggled, this, &CodeView::setEditMode);
    auto *editLabel = new QLabel(QStringLiteral("Edit Mode:"));
    editLabel->setBuddy(editSwitch_);
    docs->addWidget(editLabel);
    docs->addWidget(editSwitch_);
    row->addWidget(docGroup_);

    actionGroup_ = new QWidget;
    auto *actions = new QHBoxLayout(actionGroup_);
    actions->setContentsMargins(0, 0, 0, 0);
    add_ = toolButton(QStringLiteral("plus"), QStringLiteral("Add..."),
                      QStringLiteral("Open Code Samples"));
    connect(add_, &QToolButton::clicked, this, &CodeView::openSamples);
    format_ = toolButton(QStringLiteral("gearshape.arrow.triangle.2.circlepath"),
                         QStringLiteral("Format"), QStringLiteral("Reformat Code"));
    connect(format_, &QToolButton::clicked, this, &CodeView::format);
    docu_ = toolButton(QStringLiteral("doc.plaintext"), QStringLiteral("Docu..."),
                       QStringLiteral("Create and Open Documentation"));
    connect(docu_, &QToolButton::clicked, this, &CodeView::openDocumentation);
    item3D_ = toolButton(QStringLiteral("move.3d"), QStringLiteral("Item 3D..."),
                         QStringLiteral("Open Item Editor"));
    connect(item3D_, &QToolButton::clicked, this, &CodeView::openItemEditor);
    for (QToolButton *button : {add_, format_, docu_, item3D_})
        actions->addWidget(button);
    row->addWidget(actionGroup_);

    edit_ = toolButton(QStringLiteral("pencil"), QStringLiteral("Edit..."),
                       QStringLiteral("Open code in external editor"));
    connect(edit_, &QToolButton::clicked, this, &CodeView::editExternally);
    row->addWidget(edit_);
    monitor_ = new QCheckBox;
    monitor_->setToolTip(QStringLiteral("file is monitored"));
    connect(monitor_, &QCheckBox::toggled, this, &CodeView::monitorToggled);
    row->addWidget(monitor_);

    row->addSpacing(40);
    codePicker_ = new QComboBox;
    fillPicker(codePicker_, CodeEditor::languageNames());
    connect(codePicker_, &QComboBox::activated, this,
            [this](int index) { setLanguage(codePicker_->itemData(index).toString()); });
    codeGroup_ = labelled(QStringLiteral("Code"), codePicker_);
    row->addWidget(codeGroup_);
    themePicker_ = new QComboBox;
    fillPicker(themePicker_, CodeEditor::themeNames());
    connect(themePicker_, &QComboBox::activated, this,
            [this](int index) { setTheme(themePicker_->itemData(index).toString()); });
    themeGroup_ = labelled(QStringLiteral("Theme"), themePicker_);
    row->addWidget(themeGroup_);
    // Linux has no share sheet: sharing hands the text to the clipboard.
    share_ = toolButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"),
                        QStringLiteral("Share Code"));
    connect(share_, &QToolButton::clicked, this, &CodeView::share);
    row->addWidget(share_);

    save_ = toolButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save"),
                       QStringLiteral("Save Code"));
    connect(save_, &QToolButton::clicked, this, &CodeView::save);
    row->addWidget(save_);
    row->addStretch(1);
    // A narrow window scrolls the row instead of growing to fit it.
    toolbarArea_ = new QScrollArea;
    toolbarArea_->setWidget(toolbar_);
    toolbarArea_->setWidgetResizable(true);
    toolbarArea_->setFrameShape(QFrame::NoFrame);
    toolbarArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolbarArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    toolbarArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    toolbarArea_->setFixedHeight(toolbar_->sizeHint().height() +
                                 toolbarArea_->horizontalScrollBar()->sizeHint().height());
    return toolbarArea_;
}

CodeViewHandle *CodeView::handle() const {
    return handle_.data();
}

void CodeView::closePane() {
    if (closed_)
        return;
    commitPendingName();
    detachHandle();
}

void CodeView::detachHandle() {
    closed_ = true;
    ++imageTicket_;
    if (project_ && handle_ && project_->currentCodeView() == handle_)
        project_->setCurrentCodeView(nullptr);
    delete handle_.data();
}

void CodeView::watchNode() {
    disconnect(nameWatch_);
    if (node_)
        nameWatch_ = connect(node_.get(), &ProjectNode::nameChanged, this, &CodeView::updateForm);
}

QString CodeView::languageRule() const {
    const QString text = source();
    if (text.contains(QLatin1String("<body>")))
        return QStringLiteral("xml");
    if (node_ && node_->type().startsWith(QLatin1String("Document")))
        return QStringLiteral("markdown");
    if (node_ && (node_->isType(NodeType::shell) || CodeEditor::isShellScript(node_->name(), text)))
        return QStringLiteral("shell");
    return QStringLiteral("json");
}

QString CodeView::source() const {
    return document_ ? document_->text() : QString();
}

void CodeView::setSource(const QString &text) {
    if (!document_)
        return;
    document_->setText(text);
    showDocumentText();
}

void CodeView::showDocument() {
    disconnect(documentWatch_);
    disconnect(textWatch_);
    document_ = node_ && project_ ? &project_->codeDocuments().of(node_) : nullptr;
    if (document_) {
        documentWatch_ =
            connect(document_, &CodeDocument::changed, this, &CodeView::documentChanged);
        textWatch_ =
            connect(document_, &CodeDocument::textReplaced, this, &CodeView::showDocumentText);
        showDocumentText();
        // An undo must never bring back the text of the file shown before.
        editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    documentChanged();
}

void CodeView::showDocumentText() {
    const QString text = source();
    syncing_ = true;
    editor_->replaceText(text);
    syncing_ = false;
    if (showsPreview())
        preview_->setMarkdown(text, previewBase());
}

void CodeView::documentChanged() {
    const bool modified = document_ && document_->isModified();
    modifiedMark_->setVisible(modified);
    const bool readOnly = document_ && document_->isReadOnly();
    editor_->setReadOnly(readOnly);
    enableWritingActions();
    updateNotice();
}

void CodeView::enableWritingActions() {
    // Formatting and inserting a sample would write the file from a text that lost its bytes.
    const bool readOnly = document_ && document_->isReadOnly();
    for (QToolButton *button : {add_, format_})
        button->setEnabled(node_ && node_->isType(NodeType::action) && !readOnly);
}

void CodeView::setNotice(const QString &message) {
    message_ = message;
    updateNotice();
}

void CodeView::updateNotice() {
    const QString readOnly = document_ ? document_->readOnlyNotice() : QString();
    const QString saved = document_ ? document_->savedNotice() : QString();
    QStringList lines;
    for (const QString &line : {readOnly, saved, message_})
        if (!line.isEmpty())
            lines << line;
    const QString text = lines.join(u'\n');
    notice_->setText(text);
    noticeButton_->setVisible(!readOnly.isEmpty());
    noticeRow_->setVisible(!text.isEmpty());
}

void CodeView::commitPendingName() {
    if (document_ && document_->hasPendingName())
        commitName();
}

void CodeView::refresh() {
    if (closed_ || !node_)
        return;
    say(QStringLiteral("refresh editor for ") + node_->name());
    if (project_)
        project_->setCurrentCodeView(handle_);
    showDocumentText();
    setLanguage(languageRule());
}

void CodeView::nodeChanged(const NodePtr &node) {
    if (closed_ || !node)
        return;
    say(QStringLiteral("node changed: ") + node->name());
    commitPendingName();
    node_ = node;
    message_.clear();
    watchNode();
    showDocument();
    setLanguage(languageRule());
    isMonitored_ = project_ && vv::isMonitored(*project_, node_);
    {
        const QSignalBlocker block(monitor_);
        monitor_->setChecked(isMonitored_);
    }
    makeNodeContent();
    updateForm();
    updatePane();
}

void CodeView::commitName() {
    if (!document_)
        return;
    const CodeDocument::NameOutcome outcome = document_->commitName(undo_);
    if (outcome.refused)
        setNotice(QStringLiteral("The name was not taken: ") + outcome.reason);
    else if (outcome.writeFailed) {
        saveError_ = outcome.reason;
        reportSaveFailure();
    } else if (outcome.notConfirmed) {
        showSaveNotConfirmed(window(), node_ ? node_->name() : QString(), outcome.reason);
    } else
        setNotice({});
    updateForm();
}

void CodeView::setLanguage(const QString &language) {
    if (!CodeEditor::languageNames().contains(language))
        return;
    language_ = language;
    editor_->setLanguage(language);
    selectIn(codePicker_, language);
}

void CodeView::setEditMode(bool on) {
    if (on == editMode_)
        return;
    editMode_ = on;
    {
        const QSignalBlocker block(editSwitch_);
        editSwitch_->setChecked(on);
    }
    updatePane();
}

void CodeView::setMonitored(bool on) {
    monitor_->setChecked(on); // toggled() does the watching
}

void CodeView::monitorToggled(bool on) {
    isMonitored_ = on;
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
    if (!CodeEditor::themeNames().contains(theme)) {
        say(QStringLiteral("unknown editor theme: ") + theme);
        return;
    }
    theme_ = theme;
    editor_->setTheme(theme);
    selectIn(themePicker_, theme);
}

void CodeView::setFs(double size) {
    editor_->setFontSize(size);
    fs_ = editor_->fontSize();
}

bool CodeView::showsEditor() const {
    return node_ && node_->json() && (!isDocumentation(*node_) || editMode_);
}

bool CodeView::showsPreview() const {
    return node_ && node_->json() && isDocumentation(*node_) && !editMode_;
}

QUrl CodeView::previewBase() const {
    if (!project_ || project_->localPath().isEmpty())
        return {};
    const QUrl base(QStringLiteral("file:") + project_->localPath() + QStringLiteral("docs/"));
    return base.isValid() ? base : QUrl();
}

void CodeView::appearanceStep() {
    const char *key = isDarkPalette(palette()) ? settings::darkThemeName : settings::lightThemeName;
    const QString stored = settings::stringValue(key);
    // A theme this editor does not have (stored by another version) gives way to the default.
    setTheme(CodeEditor::themeNames().contains(stored) ? stored
                                                       : settings::defaultValue(key).toString());
    setFs(settings::doubleValue(settings::fontSize));
    refresh();
}

void CodeView::updateForm() {
    if (!node_)
        return;
    icon_->setPixmap(icon(node_->iconName()).pixmap(28, 28));
    title_->setText(node_->name());
    // Only what changed: rewriting the field the user types in would move the caret.
    if (name_->text() != node_->name())
        name_->setText(node_->name());
    name_->setEnabled(!node_->isFolder());
    if (type_->text() != node_->type())
        type_->setText(node_->type());
    if (comment_->text() != node_->comment())
        comment_->setText(node_->comment());
    const qsizetype count = node_->children() ? qsizetype(node_->children()->size()) : 0;
    subNodes_->setText(QLocale().toString(qlonglong(count)));
    form_->setRowVisible(subNodes_, count > 0);
}

void CodeView::updatePane() {
    const bool hasText = node_ && node_->json().has_value();
    const bool documentation = node_ && isDocumentation(*node_);
    const bool action = node_ && node_->type() == QLatin1String("Action");
    divider_->setVisible(hasText);
    toolbarArea_->setVisible(hasText);
    toolbar_->setVisible(hasText);
    text_->setVisible(hasText);
    contentArea_->setVisible(!hasText);

    docGroup_->setVisible(documentation);
    actionGroup_->setVisible(!documentation);
    for (QToolButton *button : {docu_, item3D_})
        button->setEnabled(action);
    enableWritingActions();
    edit_->setEnabled(hasText);
    codeGroup_->setVisible(documentation && editMode_);
    themeGroup_->setVisible(settings::boolValue(settings::showTheme));
    selectIn(codePicker_, language_);
    selectIn(themePicker_, theme_);

    if (showsPreview()) {
        preview_->setDark(isDarkPalette(palette()));
        preview_->setMarkdown(source(), previewBase());
        text_->setCurrentWidget(preview_);
    } else {
        text_->setCurrentWidget(editor_);
    }
    const bool editorNow = showsEditor();
    const bool cameOnScreen = editorNow && !editorOnScreen_;
    editorOnScreen_ = editorNow;
    if (cameOnScreen && opened_)
        appearanceStep();
}

void CodeView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (opened_ || event->spontaneous())
        return;
    opened_ = true;
    if (showsEditor())
        appearanceStep();
    else
        refresh();
}

void CodeView::makeNodeContent() {
    ++imageTicket_;
    image_ = QImage();
    imageLabel_ = nullptr;
    if (content_) {
        contentLayout_->removeWidget(content_);
        content_->deleteLater();
        content_ = nullptr;
    }
    if (!node_ || node_->json())
        return;
    const QString type = node_->type();
    if (type == QLatin1String("Action")) {
        auto *hint = new QLabel(QStringLiteral("Hint: set name."));
        QFont font = hint->font();
        font.setPointSize(20);
        font.setItalic(true);
        hint->setFont(font);
        hint->setStyleSheet(QStringLiteral("color: red;"));
        content_ = hint;
    } else if (type == QLatin1String("Image")) {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *busy = new QProgressBar;
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(200);
        layout->addWidget(busy);
        imageLabel_ = new QLabel;
        imageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        imageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        imageLabel_->setAutoFillBackground(true);
        QPalette white = imageLabel_->palette();
        white.setColor(QPalette::Window, Qt::white);
        imageLabel_->setPalette(white);
        imageLabel_->hide();
        layout->addWidget(imageLabel_);
        content_ = box;
        const QString path = project_ ? project_->filePath(node_) : QString();
        const std::uint64_t ticket = imageTicket_;
        QPointer<CodeView> self(this);
        background([self, path, ticket] {
            QImage image;
            if (!path.isEmpty()) {
                // The kind the file's name gives: probing every image plugin on a file that
                // is no picture costs more than the picture itself.
                QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
                reader.setAutoDetectImageFormat(false);
                reader.setAutoTransform(true);
                image = reader.read();
            }
            onMain([self, image, ticket] {
                if (self && self->imageTicket_ == ticket)
                    self->imageLoaded(image);
            });
        });
    } else if (type == QLatin1String("Model")) {
        const QUrl url = project_ ? project_->url(node_) : QUrl();
        if (url.isEmpty())
            content_ = new QLabel(QStringLiteral("This model has no file in the project."));
        else
            content_ = new ModelView(context_.models, url);
    } else if (node_->isFolder()) {
        auto *box = new QWidget;
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *reveal =
            new QPushButton(icon(QStringLiteral("folder")), QStringLiteral("Open in File Manager"));
        connect(reveal, &QPushButton::clicked, this, [this] {
            if (project_ && node_)
                showInFileManager(window(), context_.desktop(), pathToReveal(*project_, node_));
        });
        layout->addWidget(reveal);
        if (type == QLatin1String("Models")) {
            auto *clear = new QPushButton(icon(QStringLiteral("clear")),
                                          QStringLiteral("Clear Temp Directory"));
            connect(clear, &QPushButton::clicked, this, [] { paths::emptyTemporaryFolder(); });
            layout->addWidget(clear);
        }
        layout->addStretch(1);
        content_ = box;
    }
    // The model preview fills the pane; everything else sits at its top.
    const bool fills = type == QLatin1String("Model");
    contentLayout_->setStretch(contentLayout_->count() - 1, fills ? 0 : 1);
    if (content_)
        contentLayout_->insertWidget(0, content_, fills ? 1 : 0);
}

void CodeView::imageLoaded(const QImage &image) {
    // A picture that does not load leaves the progress indicator in place.
    if (image.isNull() || !imageLabel_)
        return;
    image_ = image;
    if (auto *busy = content_->findChild<QProgressBar *>())
        busy->hide();
    imageLabel_->show();
    scaleImage();
}

void CodeView::scaleImage() {
    if (!imageLabel_ || image_.isNull())
        return;
    const QSize room(std::max(1, contentArea_->width() - 24), 400);
    const QSize size = image_.size().scaled(room, Qt::KeepAspectRatio);
    QPixmap pixmap = QPixmap::fromImage(
        image_.scaled(size * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    imageLabel_->setPixmap(pixmap);
    // As wide as the picture at most, and never a reason for the pane to stay wide: the picture
    // is scaled again when the pane narrows.
    imageLabel_->setFixedHeight(size.height());
    imageLabel_->setMaximumWidth(size.width());
}

void CodeView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    scaleImage();
}

void CodeView::save() {
    if (!document_)
        return;
    const files::WriteOutcome outcome = document_->save(&saveError_);
    if (outcome == files::WriteOutcome::failed) {
        reportSaveFailure();
        return;
    }
    if (outcome == files::WriteOutcome::notConfirmed)
        showSaveNotConfirmed(window(), node_ ? node_->name() : QString(), saveError_);
    if (node_ && node_->holdsRecord())
        setNotice(QStringLiteral("Saved in the project document: the record is kept with the "
                                 "project and written when the project is saved."));
}

void CodeView::reportSaveFailure() {
    // The window's child, not the pane's: the pane may be on its way out.
    showSaveFailure(window(), node_ ? node_->name() : QString(), saveError_);
}

void CodeView::format() {
    if (!document_ || !document_->format())
        return; // not rewritten: the working text stays as the user left it
    refresh();
    // The formatted text starts at its first line: a view left scrolled along a long line of the
    // old text would show nothing of it.
    editor_->setCursorPosition(0, 0);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0L);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0L);
}

void CodeView::openDocumentation() {
    save();
    emit windowRequested(QStringLiteral("documentor"));
}

SamplesView *CodeView::sampleSheet() const {
    return sheet_;
}

void CodeView::openSamples() {
    if (!node_ || !project_)
        return;
    // The sheet inserts into the file as it is on disk: what was typed goes there first. When
    // that fails (said to the user), the edits would hide every insertion, so no sheet opens.
    save();
    if (document_ && document_->isModified())
        return;
    QPointer<CodeView> self(this);
    auto *sheet = new SamplesView(
        context_, project_, node_,
        [self] {
            if (self)
                self->refresh();
        },
        window());
    sheet_ = sheet;
    sheet->open();
}

void CodeView::openItemEditor() {
    save();
    emit windowRequested(QStringLiteral("editor"));
}

void CodeView::editExternally() {
    if (!node_ || !project_ || !node_->json())
        return;
    if (saveAndOpenInExternalEditor(window(), context_.desktop(), *project_, node_))
        setMonitored(true);
}

void CodeView::share() {
    context_.desktop().copyText(source());
}

} // namespace vv
