#include "scene/ModelNode.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "scene/ModelCache.h"
#include "scene/ModelReader.h"
#include "scene/PanelNodes.h"
#include "scene/Utils.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vv {

ModelNode::ModelNode() {
    setName(QStringLiteral("ModelContainer"));
}

std::shared_ptr<ModelNode> ModelNode::make() {
    return std::make_shared<ModelNode>();
}

sg::NodePtr ModelNode::makeCopy() const {
    auto copy = std::make_shared<ModelNode>();
    copyNodeState(*copy);
    copy->modelURL_ = modelURL_;
    copy->filename_ = filename_;
    copy->occlude_ = occlude_;
    copy->loaded_ = loaded_;
    return copy;
}

void ModelNode::loadModel(ModelSources &sources, const QUrl &url, bool occlude, double s) {
    setScale({s, s, s});
    occlude_ = occlude;
    if (placeholder_)
        placeholder_->removeFromParent();
    placeholder_ = makeLandingZone();
    // A zero scale hides the whole model; the placeholder then needs no finite reciprocal.
    const double inverse = (s != 0 && std::isfinite(1 / s)) ? 1 / s : 1;
    placeholder_->setScale({inverse, inverse, inverse});
    addChild(placeholder_);
    filename_ = url.fileName();
    const int generation = ++generation_;

    if (ModelReader::isUnreadableOnLinux(*filename_)) {
        say(QStringLiteral("%1: USD and SceneKit scene files cannot be read on Linux")
                .arg(*filename_));
        return;
    }
    if (url.isLocalFile()) {
        read(sources.reader(), ModelReader::Request::file(url.toLocalFile()),
             url.toString(QUrl::FullyEncoded), generation);
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        fetch(sources, url, generation);
    } else {
        say(QStringLiteral("Cannot load a model from %1").arg(url.toDisplayString()));
    }
}

void ModelNode::fetch(ModelSources &sources, const QUrl &url, int generation) {
    QNetworkRequest request(url);
    if (const auto v = ModelCache::validators(url)) {
        if (!v->etag.isEmpty())
            request.setRawHeader("If-None-Match", v->etag);
        if (!v->lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", v->lastModified);
    }
    QNetworkReply *reply = sources.network().get(request);
    auto self = std::static_pointer_cast<ModelNode>(shared_from_this());
    ModelReader &reader = sources.reader();
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [self, reply, url, generation, &reader] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (ModelCache::isStorable(status) && reply->error() == QNetworkReply::NoError) {
                const QByteArray bytes = reply->readAll();
                const ModelCache::Validators v{reply->rawHeader("ETag"),
                                               reply->rawHeader("Last-Modified")};
                QString error;
                if (!ModelCache::store(url, bytes, v, &error))
                    say(QStringLiteral("Could not store the model of %1: %2")
                            .arg(printable(url.toDisplayString()), printable(error)));
                self->read(reader, ModelReader::Request::fromBytes(bytes, url.fileName()),
                           url.toString(QUrl::FullyEncoded), generation);
                return;
            }
            if (status != 304) {
                // The cached copy, when there is one, is better than nothing while the server
                // fails.
                say(status ? QStringLiteral("Could not download %1: HTTP %2")
                                 .arg(url.toDisplayString())
                                 .arg(status)
                           : QStringLiteral("Could not download %1: %2")
                                 .arg(url.toDisplayString(), reply->errorString()));
            }
            if (ModelCache::contains(url))
                self->read(
                    reader,
                    ModelReader::Request::fileAlone(ModelCache::entryPath(url), url.fileName()),
                    url.toString(QUrl::FullyEncoded), generation);
        });
}

void ModelNode::read(ModelReader &reader, const ModelReader::Request &request,
                     const QString &sourceURL, int generation) {
    auto self = std::static_pointer_cast<ModelNode>(shared_from_this());
    reader.readAsync(
        request, [self, sourceURL, generation, name = *filename_](ModelReader::Result result) {
            if (result.readerStopped) {
                say(QStringLiteral("could not read %1: %2").arg(printable(name), result.error));
                return;
            }
            if (!result.root) {
                say("Error in loading 3D model!");
                return;
            }
            if (generation == self->generation_)
                self->attachScene(result.root, sourceURL);
        });
}

void ModelNode::attachScene(const sg::NodePtr &root, const QString &sourceURL) {
    modelURL_ = sourceURL;
    if (placeholder_) {
        placeholder_->removeFromParent();
        placeholder_.reset();
    }
    const std::vector<sg::NodePtr> top = root->children();
    for (const sg::NodePtr &child : top) {
        if (occlude_) {
            if (sg::NodePtr target = firstGeometryNode(child)) {
                const auto &material = target->geometry()->firstMaterial();
                material->colorBufferWriteMask = sg::ColorMaskNone;
                material->writesToDepthBuffer = true;
                material->readsFromDepthBuffer = true;
                target->setRenderingOrder(-40);
            }
        }
        addChild(child);
    }
    loaded_ = true;
    if (attached_)
        attached_();
}

} // namespace vv
