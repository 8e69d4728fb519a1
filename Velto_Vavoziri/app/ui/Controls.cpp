/*
 * Small builders for the widgets the windows share: tool buttons and toolbars, dividers, bold and
 * wrapping labels, the two save message boxes and a check box bound to a stored setting. Each
 * builder returns a new widget without a parent for the caller's layout or toolbar to take over.
 * The message boxes are opened window-modal without blocking and delete themselves when dismissed.
 */
#include "app/ui/Controls.h"

#include "app/ui/Icons.h"
#include "platform/files/FileWriter.h"
#include "platform/settings/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

namespace vv {

QToolButton *toolButton(const QString &symbol, const QString &label, const QString &help) {
    auto *button = new QToolButton;
    button->setIcon(icon(symbol));
    button->setText(label);
    button->setToolTip(help);
    // An empty label leaves the button icon-only.
    button->setToolButtonStyle(label.isEmpty() ? Qt::ToolButtonIconOnly
                                               : Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

QToolBar *windowToolBar(Qt::ToolButtonStyle style) {
    auto *toolbar = new QToolBar;
    toolbar->setIconSize(QSize(18, 18));
    toolbar->setToolButtonStyle(style);
    return toolbar;
}

void addToolBarSpacer(QToolBar *toolbar) {
    auto *space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);
}

QAction *addHelpAction(QToolBar *toolbar) {
    QAction *help =
        toolbar->addAction(icon(QStringLiteral("questionmark.circle")), QStringLiteral("Help"));
    help->setToolTip(QStringLiteral("Show Help"));
    // widgetForAction returns the button the toolbar made for the action, so only the help button
    // shows its text beside the icon whatever style the toolbar uses.
    qobject_cast<QToolButton *>(toolbar->widgetForAction(help))
        ->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return help;
}

void showSaveFailure(QWidget *window, const QString &name, const QString &reason) {
    showSaveFailureBox(window, QStringLiteral("The file “%1” could not be saved.").arg(name),
                       reason);
}

void showSaveFailureBox(QWidget *window, const QString &headline, const QString &reason) {
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velto Vavoziri"), headline,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("saveFailure"));
    // The reason comes first, then a blank line, then the note that the changes are kept.
    box->setInformativeText(reason +
                            QStringLiteral("\n\nYour changes are kept until they can be saved."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void showSaveNotConfirmed(QWidget *window, const QString &name, const QString &reason) {
    showSaveNotConfirmedBox(window,
                            QStringLiteral("The file “%1”: %2.")
                                .arg(name, QString::fromLatin1(files::notConfirmedText)),
                            reason);
}

void showSaveNotConfirmedBox(QWidget *window, const QString &headline, const QString &reason) {
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velto Vavoziri"),
                                headline, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("saveNotConfirmed"));
    box->setInformativeText(reason + QStringLiteral("\n\nThe file holds what was saved, but the "
                                                    "disk did not confirm that it would survive "
                                                    "a crash or a power cut."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool isDarkPalette(const QPalette &palette) {
    // Lightness runs from 0 to 255; a window background below the midpoint counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QFrame *divider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *boldLabel(const QString &text, qreal scale) {
    return makeBold(new QLabel(text), scale);
}

QLabel *makeBold(QLabel *label, qreal scale) {
    QFont font = label->font();
    font.setBold(true);
    // Only a real change of size is set: a size set on the font no longer follows the window's.
    if (scale != 1)
        font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

void wrapWithinPane(QLabel *label) {
    label->setWordWrap(true);
    // An explicit minimum stands in for the longest word's width in every layout.
    label->setMinimumWidth(1);
}

QCheckBox *settingToggle(const QString &title, const QString &key) {
    auto *toggle = new QCheckBox(title);
    // The toggle is the connection's context, so the connection ends when the toggle is deleted.
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [toggle, key](bool on) {
        settings::setValue(key, on);
        // Show what was stored, not what was clicked: a store that refused the value must not
        // leave a toggle claiming otherwise.
        showStoredSetting(toggle, key);
    });
    return toggle;
}

void showStoredSetting(QCheckBox *toggle, const QString &key) {
    // The blocker keeps setChecked from emitting toggled, which would store the value again and
    // call back into this function.
    const QSignalBlocker block(toggle);
    toggle->setChecked(settings::boolValue(key));
}

} // namespace vv
