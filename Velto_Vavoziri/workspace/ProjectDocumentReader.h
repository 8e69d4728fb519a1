#pragma once
// Reads an arproject document straight into its stored fields and nodes, in one pass over the
// text (JsonEventReader), without a JSON tree in between: a project of 50,000 files has a
// document of some 10 MB, whose tree took more time and memory to build and free than the nodes
// themselves. Unknown keys are skipped and the last of repeated keys counts. The project's own
// keys are judged first, then its nodes in order: an error (a missing key, a value of the wrong
// kind, a tree nested deeper than ProjectNode::maxDocumentDepth) ends the reading; a node whose
// relPath could leave the project folder is left out with its children, whatever they hold, and
// one printed line says so. Lines are printed only once the whole text has been read as JSON.
//
// Threads: the thread that will own the nodes (the main thread).

#include "workspace/ProjectNode.h"

#include <QString>
#include <string_view>

namespace vv {

struct ProjectDocumentFields {
    QString name, desc, remoteServer, sourceControl, idPrefix;
    NodeList nodes;
};

// Throws ProjectDocumentError: malformed JSON, or a document the rules above refuse.
ProjectDocumentFields readProjectDocument(std::string_view text);

} // namespace vv
