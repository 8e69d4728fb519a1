#pragma once
// What the inspector window shows until it can show the snapshots themselves: how many arrived,
// and the repeat button, which starts and stops the series of snapshots (the project window's
// button only starts it), over the link and the snapshot list of the application context. Main
// thread only.

#include <QWidget>

class QAction;
class QLabel;

namespace vv {

class SnapshotList;
class VeltoVR;

class SnapshotStatusPane : public QWidget {
    Q_OBJECT
public:
    SnapshotStatusPane(VeltoVR &link, SnapshotList &snapshots, QWidget *parent = nullptr);

    QAction *repeatAction() const { return repeat_; }
    QString heading() const;

    // Stops the series when it runs; otherwise starts it and asks for a flash snapshot at once.
    void toggleRepetitiveSnapshots();

private:
    void showRepeat(bool on);
    void showCount();

    VeltoVR &link_;
    SnapshotList &snapshots_;
    QAction *repeat_ = nullptr;
    QLabel *heading_ = nullptr;
};

} // namespace vv
