/*
 * Turns an item's asset text into a checked location and then into bytes or a picture.
 * resolveItemAsset sorts the text into a project file, a web address or a refusal. readItemAsset
 * reads the bytes of that result within the web limits, and readItemPicture decodes them, through
 * the PictureShare when one is given. Each failure on this path ends in exactly one
 * sayAssetNotShown line. makeAssetImagePlane puts the picture on a plane from makeImagePlane and
 * reads nothing for an asset isVideoFile accepts.
 */
#include "scene/ItemAssets.h"

#include "platform/log/Say.h"
#include "scene/PanelNodes.h"
#include "scene/PictureShare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vv {

using sg::NodePtr;

namespace {

const QLatin1String kServerPrefix("$SERVER/");

bool isInside(const QString &path, const QString &folder) {
    // A "/" is appended unless the folder already ends in one, so folder "/proj" tests the prefix
    // "/proj/" and "/project/x" is not inside it; the folder path itself is not inside either.
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The kind stays the default Refused and the url stays empty.
ItemAsset refused(const QString &problem) {
    ItemAsset a;
    a.problem = problem;
    return a;
}

// A file of the project folder at `path` (made absolute and clean), or why it is refused: a path
// that leaves the folder, or a link inside it that leads out.
ItemAsset projectFile(const QString &path, const QString &projectFolder) {
    if (projectFolder.isEmpty())
        return refused(QStringLiteral("no project folder"));
    const QString folder = QDir::cleanPath(projectFolder);
    // cleanPath folds "." and "..", so "/proj/../etc/x" becomes "/etc/x" and fails the prefix test
    // below.
    const QString clean = QDir::cleanPath(path);
    if (!isInside(clean, folder))
        return refused(QStringLiteral("the path leaves the project folder"));
    const QFileInfo info(clean);
    // Links can only be followed for a path that exists; a missing file passes on the textual
    // check alone.
    if (info.exists()) {
        // Both sides are canonical, so a project folder reached through a link still matches; a
        // folder that does not exist has an empty canonical path and is refused.
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (canonicalFolder.isEmpty() || !isInside(info.canonicalFilePath(), canonicalFolder))
            return refused(QStringLiteral("the path leaves the project folder"));
    }
    ItemAsset a;
    a.kind = ItemAsset::Kind::ProjectFile;
    // The url is built from the cleaned path, not the canonical one, so it names the file as
    // written.
    a.url = QUrl::fromLocalFile(clean);
    return a;
}

} // namespace

ItemAsset resolveItemAsset(const QString &asset, const QString &projectFolder) {
    // With folder "/proj/" and asset "$SERVER/img/a b.png" the path is "/proj/img/a b.png"; the
    // rest is not URL-decoded, and one starting with "../" is cleaned out of the folder and
    // refused.
    if (asset.startsWith(kServerPrefix))
        return projectFile(QDir::cleanPath(projectFolder) + QLatin1Char('/') +
                               asset.mid(kServerPrefix.size()),
                           projectFolder);
    // A "file:" address is read like "$SERVER/" when it names a file of the project folder.
    if (asset.startsWith(QLatin1String("file:"))) {
        const QUrl url(asset);
        // Only a local-file URL with an absolute path goes on; it then passes the same containment
        // check as "$SERVER/" paths.
        if (!url.isValid() || !url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile()))
            return refused(QStringLiteral("not a valid file address"));
        return projectFile(url.toLocalFile(), projectFolder);
    }
    if (asset.startsWith(QLatin1String("http://")) || asset.startsWith(QLatin1String("https://"))) {
        const QUrl url(asset, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return refused(QStringLiteral("not a valid web address"));
        ItemAsset a;
        a.kind = ItemAsset::Kind::Web;
        a.url = url;
        return a;
    }
    return refused(QStringLiteral("neither a web address nor a file of the project folder"));
}

std::optional<QByteArray> readItemAsset(const QString &asset, const ItemAsset &resolved,
                                        const WebLimits &limits) {
    // Starts as the resolution's reason, which is what a Refused asset reports.
    QString problem = resolved.problem;
    switch (resolved.kind) {
    case ItemAsset::Kind::Refused:
        break;
    case ItemAsset::Kind::ProjectFile: {
        QFile file(resolved.url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            problem = file.errorString();
        } else if (file.size() > limits.maxBytes) {
            problem = limits.tooLargeText();
        } else {
            QByteArray bytes = file.read(limits.maxBytes + 1);
            if (bytes.size() <= limits.maxBytes)
                return bytes;
            problem = limits.tooLargeText();
        }
        break;
    }
    case ItemAsset::Kind::Web: {
        WebBytes fetched = fetchWebBytes(resolved.url, limits);
        if (fetched.bytes)
            return std::move(fetched.bytes);
        problem = fetched.error;
        break;
    }
    }
    // Every kind that does not return bytes reaches here, giving one printed line per failure.
    sayAssetNotShown(asset, resolved, problem);
    return std::nullopt;
}

void sayAssetNotShown(const QString &asset, const ItemAsset &resolved, QString problem) {
    // Credentials in a web address stay out of the log.
    QString shown = asset;
    if (resolved.kind == ItemAsset::Kind::Web) {
        shown =
            resolved.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
        problem.replace(resolved.url.toString(), shown);
    }
    say(QStringLiteral("Oops, the asset ") + printable(shown) +
        QStringLiteral(" cannot be shown: ") + printable(problem));
}

QImage readItemPicture(const QString &asset, const QString &projectFolder, const WebLimits &limits,
                       PictureShare *share) {
    const ItemAsset resolved = resolveItemAsset(asset, projectFolder);
    const auto bytes = readItemAsset(asset, resolved, limits);
    // readItemAsset has already printed its line, so no second one is printed here.
    if (!bytes)
        return {};
    QImage picture =
        share ? share->picture(resolved.url.toString(), *bytes) : QImage::fromData(*bytes);
    if (picture.isNull())
        sayAssetNotShown(asset, resolved, QStringLiteral("it is no picture"));
    return picture;
}

NodePtr makeAssetImagePlane(const QString &asset, const QString &projectFolder,
                            const WebLimits &limits, double width, double height,
                            double cornerRadius, PictureShare *share) {
    // The plane is made even when the picture cannot be read; it then simply shows none.
    NodePtr plane = makeImagePlane(asset, width, height, cornerRadius);
    if (!isVideoFile(asset))
        showPicture(plane, readItemPicture(asset, projectFolder, limits, share));
    return plane;
}

} // namespace vv
