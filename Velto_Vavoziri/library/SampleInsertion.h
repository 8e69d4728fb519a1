#pragma once
// Inserting code samples into a node's action document.
//
// Threads: main thread only.

#include "workspace/ProjectNode.h"

#include <QString>

namespace vv {

class Project;
struct Sample;

// Inserts the documents a code sample names into the node's action document, in order: actions
// (Project::insertAction), items (Project::insertItem; the sample pictures BabyCarpet and
// KidPoster are copied into the project first) and tasks (Project::insertTask). Literal samples,
// curations, extensions and catalogs insert nothing. A document that does not decode as the kind
// its path names prints "oops: item not converted". A web sample is waited for (see
// loadSampleText); the project and the node stay alive meanwhile.
void insertSample(Project &project, const Sample &sample, const NodePtr &node);
void insertSampleElement(Project &project, const QString &path, const NodePtr &node);

} // namespace vv
