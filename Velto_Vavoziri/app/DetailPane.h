#pragma once
// The detail column of a project window: what it shows of the selected node. The window hands it
// a pane for the node (project settings, code view); without one it shows "nothing selected".
// Main thread only.

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace vv {

class DetailPane : public QWidget {
    Q_OBJECT
public:
    explicit DetailPane(QWidget *parent = nullptr);

    // Drops the pane shown and says "nothing selected".
    void showNothing();
    // Shows `content` (taken over) in place of the placeholder; the previous content goes.
    void showContent(QWidget *content);
    // The pane shown in place of the placeholder, or null.
    QWidget *content() const { return content_; }
    QString text() const;

private:
    void dropContent();

    QStackedWidget *stack_ = nullptr;
    QLabel *placeholder_ = nullptr;
    QPointer<QWidget> content_;
};

} // namespace vv
