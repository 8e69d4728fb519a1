#pragma once
// One parsed HTTP/1.1 request. Built by the connection on its event-loop thread; a handler reads
// it from whichever thread it runs on (it is not changed after dispatch).

#include "platform/http/BodyBudget.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vv::http {

struct Header {
    std::string name;
    std::string value;
};

class Request {
public:
    std::string method; // "GET", "POST", ...
    std::string target; // as received: path and query, not decoded
    std::string path;   // the target's path, percent-decoded
    std::string query;  // the text after "?", not decoded
    int versionMajor = 1;
    int versionMinor = 1;
    std::vector<Header> headers;
    std::string body;
    // The body's share of the server's body budget, held as long as the request lives.
    std::shared_ptr<BodyBudget::Share> bodyShare;
    // Values of the route pattern's ":name" and "*" segments, in pattern order ("*" is named "*").
    std::vector<std::pair<std::string, std::string>> params;
    std::string remoteAddress;
    // Set when the server begins to stop: a handler that waits for something (the main thread, a
    // child process) gives up when it sees it.
    std::shared_ptr<const std::atomic<bool>> stopping;

    // The first header of that name (ASCII case ignored), empty when missing.
    std::string_view header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::string_view param(std::string_view name) const;
    bool isStopping() const { return stopping && stopping->load(); }
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Without the spaces and tabs at either end (the optional whitespace around header values).
std::string_view trim(std::string_view s);

// True for a non-empty run of visible ASCII characters other than separators, as header names,
// media types and parameter names must be.
bool isToken(std::string_view s);

// Percent-decodes a path. Returns false for a malformed escape or a decoded NUL byte.
bool percentDecode(std::string_view in, std::string &out);

// The path of a request target as received (not decoded): without the query, and without the
// scheme and authority of the absolute form ("http://host/path").
std::string_view rawPathOf(std::string_view target);

} // namespace vv::http
