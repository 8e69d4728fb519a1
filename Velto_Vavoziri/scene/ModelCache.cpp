#include "scene/ModelCache.h"

#include "platform/json/Json.h"
#include "platform/paths/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool writeAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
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

bool ModelCache::store(const QUrl &source, const QByteArray &bytes, const Validators &v) {
    if (!QDir().mkpath(folder()))
        return false;
    const QString entry = entryPath(source);
    // The description goes first and the model last: an entry whose model is missing is no
    // entry, and a crash in between leaves at worst a stale description.
    nlohmann::json meta = {{"source", source.toString(QUrl::FullyEncoded).toStdString()},
                           {"etag", v.etag.toStdString()},
                           {"lastModified", v.lastModified.toStdString()}};
    QFile::remove(entry);
    if (!writeAtomically(metaPath(entry),
                         QByteArray::fromStdString(json::write(meta, json::Style::Sorted))))
        return false;
    return writeAtomically(entry, bytes);
}

} // namespace vv
