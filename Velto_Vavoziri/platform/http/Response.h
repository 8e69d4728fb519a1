#pragma once
// One HTTP answer. Built by a handler on any thread and handed to its Responder; the connection
// adds "server", "content-length" and "date" itself.

#include "platform/http/Request.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::http {

// An open file whose region [offset, offset + length) is the body; the descriptor closes with the
// last owner.
class FileBody {
public:
    FileBody(int fd, uint64_t offset, uint64_t length) : fd_(fd), offset(offset), length(length) {}
    ~FileBody();
    FileBody(const FileBody &) = delete;
    FileBody &operator=(const FileBody &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;

public:
    uint64_t offset;
    uint64_t length;
};

class Response {
public:
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // When set, the body is this file region instead of `body`.
    std::shared_ptr<FileBody> file;
    // HEAD: the headers describe the body (its content-length included) but no body is sent.
    bool omitBody = false;
    // The content-length to announce when it is not the body's own (a 304 announces the length
    // of the representation it stands for).
    std::optional<uint64_t> contentLength;

    Response() = default;
    explicit Response(int status) : status(status) {}

    static Response text(int status, std::string body,
                         std::string_view contentType = "text/plain; charset=utf-8");
    static Response json(std::string body, int status = 200);

    // Replaces every header of that name.
    void setHeader(std::string_view name, std::string value);
    std::string_view header(std::string_view name) const;
    uint64_t bodyLength() const { return file ? file->length : body.size(); }
};

std::string_view reasonPhrase(int status);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(int64_t secondsSinceEpoch);
// Parses the IMF-fixdate form; returns false for anything else.
bool parseHttpDate(std::string_view text, int64_t &secondsSinceEpoch);

} // namespace vv::http
