/*
 * Maps a name and type to a ":/" resource path, then reads that resource as UTF-8 text or as an
 * image. On failure it falls back to the name itself, or to a same-named SVG icon.
 */
#include "scene/BundleResources.h"

#include "platform/log/Say.h"

#include <QFile>
#include <QFileInfo>

namespace vv {

QString bundlePath(const QString &name, const QString &type) {
    QString extension = type;
    // Only one leading period is dropped, so "json" and ".json" both give ":/name.json".
    if (extension.startsWith(u'.'))
        extension.remove(0, 1);
    QString path = QStringLiteral(":/") + name;
    if (!extension.isEmpty())
        path += u'.' + extension;
    return path;
}

QString bundleText(const QString &name, const QString &type) {
    const QString path = bundlePath(name, type);
    QFileInfo info(path);
    // A missing path or a directory returns the name without logging. Only a failed open logs.
    if (!info.exists() || info.isDir())
        return name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say("content could not be loaded");
        return name;
    }
    return QString::fromUtf8(file.readAll());
}

QImage bundleImage(const QString &name, const QString &type) {
    const QString path = bundlePath(name, type);
    // The icon fallback is used both when no such file exists and when the file cannot be decoded
    // as an image.
    if (QFileInfo(path).isFile()) {
        QImage image(path);
        if (!image.isNull())
            return image;
    }
    // The counterpart of the image catalogue: our icon set, named like the system symbols.
    return QImage(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
}

} // namespace vv
