#pragma once
// A scene node that fills itself with the content of a 3D model file. It is given a URL (a local
// "file:" URL or an http(s) address), shows a pulsing placeholder while the model is on its way,
// reads the model off the main thread and moves the model's top-level nodes under itself on the
// main thread. On request the model becomes an occluder: drawn into the depth buffer only, first,
// so it hides virtual content behind it without being seen itself.
//
// Local files are read where they are, so material files and textures beside them are found.
// Downloaded models go through ModelCache (keyed by the whole URL, refreshed when the server says
// the model changed) within the download limits (ModelDownload); they are read alone and may pull
// in no other file. Reading happens in the model reader program (ModelReader): a model that
// crashes it or overruns its limits prints "could not read <file name>: <why>". A model that
// cannot be had leaves the placeholder, and problem() says why.
//
// Threads: loadModel, attachScene and the accessors on the main thread; the node is made on any.

#include "platform/sg/Node.h"
#include "scene/ModelReader.h"
#include "scene/ModelSources.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vv {

class ModelNode : public sg::Node {
public:
    // A new node named "ModelContainer" without children.
    ModelNode();
    static std::shared_ptr<ModelNode> make();

    // Scales the node by s, adds the placeholder (kept at its own size) and starts loading. A
    // later call supersedes the model of an earlier one that has not arrived yet. `sources` reads
    // and downloads the model; it outlives the load (the application's, or a test's own).
    void loadModel(ModelSources &sources, const QUrl &url, bool occlude, double scale);

    // The address of the file the model was last read from; set only when reading succeeded.
    const std::optional<QString> &modelURL() const { return modelURL_; }
    // The last path component of the URL given to loadModel.
    const std::optional<QString> &filename() const { return filename_; }
    bool occlude() const { return occlude_; }
    // The placeholder while the model is on its way; null once the model is attached.
    const sg::NodePtr &placeholder() const { return placeholder_; }
    bool isLoaded() const { return loaded_; }

    // Why loading gave up, in words that follow "cannot be shown: " ("the model reader stopped
    // (signal 11)", "the download failed (HTTP 404)"); empty while loading and once loaded.
    const QString &problem() const { return problem_; }

    // Run on the main thread after each model has been attached, and when loading gave up.
    void setAttachedHandler(std::function<void()> handler) { attached_ = std::move(handler); }
    void setFailedHandler(std::function<void()> handler) { failed_ = std::move(handler); }

    // Moves the children of `root` under this node in place of the placeholder; with occlusion
    // the first geometry of each top-level node becomes an occluder.
    void attachScene(const sg::NodePtr &root, const QString &sourceURL);

protected:
    sg::NodePtr makeCopy() const override;

private:
    void fetch(ModelSources &sources, const QUrl &url, int generation);
    // Reads the model through the model reader and attaches it on the main thread. Bytes from
    // the network or the cache are read alone; a local path is read in its folder.
    void read(ModelReader &reader, const ModelReader::Request &request, const QString &sourceURL,
              int generation);
    // The load of `generation` gave up: the placeholder stays.
    void fail(int generation, const QString &problem);

    std::optional<QString> modelURL_;
    std::optional<QString> filename_;
    bool occlude_ = false;
    bool loaded_ = false;
    int generation_ = 0;
    sg::NodePtr placeholder_;
    QString problem_;
    std::function<void()> attached_;
    std::function<void()> failed_;
};

} // namespace vv
