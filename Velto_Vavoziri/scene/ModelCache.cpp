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

ModelCache::Writer::Writer(const QUrl &source, files::FileSystem &fs)
    : fs_(fs), source_(source), entry_(entryPath(source)) {}

ModelCache::Writer::~Writer() = default;

bool ModelCache::Writer::fail(const QString &error) {
    error_ = error;
    file_.reset(); // removes the bytes written so far
    return false;
}

bool ModelCache::Writer::write(QByteArrayView bytes) {
    if (!error_.isEmpty())
        return false;
    if (!file_) {
        if (!QDir().mkpath(folder()))
            return fail(QStringLiteral("the folder could not be made: ") + folder());
        file_ = std::make_unique<files::FileWriter>(entry_, files::WriteOptions{}, fs_);
        if (!file_->open())
            return fail(file_->error());
    }
    if (!file_->write(bytes))
        return fail(file_->error());
    size_ += bytes.size();
    return true;
}

bool ModelCache::Writer::commit(const Validators &v) {
    // An empty model is still a model the server sent.
    if (!write({}))
        return false;
    // A cache entry the disk did not confirm is still in place; at worst a crash costs a download.
    if (file_->commit() == files::WriteOutcome::failed)
        return fail(file_->error());
    const std::string meta =
        json::write(nlohmann::json{{"source", source_.toString(QUrl::FullyEncoded).toStdString()},
                                   {"etag", v.etag.toStdString()},
                                   {"lastModified", v.lastModified.toStdString()}},
                    json::Style::Sorted);
    // The model is in place first: the old description beside a new model would at worst make the
    // next load ask the server with stale validators, but it is dropped all the same, so the
    // entry never claims to be a version it is not.
    QString error;
    if (files::writeFile(metaPath(entry_), QByteArrayView(meta), &error, {}, fs_) ==
        files::WriteOutcome::failed) {
        QFile::remove(metaPath(entry_));
        return fail(error);
    }
    return true;
}

} // namespace vv
