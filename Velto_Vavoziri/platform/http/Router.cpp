/*
 * Matches a request's method and path against the routes in the order they were added, one segment
 * at a time, and turns synchronous handlers into handlers that answer through their responder. A
 * literal segment must equal the path part; "*" and ":name" take one part, "**" takes the rest,
 * and each captured value is percent-decoded into params.
 */
#include "platform/http/Router.h"

#include "platform/http/HttpError.h"

namespace vv::http {
namespace {

// Empty pieces are skipped, so "/a//b/" and "a/b" both give ["a", "b"], and "/" gives none.
template <class Out> void splitPath(std::string_view path, Out &out) {
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos)
            j = path.size();
        if (j > i)
            out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
}

} // namespace

Handler Router::wrap(SyncHandler handler) {
    return [handler = std::move(handler)](const Request &request, Responder responder) {
        responder.send(handler(request));
    };
}

void Router::add(std::string method, std::string_view pattern, Handler handler, Runs runs) {
    Route route;
    route.method = std::move(method);
    splitPath(pattern, route.segments);
    route.handler = std::move(handler);
    route.runs = runs;
    routes_.push_back(std::move(route));
}

void Router::get(std::string_view pattern, SyncHandler handler, Runs runs) {
    add("GET", pattern, wrap(std::move(handler)), runs);
}

void Router::post(std::string_view pattern, SyncHandler handler, Runs runs) {
    add("POST", pattern, wrap(std::move(handler)), runs);
}

void Router::setNotFound(Handler handler, Runs runs) {
    notFound_.handler = std::move(handler);
    notFound_.runs = runs;
}

const Route *Router::matchMethod(std::string_view method,
                                 const std::vector<std::string_view> &parts,
                                 std::vector<std::pair<std::string, std::string>> &params) const {
    for (const auto &route : routes_) {
        if (route.method != method)
            continue;
        // params is cleared for each route and again when none matches, so a route that fails
        // partway leaves no captures behind.
        params.clear();
        bool ok = true;
        size_t i = 0;
        for (size_t s = 0; s < route.segments.size() && ok; ++s) {
            const std::string &seg = route.segments[s];
            if (seg == "**") {
                std::string rest;
                for (size_t k = i; k < parts.size(); ++k) {
                    if (k > i)
                        rest += '/';
                    rest += parts[k];
                }
                std::string decoded;
                ok = percentDecode(rest, decoded);
                params.emplace_back("**", std::move(decoded));
                i = parts.size();
                break;
            }
            if (i >= parts.size()) {
                ok = false;
                break;
            }
            // A lone ":" has no name and is treated as a literal segment.
            if (seg == "*" || (seg.size() > 1 && seg[0] == ':')) {
                std::string decoded;
                ok = percentDecode(parts[i], decoded);
                params.emplace_back(seg == "*" ? "*" : seg.substr(1), std::move(decoded));
            } else {
                ok = parts[i] == seg;
            }
            ++i;
        }
        // The whole path must be used up, so a pattern shorter than the path fails; a failed
        // decode also rejects the route, and the search goes on.
        if (ok && i == parts.size())
            return &route;
    }
    params.clear();
    return nullptr;
}

const Route *Router::match(std::string_view method, std::string_view rawPath,
                           std::vector<std::pair<std::string, std::string>> &params) const {
    if (routes_.empty())
        return nullptr;
    std::vector<std::string_view> parts;
    splitPath(rawPath, parts);
    if (const Route *r = matchMethod(method, parts, params))
        return r;
    // HEAD tries its own routes first, then falls back to the GET routes.
    if (method == "HEAD")
        return matchMethod("GET", parts, params);
    return nullptr;
}

} // namespace vv::http
