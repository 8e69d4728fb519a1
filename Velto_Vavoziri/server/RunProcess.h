#pragma once
// The run-process route, POST "/run/<folder>": stores the uploaded files in "run/<folder>/" of
// the project of the current selection, runs the folder's run.sh and answers its result.json as
// an action document, or the not-done document when nothing was stored or the script, the read or
// the decoding failed.
//
// The files of a request are written beneath the project folder without following any link
// (RunFolders.h): a link on the way or at a file's name fails the request before the script runs.
//
// Threads: handle() runs on a server worker thread and blocks while the script runs. It makes the
// run folder and stores the files there itself; the main thread only adds the nodes, all of one
// request in one step. The worker waits for that step with a deadline and gives up when the
// server stops, so a stop on the main thread never deadlocks with it.

#include "platform/files/FileSystem.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"
#include "workspace/Selected.h"

#include <string>

namespace vv {

class RunProcess {
public:
    // Answers one request for the project `selected` gives at that moment (none without a
    // provider), storing its uploads through `fs`. Refusals before anything is stored are
    // HttpError 400, 413 or 500.
    static http::Response handle(const http::Request &request, const SelectedProject &selected,
                                 files::FileSystem &fs = files::systemFileSystem());

    // {"items":[],"tasks":[{"do":"say","text":"not done"}]}
    static std::string notDoneJson();
};

} // namespace vv
