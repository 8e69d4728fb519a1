#pragma once
// Inserting code samples into a node's action document.
//
// Threads: main thread only, but for the reading of sample texts (loadSampleTexts), which may
// run on a pool thread so that a web sample never holds up a window.

#include "workspace/ProjectNode.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace vv {

class Project;
struct Sample;

// Inserts the documents a code sample names into the node's action document, in order: actions
// (insertAction, workspace/ProjectContent.h), items (insertItem; the sample pictures BabyCarpet and
// KidPoster are copied into the project first) and tasks (insertTask). Literal samples,
// curations, extensions and catalogs insert nothing. A document that does not decode as the kind
// its path names prints "oops: item not converted". A web sample is not fetched on the main
// thread (see loadSampleText): its texts are read ahead on a worker (loadSampleTexts) and
// inserted with insertSampleTexts.
void insertSample(Project &project, const Sample &sample, const NodePtr &node);
void insertSampleElement(Project &project, const QString &path, const NodePtr &node);

// The sample-file paths a sample inserts, in order (each piece of a list, trimmed); none for a
// literal sample.
QStringList samplePaths(const Sample &sample);
// Whether a path names a document that is inserted (an action, an item or a task).
bool isInsertedPath(const QString &path);
// Whether inserting the sample reads from the web.
bool readsFromWeb(const Sample &sample);

// A sample path with the text it stands for, read ahead of the insertion.
struct SampleText {
    QString path;
    QString text;
};
// The texts of the inserted paths of a sample (loadSampleText): any thread.
std::vector<SampleText> loadSampleTexts(const Sample &sample);
// Why nothing can be inserted into the node: its saved text does not read as an action document
// (the reason names the line and column of a JSON error). Empty when it reads, or has no text.
QString cannotInsertInto(const NodePtr &node);
// Inserts texts read ahead, in order, as insertSampleElement does with the texts it reads.
void insertSampleTexts(Project &project, const std::vector<SampleText> &texts, const NodePtr &node);

} // namespace vv
