#pragma once
// What a project window shows while its project has no nodes: the application's name and the
// two ways to get a project. Main thread only.

#include <QWidget>

class QPushButton;

namespace vv {

class WelcomePane : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePane(QWidget *parent = nullptr);

    QPushButton *createButton() const { return create_; }
    QPushButton *openButton() const { return open_; }

signals:
    void createProjectRequested();
    void openProjectRequested();

private:
    QPushButton *create_ = nullptr;
    QPushButton *open_ = nullptr;
};

} // namespace vv
