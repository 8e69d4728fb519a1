#pragma once
// The detail column of a project window: what it shows of the selected node. The window hands it
// a pane for the node (project settings, code view); without one it shows "nothing selected".
// Main thread only.

#include "workspace/ProjectNode.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace vv {

class DetailPane : public QWidget {
    Q_OBJECT
public:
    explicit DetailPane(QWidget *parent = nullptr);

    // Shows the placeholder: the node's icon and name, or "nothing selected" without a node.
    void showNode(const NodePtr &node);
    // Shows `content` (taken over) in place of the placeholder; the previous content goes.
    void showContent(QWidget *content);
    // The pane shown in place of the placeholder, or null.
    QWidget *content() const { return content_; }
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void dropContent();
    void drawIcon();

    QString symbol_;
    QStackedWidget *stack_ = nullptr;
    QWidget *placeholder_ = nullptr;
    QPointer<QWidget> content_;
    QLabel *icon_ = nullptr;
    QLabel *label_ = nullptr;
};

} // namespace vv
