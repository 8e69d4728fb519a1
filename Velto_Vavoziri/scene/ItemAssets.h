#pragma once
// Where an item's asset lives and reading it. An asset text is a web address ("http://...",
// "https://...") or a file of the project folder written "$SERVER/<path>", the path taken
// literally (blanks, "#" and "%" are part of the name), or as an absolute "file:" address. A
// project path is checked before anything is read: one that leads out of the project folder, also
// through ".." or a symbolic link, is refused.
// Reading has the limits of web fetches, for files as well.
//
// Threads: resolveItemAsset anywhere (pure apart from resolving links); readItemAsset blocks and
// belongs on a pool thread.

#include "platform/sg/Node.h"
#include "scene/WebFetch.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace vv {

class PictureShare;

struct ItemAsset {
    enum class Kind {
        ProjectFile, // a file of the project folder, as a "file:" URL
        Web,         // an http or https address
        Refused,     // anything else; `problem` says why
    };
    Kind kind = Kind::Refused;
    QUrl url;
    QString problem;
};

// `projectFolder` is the project folder's path (with or without a final "/"); empty when the
// project has none, which refuses "$SERVER/" assets.
ItemAsset resolveItemAsset(const QString &asset, const QString &projectFolder);

// The bytes of a resolved asset; none for a refused one or when reading fails. A failure prints
// one line naming the asset and the reason.
std::optional<QByteArray> readItemAsset(const QString &asset, const ItemAsset &resolved,
                                        const WebLimits &limits);

// The one line that says why an asset is not shown; a web address is shown without its user,
// query and fragment.
void sayAssetNotShown(const QString &asset, const ItemAsset &resolved, QString problem);

// The picture an asset holds, resolved against the project folder and read within the limits;
// a null image when it cannot be read or is no picture (one printed line either way). With a
// share, the same file or address holding the same bytes gives the same image. Blocks.
QImage readItemPicture(const QString &asset, const QString &projectFolder, const WebLimits &limits,
                       PictureShare *share = nullptr);

// makeImagePlane (PanelNodes.h) showing the asset's picture; a video or a picture that cannot be
// read leaves the plane without one. Blocks while it reads.
sg::NodePtr makeAssetImagePlane(const QString &asset, const QString &projectFolder,
                                const WebLimits &limits, double width, double height,
                                double cornerRadius, PictureShare *share = nullptr);

} // namespace vv
