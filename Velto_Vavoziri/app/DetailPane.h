#pragma once
// The detail column of a project window: what it shows of the selected node. Main thread only.

#include "workspace/ProjectNode.h"

#include <QWidget>

class QLabel;

namespace vv {

class DetailPane : public QWidget {
    Q_OBJECT
public:
    explicit DetailPane(QWidget *parent = nullptr);

    void showNode(const NodePtr &node);
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void drawIcon();

    QString symbol_;
    QLabel *icon_ = nullptr;
    QLabel *label_ = nullptr;
    QLabel *note_ = nullptr;
};

} // namespace vv
