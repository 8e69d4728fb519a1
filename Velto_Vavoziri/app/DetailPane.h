#pragma once
// The detail column of a project window: what it shows of the selected node. The window hands it
// a pane of its own for the node (project settings), or it shows a placeholder. Main thread only.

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

    // Shows the placeholder for the node ("nothing selected" without one).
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
    QLabel *note_ = nullptr;
};

} // namespace vv
