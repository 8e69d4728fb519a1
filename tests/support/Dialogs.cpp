/*
 * Answers dialogs from a timer. A DialogAnswer polls for the active modal widget and ignores the
 * one that was up when it was armed. It runs the answer once on a new dialog and closes that
 * dialog if the answer left it showing. chooseFile types a path into a QFileDialog's name field
 * and accepts it.
 */
#include "support/Dialogs.h"

#include "support/HangWatch.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace vv::test {

namespace {

std::string describe(const QWidget *dialog) {
    return std::string(dialog->metaObject()->className()) + " \"" +
           dialog->windowTitle().toStdString() + "\"";
}

} // namespace

DialogAnswer::DialogAnswer(std::function<void(QWidget *)> answer, std::source_location where)
    : answer_(std::move(answer)), where_(where), before_(QApplication::activeModalWidget()) {
    // Polled rather than awaited: a modal dialog's own event loop keeps this timer firing while
    // the dialog runs.
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
    poll_.start();
}

DialogAnswer::~DialogAnswer() {
    if (!answered_)
        ADD_FAILURE_AT(where_.file_name(), int(where_.line()))
            << "no dialog came up for this answer to answer";
}

void DialogAnswer::look() {
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || dialog == before_)
        return;
    // Stopped before the answer runs, so a dialog the answer opens is not answered again.
    poll_.stop();
    answered_ = true;
    // The answer may close and delete the dialog; the QPointer then turns null instead of leaving
    // a dangling widget for the visibility check.
    const QPointer<QWidget> asked(dialog);
    // Described before the answer runs, while the dialog surely still exists, for the failure
    // message below.
    const std::string what = describe(dialog);
    answer_(dialog);
    if (asked && asked->isVisible()) {
        ADD_FAILURE_AT(where_.file_name(), int(where_.line()))
            << "the answer left the " << what << " open; closing it so that the case can end";
        asked->close();
    }
}

void chooseFile(QWidget *dialog, const QString &path) {
    auto *chooser = qobject_cast<QFileDialog *>(dialog);
    // A widget that is not a QFileDialog, or has no field named fileNameEdit, fails the case and
    // is left untouched.
    auto *name =
        chooser ? chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
        ADD_FAILURE() << "expected a file dialog with a name field, got " << describe(dialog);
        return;
    }
    name->setText(path);
    // QFileDialog's own accept() (protected there): it checks what the name field holds.
    static_cast<QDialog *>(chooser)->accept();
}

} // namespace vv::test
