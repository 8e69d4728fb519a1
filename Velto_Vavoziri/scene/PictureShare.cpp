#include "scene/PictureShare.h"

#include <QCryptographicHash>

namespace vv {

QImage PictureShare::picture(const QString &source, const QByteArray &bytes) {
    QByteArray key = source.toUtf8();
    key.append('\0');
    key.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    {
        std::lock_guard lock(mutex_);
        if (auto it = pictures_.find(key); it != pictures_.end())
            return it->second;
    }
    // Decoded outside the lock: other pictures need not wait for this one. Two loaders that
    // decode the same picture at once both keep the first one stored.
    QImage decoded = QImage::fromData(bytes);
    if (decoded.isNull())
        return decoded;
    std::lock_guard lock(mutex_);
    if (auto it = pictures_.find(key); it != pictures_.end())
        return it->second;
    dropUnheld();
    if (keptBytes_ + decoded.sizeInBytes() > kMaxBytes)
        return decoded;
    keptBytes_ += decoded.sizeInBytes();
    pictures_.emplace(std::move(key), decoded);
    return decoded;
}

void PictureShare::dropUnheld() {
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (it->second.isDetached()) {
            keptBytes_ -= it->second.sizeInBytes();
            it = pictures_.erase(it);
        } else {
            ++it;
        }
    }
}

qsizetype PictureShare::keptBytes() const {
    std::lock_guard lock(mutex_);
    return keptBytes_;
}

} // namespace vv
