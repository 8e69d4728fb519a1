/*
 * Presents a SnapshotList as a flat item model: a row number indexes straight into the list's
 * vector, and each row's data is read from its snapshot when asked. The list's aboutToChange and
 * changed signals are relayed as the begin and end halves of Qt's insert, remove or reset
 * notifications, so the list must send them as a pair around each change of its vector.
 */
#include "peerlink/SnapshotListModel.h"

#include <algorithm>

namespace vv {

SnapshotListModel::SnapshotListModel(SnapshotList &snapshots, QObject *parent)
    : QAbstractListModel(parent), snapshots_(snapshots) {
    // Both signals carry the same Change, so a begin opened by aboutToChange is closed by the
    // matching end in changed.
    connect(&snapshots_, &SnapshotList::aboutToChange, this, &SnapshotListModel::aboutToChange);
    connect(&snapshots_, &SnapshotList::changed, this, &SnapshotListModel::changed);
}

std::shared_ptr<AppSnapshot> SnapshotListModel::snapshot(int row) const {
    const auto &list = snapshots_.list();
    // Rows below zero or past the end give null instead of indexing the vector.
    return row >= 0 && row < int(list.size()) ? list[std::size_t(row)] : nullptr;
}

int SnapshotListModel::rowOf(const std::shared_ptr<AppSnapshot> &snapshot) const {
    const auto &list = snapshots_.list();
    const auto it = std::find(list.begin(), list.end(), snapshot);
    // A null snapshot gives -1 even when the list holds a null entry.
    return snapshot && it != list.end() ? int(it - list.begin()) : -1;
}

int SnapshotListModel::rowCount(const QModelIndex &parent) const {
    // Only the invisible root has children, so the model stays flat.
    return parent.isValid() ? 0 : int(snapshots_.list().size());
}

QVariant SnapshotListModel::data(const QModelIndex &index, int role) const {
    const auto shot = index.isValid() ? snapshot(index.row()) : nullptr;
    if (!shot)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(shot->type);
    case IconNameRole:
        return QString::fromStdString(shot->iconName());
    case TimeLabelRole:
        return QString::fromStdString(shot->timeLabel());
    default:
        return {};
    }
}

void SnapshotListModel::aboutToChange(const SnapshotList::Change &change) {
    switch (change.kind) {
    case SnapshotList::Change::Insert:
        // The Change's row is both first and last, so each insert or remove covers one row.
        beginInsertRows({}, change.row, change.row);
        break;
    case SnapshotList::Change::Remove:
        beginRemoveRows({}, change.row, change.row);
        break;
    case SnapshotList::Change::Reset:
        beginResetModel();
        break;
    }
}

void SnapshotListModel::changed(const SnapshotList::Change &change) {
    switch (change.kind) {
    case SnapshotList::Change::Insert:
        endInsertRows();
        break;
    case SnapshotList::Change::Remove:
        endRemoveRows();
        break;
    case SnapshotList::Change::Reset:
        endResetModel();
        break;
    }
}

} // namespace vv
