#pragma once
// Small pieces the panes share, so a tool button, a heading or a dividing line looks the same in
// every window. Main thread only.

#include <QString>
#include <Qt>

class QPalette;

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QToolBar;
class QToolButton;
class QWidget;

namespace vv {

// A flat button with the icon of `symbol`; a label stands beside the icon, none leaves the icon.
QToolButton *toolButton(const QString &symbol, const QString &label, const QString &help);

// A window's toolbar: icons of 18 pixels, with their labels beside them unless `style` says
// otherwise.
QToolBar *windowToolBar(Qt::ToolButtonStyle style = Qt::ToolButtonTextBesideIcon);
// Free width that pushes what is added after it towards the toolbar's far end.
void addToolBarSpacer(QToolBar *toolbar);
// The window's "Help" action (tool tip "Show Help"), its label beside its icon whatever the
// toolbar's style.
QAction *addHelpAction(QToolBar *toolbar);

// Whether `palette` is a dark appearance (its window colour is dark): the views pick their
// themes and backgrounds by this one rule.
bool isDarkPalette(const QPalette &palette);

// A sunken horizontal line between two blocks.
QFrame *divider();

// A label in bold, its font `scale` times the size it would have.
QLabel *boldLabel(const QString &text, qreal scale = 1);
// Sets the label's font in bold, `scale` times the size it would have; answers the label.
QLabel *makeBold(QLabel *label, qreal scale = 1);

// Wraps the label's text at word boundaries and lets the label be as narrow as its pane: a word
// longer than the pane (a long name or path) is cut at the pane's edge instead of widening the
// window. Selecting the text still copies it whole.
void wrapWithinPane(QLabel *label);

// Says in `window` that the file `name` could not be saved and why (a box that does not block;
// object name "saveFailure"), and that the edits are kept.
void showSaveFailure(QWidget *window, const QString &name, const QString &reason);
// The same box with a headline of the caller's ("3 files could not be saved.").
void showSaveFailureBox(QWidget *window, const QString &headline, const QString &reason);
// Says in `window` that the file `name` was written but the disk did not confirm that it would
// survive a crash, and why (a box that does not block; object name "saveNotConfirmed"). Not a
// failure: the file holds what was saved.
void showSaveNotConfirmed(QWidget *window, const QString &name, const QString &reason);
// The same box with a headline of the caller's ("3 files: written, durability not confirmed.").
void showSaveNotConfirmedBox(QWidget *window, const QString &headline, const QString &reason);

// A check box bound to the boolean setting `key`: a click stores the value, and the box then shows
// what was stored. It starts unchecked; showStoredSetting() brings the stored value in.
QCheckBox *settingToggle(const QString &title, const QString &key);
// Shows the stored value of `key` in a toggle without storing it again.
void showStoredSetting(QCheckBox *toggle, const QString &key);

} // namespace vv
