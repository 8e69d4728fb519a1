#include "scene/ModelCache.h"

#include "platform/files/FileWriter.h"
#include "platform/json/Json.h"
#include "platform/paths/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vv {

namespace {

QString metaPath(const QString &entry) {
    return entry + QStringLiteral(".source.json");
}

QString safeFileName(const QUrl &source) {
    QString name = source.fileName();
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('_')))
            c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name.right(80);
}

} // namespace

QString ModelCache::folder() {
    return paths::temporaryFolder() + QStringLiteral("/models");
}

QString ModelCache::entryPath(const QUrl &source) {
    const QByteArray key = QCryptographicHash::hash(source.toString(QUrl::FullyEncoded).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(32);
    return folder() + QLatin1Char('/') + QString::fromLatin1(key) + QLatin1Char('-') +
           safeFileName(source);
}

bool ModelCache::contains(const QUrl &source) {
    const QString entry = entryPath(source);
    return QFileInfo(entry).isFile() && QFileInfo(metaPath(entry)).isFile();
}

std::optional<ModelCache::Validators> ModelCache::validators(const QUrl &source) {
    const QString entry = entryPath(source);
    if (!QFileInfo(entry).isFile())
        return std::nullopt;
    QFile file(metaPath(entry));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto meta = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!meta.is_object() ||
        meta.value("source", std::string()) != source.toString(QUrl::FullyEncoded).toStdString())
        return std::nullopt;
    return Validators{QByteArray::fromStdString(meta.value("etag", std::string())),
                      QByteArray::fromStdString(meta.value("lastModified", std::string()))};
}

bool ModelCache::store(const QUrl &source, const QByteArray &bytes, const Validators &v,
                       QString *error) {
    if (!QDir().mkpath(folder())) {
        if (error)
            *error = QStringLiteral("the folder could not be made: ") + folder();
        return false;
    }
    const QString entry = entryPath(source);
    const std::string meta =
        json::write(nlohmann::json{{"source", source.toString(QUrl::FullyEncoded).toStdString()},
                                   {"etag", v.etag.toStdString()},
                                   {"lastModified", v.lastModified.toStdString()}},
                    json::Style::Sorted);
    // Model and description as a pair: a failed store keeps the old entry whole. The model is
    // renamed first, so a crash in between leaves at worst a new model with the old description,
    // which the server's answer to the old validators then replaces.
    const files::PendingFile pair[] = {{entry, QByteArrayView(bytes), {}},
                                       {metaPath(entry), QByteArrayView(meta), {}}};
    return files::writeFiles(pair, error);
}

} // namespace vv
