#pragma once
// Pictures read for items, shared by where they come from and what they hold: items that show the
// same file or address with the same bytes get one image, so the renderer uploads one texture and
// draws them together, where each item reading its own copy made a texture and a draw call of its
// own. A file that changed between reads holds other bytes and is decoded anew.
//
// One share lives in each item environment (ItemContext.h) and goes with the loaders that read
// pictures. It keeps a picture while something else holds it too (the material of an item shown):
// one that nobody holds any more goes when the next picture is stored, so an environment that
// lives long (the item editor's) holds no more than what is shown. At most kMaxBytes of pixels
// are kept; pictures past that are decoded for their item alone.
//
// Threads: any; loaders read pictures on the pool.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <map>
#include <mutex>

namespace vv {

class PictureShare {
public:
    static constexpr qsizetype kMaxBytes = qsizetype(128) << 20;

    // The picture `bytes` read from `source` hold: the one decoded before from the same source and
    // bytes when there is one. A null image when the bytes are no picture.
    QImage picture(const QString &source, const QByteArray &bytes);

    qsizetype keptBytes() const;

private:
    // Drops the pictures only the share holds. With the lock held.
    void dropUnheld();

    mutable std::mutex mutex_;
    std::map<QByteArray, QImage> pictures_; // by source and a digest of the bytes
    qsizetype keptBytes_ = 0;
};

} // namespace vv
