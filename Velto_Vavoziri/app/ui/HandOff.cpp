/*
 * Turns a desktop hand-off that no program took into a message: a box that does not block, in the
 * window it came from, or a printed line once that window is gone. Unhandled callbacks built by
 * noticeIn carry that choice into the browser, editor and file manager calls. An edited document
 * is saved before the editor is asked to open its file.
 */
#include "app/ui/HandOff.h"

#include "app/ui/Controls.h"
#include "platform/desktop/DesktopService.h"
#include "platform/log/Say.h"
#include "workspace/CodeDocuments.h"
#include "workspace/Project.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace vv {
namespace {

QString unhandledText(Handed what) {
    switch (what) {
    case Handed::webPage:
        return QStringLiteral("No program on this desktop opens web pages.");
    case Handed::file:
        return QStringLiteral("No program on this desktop opens this file.");
    case Handed::fileOrFolder:
        return QStringLiteral("No file manager on this desktop shows this file or folder.");
    }
    return {};
}

} // namespace

void showUnhandled(QWidget *window, desktop::DesktopService &desktop, Handed what,
                   const QString &address) {
    if (address.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velto Vavoziri"),
                                unhandledText(what), QMessageBox::Close, window);
    box->setObjectName(QStringLiteral("unhandled"));
    // The address may come from a document: shown as text, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(address);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton *copy = box->addButton(QStringLiteral("Copy"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    // The box is the connection's context, so the Copy handler goes when the box goes; the address
    // is captured by value.
    QObject::connect(copy, &QPushButton::clicked, box,
                     [&desktop, address] { desktop.copyText(address); });
    // The box is parented to the window and deletes itself once closed; open() shows it without
    // blocking the caller.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

Unhandled noticeIn(QWidget *window, desktop::DesktopService &desktop, Handed what) {
    // The window is held by QPointer, so an answer that arrives after the window is destroyed
    // finds it null and is printed instead.
    return [window = QPointer<QWidget>(window), &desktop, what](const QString &address) {
        if (window)
            showUnhandled(window, desktop, what, address);
        else
            say(unhandledText(what) + QStringLiteral(" ") + printable(address));
    };
}

void openWebPage(QWidget *window, desktop::DesktopService &desktop, const QString &address) {
    openInBrowser(desktop, address, noticeIn(window, desktop, Handed::webPage));
}

bool saveAndOpenInExternalEditor(QWidget *window, desktop::DesktopService &desktop,
                                 Project &project, const NodePtr &node, files::FileSystem &fs) {
    // Only a document that is open and modified is saved first; any other node goes straight to
    // the editor.
    if (CodeDocument *document = project.codeDocuments().find(node.get());
        document && document->isModified()) {
        QString error;
        const files::WriteOutcome outcome = document->save(&error, fs);
        if (outcome == files::WriteOutcome::failed) {
            showSaveFailure(window, node->name(), error);
            return false;
        }
        // The editor gets the file that is there; the window says what the disk did not confirm.
        if (outcome == files::WriteOutcome::notConfirmed)
            showSaveNotConfirmed(window, node->name(), error);
    }
    openInExternalEditor(desktop, project, node, noticeIn(window, desktop, Handed::file));
    return true;
}

void showInFileManager(QWidget *window, desktop::DesktopService &desktop, const QString &path) {
    if (path.isEmpty())
        return;
    // The notice is built now, while the window is known. The desktop may answer later, and only a
    // false answer shows it.
    desktop.revealFile(
        path, [notice = noticeIn(window, desktop, Handed::fileOrFolder), path](bool shown) {
            if (!shown)
                notice(path);
        });
}

} // namespace vv
