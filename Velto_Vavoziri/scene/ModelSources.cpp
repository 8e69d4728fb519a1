#include "scene/ModelSources.h"

#include <QNetworkRequest>

namespace vv {

ModelSources::ModelSources(ModelReaderOptions options) : reader_(std::move(options)) {
    // A model server may move a model elsewhere, never from https to plain http.
    network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

} // namespace vv
