#pragma once
// The code view's toolbar: the Edit Mode switch (documentation), the actions on the node's text,
// the monitor box, the highlighting and theme pickers, Share and Save. The actions are rows of a
// table (CodeToolbar.cpp): each names its control, its icon and label, and when it shows and is
// enabled, read from a CodeToolbarState; the pane does what a triggered action asks.
//
// The row fits the pane's width: its buttons show their labels while there is room and only their
// icons (the label's meaning in the tool tip) when there is not; Save stands apart at the far end,
// so it is in sight however narrow the pane. A pane narrower still scrolls the rest of the row.
//
// Controls by object name: "editMode", "add", "format", "docu", "item3D", "edit", "monitor",
// "codePicker", "themePicker", "share", "save".
//
// Threads: main thread only.

#include <QString>
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QSpacerItem;
class QToolButton;

namespace vv {

enum class CodeAction { add, format, docu, item3D, edit, share, save };

// What the actions' rows read to decide whether they show and are enabled.
struct CodeToolbarState {
    bool hasText = false;       // the node has a text (folders, pictures and models have none)
    bool action = false;        // the node is an action
    bool readOnly = false;      // its text is shown but never written back
    bool documentation = false; // documentation: the Edit Mode switch instead of the actions
    bool editMode = false;
    bool showTheme = false; // the preference that shows the theme picker
};

class CodeToolbar : public QWidget {
    Q_OBJECT

public:
    explicit CodeToolbar(QWidget *parent = nullptr);

    // Shows and enables every control as `state` says.
    void apply(const CodeToolbarState &state);
    // What the switches and pickers show, without their signals.
    void showEditMode(bool on);
    void showMonitored(bool on);
    void showLanguage(const QString &language);
    void showTheme(const QString &theme);

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    void triggered(CodeAction action);
    void editModeToggled(bool on);
    void monitorToggled(bool on);
    void languageChosen(const QString &language);
    void themeChosen(const QString &theme);

private:
    QWidget *makeEditModeGroup();
    QComboBox *makePicker(const char *name, const QStringList &names);
    void addPickers(QHBoxLayout *row);
    // Labels beside the icons when the row has room for them, else icons alone.
    void fitWidth();
    void setLabelled(bool on);

    struct Button {
        CodeAction id;
        QToolButton *button;
    };
    std::vector<Button> buttons_;
    QWidget *row_ = nullptr;
    QSpacerItem *gap_ = nullptr;
    QWidget *area_ = nullptr;
    QWidget *editModeGroup_ = nullptr;
    QCheckBox *editSwitch_ = nullptr;
    QCheckBox *monitor_ = nullptr;
    QComboBox *codePicker_ = nullptr;
    QWidget *codeGroup_ = nullptr;
    QComboBox *themePicker_ = nullptr;
    QWidget *themeGroup_ = nullptr;
};

} // namespace vv
