#pragma once
// Answers to the dialogs a window asks with. File dialogs and questions run their own event loop,
// so the answer is armed before the action that opens them, and acts on the dialog once it is up
// (it looks for it every few milliseconds, for as long as the answer lives: no fixed time).
// While a dialog's loop runs, no wait of the test can check its deadline; the hang watch of the
// test main covers that loop (HangWatch.h). GUI tests only.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <source_location>

namespace vv::test {

// Acts on the next modal dialog that comes up while it lives, once: a dialog already up when it
// is armed (a box a window left open) is not the one it answers. The answer must close the
// dialog; one that leaves it open fails the case and the dialog is closed, so that the case ends
// instead of waiting in the dialog for ever. Going out of scope without a dialog to answer fails
// the case too: what the test expected to ask did not. The answer never outlives its case.
class DialogAnswer {
public:
    DialogAnswer(std::function<void(QWidget *)> answer, std::source_location where);
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer &) = delete;
    DialogAnswer &operator=(const DialogAnswer &) = delete;

    bool answered() const { return answered_; }

private:
    void look();

    std::function<void(QWidget *)> answer_;
    std::source_location where_;
    QPointer<QWidget> before_; // the modal dialog up when armed, if any
    QTimer poll_;
    bool answered_ = false;
};

// Keep the result for as long as the dialog may come: `const auto answer = answerNextDialog(...)`.
[[nodiscard]] inline DialogAnswer
answerNextDialog(std::function<void(QWidget *)> answer,
                 std::source_location where = std::source_location::current()) {
    return DialogAnswer(std::move(answer), where);
}

// Chooses the file at `path` in a file dialog (open or save) and accepts it, whatever has the
// focus: QFileDialog::selectFile leaves the name field alone while that field has the focus, which
// it has once the window system activated the dialog, and accept() then finds no file and leaves
// the dialog open. Fails the case when `dialog` is not a file dialog.
void chooseFile(QWidget *dialog, const QString &path);

} // namespace vv::test
