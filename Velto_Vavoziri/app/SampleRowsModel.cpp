/*
 * Adapts the sheet model's samples to a Qt list model. samples_ is a snapshot of the sheet's
 * samples, taken at construction and again on each categoryChanged reset, and every row indexes
 * into it. Row pictures come from the provider once per picture key and stay cached in drawn_
 * until pictureLoaded drops that key and tells the affected rows to repaint their decoration.
 */
#include "app/SampleRowsModel.h"

namespace vv {

SampleRowsModel::SampleRowsModel(SampleSheetModel &sheet, PictureProvider pictures, QObject *parent)
    : QAbstractListModel(parent), sheet_(sheet), pictures_(std::move(pictures)),
      samples_(sheet.samples()) {
    connect(&sheet_, &SampleSheetModel::categoryChanged, this, &SampleRowsModel::reset);
    connect(&sheet_, &SampleSheetModel::pictureLoaded, this, &SampleRowsModel::pictureLoaded);
}

QModelIndex SampleRowsModel::chosenRow() const {
    // Compares pointers, so the chosen sample is found only when it is the same library object as
    // the snapshot's entry.
    for (std::size_t row = 0; row < samples_.size(); ++row)
        if (samples_[row] == sheet_.sample())
            return index(int(row));
    return {};
}

void SampleRowsModel::choose(int row) {
    if (row >= 0 && std::size_t(row) < samples_.size())
        sheet_.chooseSample(samples_[std::size_t(row)]);
}

int SampleRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(samples_.size());
}

QVariant SampleRowsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Sample &sample = *samples_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return sample.name;
    case Qt::DecorationRole: {
        const QString key = pictureKey(sample);
        auto drawn = drawn_.find(key);
        // The cache fills on first request of a key; without a provider an empty icon is cached
        // for it.
        if (drawn == drawn_.end())
            drawn = drawn_.insert(key, pictures_ ? pictures_(sample) : QIcon());
        return *drawn;
    }
    default:
        return {};
    }
}

void SampleRowsModel::reset() {
    beginResetModel();
    samples_ = sheet_.samples();
    endResetModel();
}

void SampleRowsModel::pictureLoaded(const QString &reference) {
    // The key removed must match pictureKey's "icon:" form, or the old picture would stay cached
    // and the repaint below would show it again.
    drawn_.remove(QStringLiteral("icon:") + reference);
    for (std::size_t row = 0; row < samples_.size(); ++row)
        if (samples_[row]->icon == reference)
            emit dataChanged(index(int(row)), index(int(row)), {Qt::DecorationRole});
}

QString SampleRowsModel::pictureKey(const Sample &sample) {
    return sample.icon ? QStringLiteral("icon:") + *sample.icon : QStringLiteral("none");
}

} // namespace vv
