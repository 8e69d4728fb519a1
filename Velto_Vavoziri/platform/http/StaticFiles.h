#pragma once
// Serves the files of one folder: GET and HEAD, index lookup for folders, content types by
// extension, ETag and Last-Modified with their conditionals (304), single byte ranges (206, 416).
// No path leaves the folder: ".." anywhere in the decoded path is refused with 400, and the
// kernel resolves the rest beneath the folder (symlinks that lead out are not found). A file that
// cannot be opened for want of descriptors is answered 503 with "retry-after" (said once per
// burst), never 404.
//
// Threads: serve() is const and safe from every event-loop thread at once.

#include "platform/http/Response.h"
#include "platform/http/Router.h"
#include "platform/log/OncePerBurst.h"

#include <mutex>
#include <string>

namespace vv::http {

class StaticFiles {
public:
    // Throws std::runtime_error when the folder cannot be opened.
    explicit StaticFiles(const std::string &root, bool indexLookup = true);
    ~StaticFiles();
    StaticFiles(const StaticFiles &) = delete;
    StaticFiles &operator=(const StaticFiles &) = delete;

    Response serve(const Request &request) const;

    // A handler over a shared instance (the router's not-found handler of a file server).
    static Handler handler(std::shared_ptr<const StaticFiles> files);

private:
    int openBeneath(const std::string &relative) const;
    // The answer to a failed open; a shortage of descriptors is said once per burst.
    Response refusal(int err, const std::string &path) const;

    std::string root_;
    std::string realRoot_;
    int rootFd_ = -1;
    bool indexLookup_;
    mutable std::mutex shortageMutex_;
    mutable OncePerBurst shortages_{std::chrono::seconds(5)};
};

} // namespace vv::http
