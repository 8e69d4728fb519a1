#pragma once
// The top of the code view: the node's icon and name, "Edited" while its document has unsaved
// edits, a line that says what the user must know about the text, and the Name/Type/Comment form.
//
// The line below the header is the document's own while it has one to say (read-only text, with a
// button that hands the file to the external editor); otherwise the pane's message (a refused
// name, where a save went) until the node changes. What the user types in the Name field goes to
// the document as a pending name; the pane commits it. A comment is the node's and is stored with
// the project document.
//
// Controls by object name: "title", "modifiedMark", "notice", "noticeButton", "name", "type",
// "comment", "subNodes".
//
// Threads: main thread only.

#include "workspace/CodeDocument.h"
#include "workspace/Project.h"
#include "workspace/ProjectNode.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vv {

class CodeHeader : public QWidget {
    Q_OBJECT

public:
    explicit CodeHeader(ProjectPtr project, QWidget *parent = nullptr);

    // The node shown and its document (null for none); the pane's message goes.
    void setNode(const NodePtr &node, CodeDocument *document);
    // The pane's own line, shown while the document has nothing to say; empty for none.
    void setMessage(const QString &message);
    // The form again from the node (its name may have been refused or changed elsewhere).
    void updateForm();

signals:
    // Return in the Name field.
    void nameCommitted();
    // The Name field lost focus (a name typed is kept, as with Return).
    void nameLeft();
    // The notice's button: open the file in the external editor.
    void externalEditRequested();

private:
    void makeForm();
    void documentChanged();
    void updateNotice();

    ProjectPtr project_;
    NodePtr node_;
    QPointer<CodeDocument> document_;
    QString message_;
    QMetaObject::Connection nameWatch_;
    QMetaObject::Connection documentWatch_;

    QLabel *icon_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *modifiedMark_ = nullptr;
    QWidget *noticeRow_ = nullptr;
    QLabel *notice_ = nullptr;
    QToolButton *noticeButton_ = nullptr;
    QFormLayout *form_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLineEdit *type_ = nullptr;
    QLineEdit *comment_ = nullptr;
    QLabel *subNodes_ = nullptr;
};

} // namespace vv
