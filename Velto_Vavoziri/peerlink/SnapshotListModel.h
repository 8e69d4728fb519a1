#pragma once
// The snapshot list as an item model for list views: one row per snapshot, oldest first. A new
// snapshot inserts its row (and a deleted one removes its own), so a view's cost per snapshot does
// not grow with the list, and its selection stays where it was. A row shows the snapshot's kind
// (DisplayRole), with its symbol name and its time label in roles of their own.
//
// Threads: main thread only.

#include "peerlink/SnapshotList.h"

#include <QAbstractListModel>

namespace vv {

class SnapshotListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IconNameRole = Qt::UserRole + 1, // AppSnapshot::iconName
        TimeLabelRole,                   // AppSnapshot::timeLabel
    };

    // Over `snapshots`, which outlives the model.
    explicit SnapshotListModel(SnapshotList &snapshots, QObject *parent = nullptr);

    // The snapshot of a row; null for a row that is not there.
    std::shared_ptr<AppSnapshot> snapshot(int row) const;
    // The row of a snapshot; -1 when it is not in the list.
    int rowOf(const std::shared_ptr<AppSnapshot> &snapshot) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void aboutToChange(const SnapshotList::Change &change);
    void changed(const SnapshotList::Change &change);

    SnapshotList &snapshots_;
};

} // namespace vv
