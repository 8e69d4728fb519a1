/*
 * Builds the code view's toolbar from the kActions table plus a fixed Edit Mode group, monitor box
 * and pickers. The constructor walks the table once and gives each row a button whose click emits
 * triggered with the row's id. Pinned rows go outside the scrolling row, at its right. The monitor
 * box and pickers are inserted right after Edit. apply runs each row's shown and enabled tests on
 * the given state. fitWidth then chooses labelled or icon-only buttons, and it runs again on every
 * resize.
 */
#include "app/CodeToolbar.h"

#include "app/EditorPreferences.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>

namespace vv {

namespace {

using StateTest = bool (*)(const CodeToolbarState &);

// One toolbar action: its control's object name, icon symbol, label and tool tip, plus the two
// tests apply runs on the current state.
struct CodeActionRow {
    CodeAction id;
    const char *name; // the control's object name
    const char *symbol;
    const char *label;
    const char *help;
    StateTest shown;
    StateTest enabled;
    bool pinned; // apart from the row, always in sight with its label
};

bool always(const CodeToolbarState &) {
    return true;
}
bool notDocumentation(const CodeToolbarState &s) {
    return !s.documentation;
}
bool isAction(const CodeToolbarState &s) {
    return s.action;
}
// Formatting and inserting a sample would write the file from a text that lost its bytes.
bool writableAction(const CodeToolbarState &s) {
    // Enabled only for an action whose text is also writable.
    return s.action && !s.readOnly;
}
bool hasText(const CodeToolbarState &s) {
    return s.hasText;
}

// The space between groups of the row, and while it shows icons alone.
constexpr int kGap = 40;
// Replaces kGap when the buttons show icons alone.
constexpr int kNarrowGap = 8;

// In the order they stand in the row; the monitor box and the pickers follow "edit".
constexpr CodeActionRow kActions[] = {
    {CodeAction::add, "add", "plus", "Add...", "Open Code Samples", notDocumentation,
     writableAction, false},
    {CodeAction::format, "format", "gearshape.arrow.triangle.2.circlepath", "Format",
     "Reformat Code", notDocumentation, writableAction, false},
    {CodeAction::docu, "docu", "doc.plaintext", "Docu...", "Create and Open Documentation",
     notDocumentation, isAction, false},
    {CodeAction::item3D, "item3D", "move.3d", "Item 3D...", "Open Item Editor", notDocumentation,
     isAction, false},
    {CodeAction::edit, "edit", "pencil", "Edit...", "Open code in external editor", always, hasText,
     false},
    // Linux has no share sheet: sharing hands the text to the clipboard.
    {CodeAction::share, "share", "square.and.arrow.up", "Share", "Share Code", always, always,
     false},
    {CodeAction::save, "save", "square.and.arrow.down", "Save", "Save Code", always, always, true},
};

// A linear search. Every CodeAction enumerator has a row, so the fallback to the first row is
// reached only for a value outside the enum.
const CodeActionRow &rowOf(CodeAction id) {
    for (const CodeActionRow &row : kActions)
        if (row.id == id)
            return row;
    return kActions[0];
}

QWidget *labelled(const QString &label, QWidget *control) {
    auto *group = new QWidget;
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addWidget(control);
    return group;
}

// A pane too narrow even for the icons scrolls the row instead of growing to fit it.
QScrollArea *scrolling(QWidget *row) {
    auto *area = new QScrollArea;
    area->setWidget(row);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The fixed height is the row plus a horizontal scroll bar, so the bar appears below the
    // buttons rather than over them. The Ignored width lets the layout make the area narrower than
    // the row.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    area->setFixedHeight(row->sizeHint().height() +
                         area->horizontalScrollBar()->sizeHint().height());
    return area;
}

void selectIn(QComboBox *picker, const QString &name) {
    const QSignalBlocker block(picker);
    // An unknown name gives index -1, which leaves the picker with no selection; signals are
    // blocked either way.
    picker->setCurrentIndex(picker->findData(name));
}

} // namespace

CodeToolbar::CodeToolbar(QWidget *parent) : QWidget(parent) {
    row_ = new QWidget;
    auto *row = new QHBoxLayout(row_);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(makeEditModeGroup());
    // Pinned buttons are collected here and added after the scroll area so they stay outside it.
    std::vector<QToolButton *> pinned;
    for (const CodeActionRow &action : kActions) {
        QToolButton *button =
            named(toolButton(QString::fromLatin1(action.symbol), QString::fromLatin1(action.label),
                             QString::fromLatin1(action.help)),
                  action.name);
        connect(button, &QToolButton::clicked, this,
                [this, id = action.id] { emit triggered(id); });
        buttons_.push_back({action.id, button});
        if (action.pinned) {
            pinned.push_back(button);
            // Pinned buttons still go into buttons_, so apply hides and enables them like the
            // rest.
            continue;
        }
        row->addWidget(button);
        // Puts the monitor box and pickers straight after Edit, as the table's comment describes.
        if (action.id == CodeAction::edit)
            addPickers(row);
    }
    row->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 0);
    area_ = scrolling(row_);
    layout->addWidget(area_, 1);
    for (QToolButton *button : pinned)
        layout->addWidget(button, 0, Qt::AlignTop);
}

