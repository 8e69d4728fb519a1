#pragma once
// Where 3D models come from: the model reader (its helper processes and their queue) and the
// network access that downloads models from web servers. The application owns one for its whole
// run (the application context); tests and benchmarks make their own.
//
// Threads: made and destroyed on the main thread; the reader may be used from any thread (see
// ModelReader.h), the network access on the main thread only.

#include "scene/ModelReader.h"

#include <QNetworkAccessManager>

namespace vv {

class ModelSources {
public:
    explicit ModelSources(ModelReaderOptions options = {});
    ModelSources(const ModelSources &) = delete;
    ModelSources &operator=(const ModelSources &) = delete;

    ModelReader &reader() { return reader_; }
    QNetworkAccessManager &network() { return network_; }

private:
    ModelReader reader_;
    QNetworkAccessManager network_;
};

} // namespace vv
