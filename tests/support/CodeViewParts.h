#pragma once
// The project window's code view as its tests reach it: the controls found by their object
// names, the state read from the controls and from the document the view shows.

#include "app/CodeView.h"
#include "app/SamplesView.h"
#include "app/ui/CodeEditor.h"
#include "app/ui/MarkdownView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vv::test {

class CodeViewParts {
public:
    // From the pane a window shows (null for none).
    CodeViewParts(CodeView *view = nullptr) : view_(view) {}
    CodeView *view() const { return view_; }
    explicit operator bool() const { return view_ != nullptr; }
    QWidget *window() const { return view_->window(); }

    QLabel *title() const { return part<QLabel>("title"); }
    QLabel *modifiedMark() const { return part<QLabel>("modifiedMark"); }
    QLabel *notice() const { return part<QLabel>("notice"); }
    QToolButton *noticeButton() const { return part<QToolButton>("noticeButton"); }
    QLineEdit *nameField() const { return part<QLineEdit>("name"); }
    QLineEdit *commentField() const { return part<QLineEdit>("comment"); }
    QLabel *subNodes() const { return part<QLabel>("subNodes"); }
    QWidget *toolbarRow() const { return part<QWidget>("toolbar"); }
    QCheckBox *editModeSwitch() const { return part<QCheckBox>("editMode"); }
    QToolButton *addButton() const { return part<QToolButton>("add"); }
    QToolButton *formatButton() const { return part<QToolButton>("format"); }
    QToolButton *docuButton() const { return part<QToolButton>("docu"); }
    QToolButton *item3DButton() const { return part<QToolButton>("item3D"); }
    QToolButton *editButton() const { return part<QToolButton>("edit"); }
    QCheckBox *monitorBox() const { return part<QCheckBox>("monitor"); }
    QComboBox *codePicker() const { return part<QComboBox>("codePicker"); }
    QComboBox *themePicker() const { return part<QComboBox>("themePicker"); }
    QToolButton *shareButton() const { return part<QToolButton>("share"); }
    QToolButton *saveButton() const { return part<QToolButton>("save"); }
    CodeEditor *editor() const { return part<CodeEditor>("editor"); }
    MarkdownView *preview() const { return part<MarkdownView>("preview"); }
    // What a node without text shows (hint, picture, model, folder buttons).
    QWidget *nodeContent() const { return part<QWidget>("nodeContent"); }
    // The code-sample sheet while it is open over the window.
    SamplesView *sampleSheet() const { return window()->findChild<SamplesView *>(); }

    // The working text, edits included.
    QString source() const { return view_->document()->text(); }
    // As the user types it.
    void setSource(const QString &text) const { editor()->setText(text); }
    QString language() const { return editor()->language(); }
    bool editMode() const { return editModeSwitch()->isChecked(); }
    void setEditMode(bool on) const { editModeSwitch()->setChecked(on); }
    double fs() const { return editor()->fontSize(); }
    bool showsPreview() const { return part<QStackedWidget>("text")->currentWidget() == preview(); }

private:
    template <typename Control> Control *part(const char *name) const {
        Control *found = view_->findChild<Control *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << "no control named " << name << " in the code view";
        return found;
    }

    CodeView *view_ = nullptr;
};

} // namespace vv::test
