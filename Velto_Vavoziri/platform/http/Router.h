#pragma once
// Routes by method and path pattern. Patterns are split at "/"; a segment is a literal, ":name"
// (one segment, its value under that name), "*" (exactly one segment, its value under "*") or
// "**" (the rest of the path, zero or more segments, under "**"). Empty segments of a path are
// ignored, so "/run/scan/" matches "/run/*". A HEAD request falls back to the GET route.
//
// Routes are added before the server starts (one thread); matching is then read-only and safe
// from every event-loop thread.

#include "platform/http/Request.h"
#include "platform/http/Responder.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::http {

// An asynchronous handler: answers through the Responder, now or later, from any thread. The
// request stays alive as long as a copy of the Responder does.
using Handler = std::function<void(const Request &, Responder)>;
// A handler that answers by returning. It may throw HttpError (that status, no body); any other
// exception is answered with 500.
using SyncHandler = std::function<Response(const Request &)>;

// Where a handler runs. OnLoop: on the connection's event-loop thread; it must not block.
// OnWorker: on the server's worker pool; it may block (a child process, a wait for the main
// thread); the server's stop does not wait for it beyond its deadline.
enum class Runs { OnLoop, OnWorker };

struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
    Runs runs = Runs::OnLoop;
};

class Router {
public:
    void add(std::string method, std::string_view pattern, Handler handler,
             Runs runs = Runs::OnLoop);
    void get(std::string_view pattern, SyncHandler handler, Runs runs = Runs::OnLoop);
    void post(std::string_view pattern, SyncHandler handler, Runs runs = Runs::OnLoop);

    // What answers when no route matches (for example the static files); 404 when not set.
    void setNotFound(Handler handler, Runs runs = Runs::OnLoop);
    const Route *notFound() const { return notFound_.handler ? &notFound_ : nullptr; }

    // The route for a method and a raw (not decoded) path; fills params with the decoded values.
    const Route *match(std::string_view method, std::string_view rawPath,
                       std::vector<std::pair<std::string, std::string>> &params) const;

    static Handler wrap(SyncHandler handler);

private:
    const Route *matchMethod(std::string_view method, const std::vector<std::string_view> &parts,
                             std::vector<std::pair<std::string, std::string>> &params) const;
    std::vector<Route> routes_;
    Route notFound_;
};

} // namespace vv::http
