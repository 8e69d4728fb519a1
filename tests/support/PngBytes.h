#pragma once
// A picture as the PNG file a device sends.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace vv::test {

inline QByteArray pngBytes(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace vv::test
