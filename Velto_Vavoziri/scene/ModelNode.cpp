/*
 * Fills a ModelNode with a model and keeps later loads from being overwritten by earlier ones.
 * loadModel resets the scale, placeholder and problem, bumps generation_, then takes one of three
 * routes. A local file is read in place, an http(s) URL is downloaded and then the cache entry is
 * read, and anything else fails at once. Callbacks hold a shared pointer to the node, keeping it
 * alive until they run, and carry the generation they started with. A result from an older
 * generation changes nothing: fail returns early and read attaches only the current generation.
 * attachScene moves the top-level nodes in and runs the attached handler.
 */
#include "scene/ModelNode.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/log/Say.h"
#include "platform/sg/Geometry.h"
#include "platform/sg/Material.h"
#include "scene/ModelCache.h"
#include "scene/ModelDownload.h"
#include "scene/ModelReader.h"
#include "scene/PanelNodes.h"
#include "scene/Utils.h"

namespace vv {

ModelNode::ModelNode() {
    setName(QStringLiteral("ModelContainer"));
}

std::shared_ptr<ModelNode> ModelNode::make() {
    return std::make_shared<ModelNode>();
}

// The copy takes the model's address, name, occlusion, loaded flag and problem, but not the
// placeholder, generation or handlers.
sg::NodePtr ModelNode::makeCopy() const {
    auto copy = std::make_shared<ModelNode>();
    copyNodeState(*copy);
    copy->modelURL_ = modelURL_;
    copy->filename_ = filename_;
    copy->occlude_ = occlude_;
    copy->loaded_ = loaded_;
    copy->problem_ = problem_;
    return copy;
}

void ModelNode::loadModel(ModelSources &sources, const QUrl &url, bool occlude, double s) {
    setScale({s, s, s});
    occlude_ = occlude;
    // Removing an earlier placeholder keeps exactly one when loadModel is called again before a
    // model arrives.
    if (placeholder_)
        placeholder_->removeFromParent();
    placeholder_ = makeLandingZone();
    // A zero scale hides the whole model; the placeholder then needs no finite reciprocal.
    const double inverse = (s != 0 && std::isfinite(1 / s)) ? 1 / s : 1;
    placeholder_->setScale({inverse, inverse, inverse});
    addChild(placeholder_);
    filename_ = url.fileName();
    problem_.clear();
    // Every route below carries this number; an older load's callbacks then see a mismatch and are
    // ignored.
    const int generation = ++generation_;

    if (ModelReader::isUnreadableOnLinux(*filename_)) {
        const QString why = QStringLiteral("USD and SceneKit scene files cannot be read on Linux");
        say(printable(*filename_) + QStringLiteral(": ") + why);
        fail(generation, why);
        return;
    }
    if (url.isLocalFile()) {
        read(sources.reader(), ModelReader::Request::file(url.toLocalFile()),
             url.toString(QUrl::FullyEncoded), generation);
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        fetch(sources, url, generation);
    } else {
        say(QStringLiteral("Cannot load a model from %1").arg(printable(url.toDisplayString())));
        fail(generation, QStringLiteral("it is neither a file nor a web address"));
    }
}

void ModelNode::fetch(ModelSources &sources, const QUrl &url, int generation) {
    // shared_from_this needs the node to be owned by a shared_ptr, as make() does.
    auto self = std::static_pointer_cast<ModelNode>(shared_from_this());
    ModelReader &reader = sources.reader();
    downloadModel(
        sources.network(), url, WebLimits::forModelDownloads(),
        [self, url, generation, &reader](const ModelDownloadResult &result) {
            if (result.outcome == ModelDownloadResult::Outcome::Failed)
                say(QStringLiteral("Could not download %1: %2")
                        .arg(printable(url.toDisplayString()), printable(result.error)));
            // After a failure the cached copy, when there is one, is better than nothing.
            if (ModelCache::contains(url)) {
                self->read(
                    reader,
                    ModelReader::Request::fileAlone(ModelCache::entryPath(url), url.fileName()),
                    url.toString(QUrl::FullyEncoded), generation);
                return;
            }
            // Without an entry, an empty error means the download reported success yet the entry
            // is missing.
            self->fail(
                generation,
                result.error.isEmpty()
                    ? QStringLiteral("the cached model is gone")
                    : QStringLiteral("the download failed (%1)").arg(printable(result.error)));
        });
}

void ModelNode::read(ModelReader &reader, const ModelReader::Request &request,
                     const QString &sourceURL, int generation) {
    auto self = std::static_pointer_cast<ModelNode>(shared_from_this());
    reader.readAsync(
        request, [self, sourceURL, generation, name = *filename_](ModelReader::Result result) {
            if (result.readerStopped) {
                say(QStringLiteral("could not read %1: %2").arg(printable(name), result.error));
                self->fail(generation, result.error);
                return;
            }
            if (!result.root) {
                say("Error in loading 3D model!");
                self->fail(generation, QStringLiteral("the model library could not read it (%1)")
                                           .arg(printable(result.error.left(200))));
                return;
            }
            // A stale successful read is dropped without a word, leaving the newer load's
            // placeholder alone.
            if (generation == self->generation_)
                self->attachScene(result.root, sourceURL);
        });
}

void ModelNode::fail(int generation, const QString &problem) {
    if (generation != generation_)
        return; // a later load took over
    problem_ = problem;
    if (failed_)
        failed_();
}

void ModelNode::attachScene(const sg::NodePtr &root, const QString &sourceURL) {
    modelURL_ = sourceURL;
    problem_.clear();
    if (placeholder_) {
        placeholder_->removeFromParent();
        placeholder_.reset();
    }
    // The list is copied because addChild takes each child away from `root`, changing the list
    // being walked.
    const std::vector<sg::NodePtr> top = root->children();
    for (const sg::NodePtr &child : top) {
        if (occlude_) {
            // Only the first geometry node of each top-level subtree becomes an occluder. Colour
            // writes are turned off while depth is both written and tested, and the order −40 puts
            // it before nodes of higher order.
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
    // Set only here, so it stays false while loading and after a failure.
    loaded_ = true;
    if (attached_)
        attached_();
}

} // namespace vv
