#pragma once
// The sample list of the code-sample sheet as an item model: one row per sample of the chosen
// category, in library order, addressed by its row. A row shows the sample's name and its
// picture, which the sheet draws (the model keeps each drawn picture until a new one for it
// arrives). The rows follow the sheet's model: another category resets them, and a picture that
// arrives redraws the rows that show it.
//
// Threads: main thread only.

#include "library/SampleSheetModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <functional>
#include <vector>

namespace vv {

class SampleRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using PictureProvider = std::function<QIcon(const Sample &sample)>;

    // `sheet` outlives the model.
    SampleRowsModel(SampleSheetModel &sheet, PictureProvider pictures, QObject *parent = nullptr);

    // The row of the chosen sample; invalid when no row shows it.
    QModelIndex chosenRow() const;
    // Chooses the sample a row shows; nothing for a row that is not there.
    void choose(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void reset();
    void pictureLoaded(const QString &reference);
    // The key of a sample's row picture: by its icon reference ("none" without one).
    static QString pictureKey(const Sample &sample);

    SampleSheetModel &sheet_;
    PictureProvider pictures_;
    // The library's samples of the chosen category, refreshed on every reset.
    std::vector<const Sample *> samples_;
    mutable QHash<QString, QIcon> drawn_;
};

} // namespace vv