QWidget *CodeToolbar::makeEditModeGroup() {
    editModeGroup_ = new QWidget;
    auto *layout = new QHBoxLayout(editModeGroup_);
    // The right margin starts at kGap; setLabelled narrows it together with the buttons.
    layout->setContentsMargins(12, 0, kGap, 0);
    editSwitch_ = named(new QCheckBox, "editMode");
    editSwitch_->setToolTip(QStringLiteral("toggle Edit/View mode"));
    // User toggles are forwarded; showEditMode sets the switch with its signals blocked, so the
    // pane's own updates are not echoed back.
    connect(editSwitch_, &QCheckBox::toggled, this, &CodeToolbar::editModeToggled);
    auto *label = new QLabel(QStringLiteral("Edit Mode:"));
    label->setBuddy(editSwitch_);
    layout->addWidget(label);
    layout->addWidget(editSwitch_);
    return editModeGroup_;
}

QComboBox *CodeToolbar::makePicker(const char *name, const QStringList &names) {
    auto *picker = named(new QComboBox, name);
    for (const QString &entry : names)
        picker->addItem(editorPreferences::displayThemeName(entry), entry);
    return picker;
}

void CodeToolbar::addPickers(QHBoxLayout *row) {
    monitor_ = named(new QCheckBox, "monitor");
    monitor_->setToolTip(QStringLiteral("file is monitored"));
    connect(monitor_, &QCheckBox::toggled, this, &CodeToolbar::monitorToggled);
    row->addWidget(monitor_);
    // Kept as a member so setLabelled can resize this gap later.
    gap_ = new QSpacerItem(kGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(gap_);

    codePicker_ = makePicker("codePicker", CodeEditor::languageNames());
    // activated fires only on a user's choice, so showLanguage selecting an item never emits
    // languageChosen.
    connect(codePicker_, &QComboBox::activated, this,
            [this](int index) { emit languageChosen(codePicker_->itemData(index).toString()); });
    codeGroup_ = labelled(QStringLiteral("Code"), codePicker_);
    row->addWidget(codeGroup_);
    themePicker_ = makePicker("themePicker", CodeEditor::themeNames());
    connect(themePicker_, &QComboBox::activated, this,
            [this](int index) { emit themeChosen(themePicker_->itemData(index).toString()); });
    themeGroup_ = labelled(QStringLiteral("Theme"), themePicker_);
    row->addWidget(themeGroup_);
}

void CodeToolbar::apply(const CodeToolbarState &state) {
    for (const Button &b : buttons_) {
        const CodeActionRow &row = rowOf(b.id);
        b.button->setVisible(row.shown(state));
        b.button->setEnabled(row.enabled(state));
    }
    editModeGroup_->setVisible(state.documentation);
    // The code picker shows only for documentation in edit mode.
    codeGroup_->setVisible(state.documentation && state.editMode);
    themeGroup_->setVisible(state.showTheme);
    // Refitted after visibility changes, since hidden buttons change the row's width.
    fitWidth();
}

void CodeToolbar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

void CodeToolbar::fitWidth() {
    // Measured with the labels each time: the room is the area's, which the labels do not change.
    setLabelled(true);
    // Labels are always tried first, so a widened pane gets them back. If the labelled row needs
    // 900 pixels and the area has 700, the buttons drop to icons.
    if (row_->sizeHint().width() > area_->width())
        setLabelled(false);
}

void CodeToolbar::setLabelled(bool on) {
    for (const Button &b : buttons_)
        if (!rowOf(b.id).pinned)
            b.button->setToolButtonStyle(on ? Qt::ToolButtonTextBesideIcon
                                            : Qt::ToolButtonIconOnly);
    // The gaps between the groups narrow with the buttons.
    const int gap = on ? kGap : kNarrowGap;
    editModeGroup_->layout()->setContentsMargins(12, 0, gap, 0);
    gap_->changeSize(gap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Invalidated so the next sizeHint reflects the new button styles and gap.
    row_->layout()->invalidate();
}

void CodeToolbar::showEditMode(bool on) {
    const QSignalBlocker block(editSwitch_);
    // Sets the switch without emitting editModeToggled.
    editSwitch_->setChecked(on);
}

void CodeToolbar::showMonitored(bool on) {
    const QSignalBlocker block(monitor_);
    monitor_->setChecked(on);
}

void CodeToolbar::showLanguage(const QString &language) {
    selectIn(codePicker_, language);
}

void CodeToolbar::showTheme(const QString &theme) {
    selectIn(themePicker_, theme);
}

} // namespace vv
