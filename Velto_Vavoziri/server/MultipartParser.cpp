/*
 * Splits a multipart body at "--boundary" delimiters into parts whose bodies are views into the
 * original buffer. Each part's header block is parsed into name and value pairs under limits on
 * its size and line count. Faults in the structure raise MultipartError, and one part beyond the
 * allowed count raises MultipartTooManyParts. Headers are looked up by name ignoring case, and
 * named parameters are read out of header values such as Content-Type.
 */
#include "server/MultipartParser.h"
#include "platform/http/Request.h"

#include <cstring>

namespace vv {

namespace {

// Bounds on what one part's headers may hold; the whole body is bounded by the server.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxHeaderLines = 64;

// memmem searches raw bytes, NUL bytes included; an offset past the end gives npos instead of a
// pointer beyond the buffer.
size_t find(std::string_view hay, std::string_view needle, size_t from) {
    if (from > hay.size())
        return std::string_view::npos;
    const void *at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at ? size_t(static_cast<const char *>(at) - hay.data()) : std::string_view::npos;
}

// Each CRLF-separated line must read "name: value" with a token name; the value is trimmed, and an
// empty line in the middle of the block throws.
void parseHeaders(std::string_view block, MultipartPart &part) {
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            throw MultipartError("malformed header line in a part");
        const std::string_view name = line.substr(0, colon);
        if (!http::isToken(name))
            throw MultipartError("malformed header name in a part");
        if (part.headers.size() >= kMaxHeaderLines)
            throw MultipartError("too many header lines in a part");
        part.headers.emplace_back(std::string(name),
                                  std::string(http::trim(line.substr(colon + 1))));
        // After the last line, end equals the block size, so start passes the end and the loop
        // stops.
        start = end + 2;
    }
}

} // namespace

// When a header name appears more than once, the first match wins.
std::optional<std::string> MultipartPart::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (http::equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::vector<MultipartPart> parseMultipart(std::string_view body, std::string_view boundary,
                                          size_t maxParts) {
    std::vector<MultipartPart> parts;
    // With an empty boundary the delimiter would be "\r\n--" alone and would match ordinary text
    // inside the parts.
    if (boundary.empty())
        throw MultipartError("empty boundary");
    const std::string dash = "--" + std::string(boundary);
    const std::string delimiter = "\r\n" + dash;

    size_t at;
    // The body may open directly with "--boundary"; otherwise any preamble up to the first
    // "\r\n--boundary" is skipped, and a body with no delimiter at all gives no parts, not an
    // error.
    if (body.substr(0, dash.size()) == dash) {
        at = dash.size();
    } else {
        const size_t first = find(body, delimiter, 0);
        if (first == std::string_view::npos)
            return parts;
        at = first + delimiter.size();
    }

    for (;;) {
        // Just behind a separator: "--" closes the body, else padding and CR LF open a part.
        if (body.substr(at, 2) == "--")
            return parts;
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at;
        if (at == body.size())
            return parts; // a last separator without its closing "--"
        if (body.substr(at, 2) != "\r\n")
            throw MultipartError("malformed separator line");
        at += 2;
        // The check runs before a part is read, so exactly maxParts parts pass; with maxParts 2,
        // opening a third part throws.
        if (parts.size() == maxParts)
            throw MultipartTooManyParts("more than " + std::to_string(maxParts) + " parts");

        MultipartPart part;
        size_t bodyStart;
        // A part with no headers has its blank line straight after the separator.
        if (body.substr(at, 2) == "\r\n") {
            bodyStart = at + 2;
        } else {
            const size_t end = find(body, "\r\n\r\n", at);
            if (end == std::string_view::npos)
                throw MultipartError("the body ends inside the headers of a part");
            if (end - at > kMaxHeaderBytes)
                throw MultipartError("the headers of a part are too long");
            parseHeaders(body.substr(at, end - at), part);
            bodyStart = end + 4;
        }
        // The CRLF before the next delimiter belongs to the delimiter: "--b\r\nX:
        // y\r\n\r\nabc\r\n--b--" gives the body "abc".
        const size_t next = find(body, delimiter, bodyStart);
        if (next == std::string_view::npos)
            throw MultipartError("the body ends inside a part");
        // The view points into the caller's buffer, which must outlive the parts.
        part.body = body.substr(bodyStart, next - bodyStart);
        parts.push_back(std::move(part));
        at = next + delimiter.size();
    }
}

std::optional<std::string> headerParameter(std::string_view value, std::string_view name) {
    size_t start = 0;
    // Using <= also examines the empty piece after a trailing ';'; start then becomes size + 1 and
    // the loop ends.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos)
            end = value.size();
        const std::string_view piece = http::trim(value.substr(start, end - start));
        const size_t eq = piece.find('=');
        // A leading piece without '=', such as the media type in "multipart/form-data;
        // boundary=x", is passed over.
        if (eq != std::string_view::npos &&
            http::equalsIgnoringCase(http::trim(piece.substr(0, eq)), name)) {
            std::string_view v = http::trim(piece.substr(eq + 1));
            // Only one surrounding pair of quotes is removed: "\"abc\"" gives abc, and a lone
            // quote character is kept as it is.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace vv
