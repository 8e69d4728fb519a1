#pragma once
// The built-in texts that the project writes when it adds an element: sample actions, extension
// records, the catalog list, the curation page and the run-process files. They are part of the
// file formats the companion app reads and are kept byte for byte. "$SERVER" and "$ID" stay as
// they are; only the run-process texts have "$FOLDER", which the project replaces by the
// process name. Any thread.

#include <QString>

namespace vv::templates {

// An action with no items and one task that says "Hello" (also the service and workflow action).
QString sayHelloAction();
// The detector's sample action: a pointer at a detected painting.
QString detectAction();
// The curation's start action: a distance meter.
QString distanceMeterAction();

QString serviceRecord();
QString detectorRecord();
QString workflowRecord();
QString catalogRecord();
QString curationRecord();

QString catalogItems();
QString curationPage();

QString runCall();   // call.json, with "$FOLDER"
QString runResult(); // result.json, with "$FOLDER"
QString runScript(); // run.sh

} // namespace vv::templates
