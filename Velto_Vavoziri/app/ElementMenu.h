#pragma once
// The element menu of a project window: the entries of the sidebar's "Add" menu, the prompt that
// names a new run process, and the files dropped on rows of the project tree. Every change goes
// through the window's project with the window's undo stack, and the window selects what an
// operation returns. A file the menu copies is asked for by the application context's file
// chooser, or by a file dialog.
//
// Threads: main thread only.

#include "workspace/Project.h"
#include "workspace/ProjectScaffolds.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMimeData;

namespace vv {

class ContentView;

class ElementMenu : public QObject {
    Q_OBJECT
public:
    // Fills the view's "Add" menu and takes the drops on its tree. Owned by the view.
    ElementMenu(ContentView *view, QUndoStack *undo);

    // The run-process prompt and the name it shows (kept after it closes).
    bool showingDialog() const { return showingDialog_; }
    const QString &dialogField() const { return dialogField_; }
    void setDialogField(const QString &name) { dialogField_ = name; }
    QDialog *runProcessDialog() const { return dialog_; }
    void toggleRunProcessDialog();
    // Create (or Return in the prompt): a name the run-name rule refuses is said in the prompt,
    // which stays open; otherwise the prompt closes and the run process is made.
    void createRunProcess();

    using Adder = NodePtr (*)(Project &, QUndoStack *);
    void addElement(Adder add);
    using FileAdder = NodePtr (*)(Project &, const QUrl &, const NodePtr &, QUndoStack *,
                                  const FileChooser &);
    void addFileElement(FileAdder add);

    // The files of a drop on the row of `row`; true when one of them is a local file.
    bool handleDrop(const QMimeData &data, const NodePtr &row);
    void addDroppedFile(const QUrl &url, const NodePtr &row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeDialog();
    void setShowingDialog(bool on);
    NodePtr rowAt(const QPoint &viewportPos) const;

    QPointer<ContentView> view_;
    QPointer<QUndoStack> undo_;
    bool showingDialog_ = false;
    QString dialogField_;
    QDialog *dialog_ = nullptr;
    QLineEdit *nameField_ = nullptr;
    // Why the name typed was refused; hidden while there is nothing to say.
    QLabel *refusal_ = nullptr;
};

} // namespace vv
