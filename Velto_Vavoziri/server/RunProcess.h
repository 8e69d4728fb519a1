#pragma once
// The run-process route, POST "/run/<folder>": stores the uploaded files in "run/<folder>/" of
// the project of the current selection, runs the folder's run.sh and answers its result.json as
// an action document, or the not-done document when nothing was stored or the script, the read or
// the decoding failed.
//
// Threads: handle() runs on a server worker thread and blocks while the script runs. The
// project's own work happens on the main thread; the worker waits for it with a deadline and
// gives up when the server stops, so a stop on the main thread never deadlocks with it.

#include "platform/http/Request.h"
#include "platform/http/Response.h"
#include "workspace/Selected.h"

#include <QString>
#include <functional>
#include <string>

namespace vv {

// What the route needs of the project that receives a run; each is called on the main thread.
struct RunProcessProject {
    std::function<QString()> localPath; // empty: no project folder
    // Creates "run/<name>/" and its files where missing; `target` is the request target.
    std::function<void(const std::string &target)> addRunFolder;
    // Adds or reloads the node of a file just stored in the run folder.
    std::function<void(const std::string &filename, const std::string &target)> addReceivedFile;
};

class RunProcess {
public:
    // The project `selected` gives, looked up at each call; none without a provider.
    static RunProcessProject projectFrom(SelectedProject selected);

    // Answers one request. Refusals before anything is stored are HttpError 400 or 500.
    static http::Response handle(const http::Request &request, const RunProcessProject &project);

    // {"items":[],"tasks":[{"do":"say","text":"not done"}]}
    static std::string notDoneJson();
};

} // namespace vv
