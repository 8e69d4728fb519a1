#pragma once
// Splits a multipart/form-data body (RFC 2046, RFC 7578) into its parts. Pure; callable from any
// thread.
//
// Parts are separated by lines "--" + boundary, the last one followed by "--"; text before the
// first separator and after the last is ignored; a part's header lines end at an empty line;
// lines end with CR LF. The boundary is searched for with memmem, never byte by byte, and part
// bodies are views into the given body: nothing is copied.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vv {

struct MultipartPart {
    std::vector<std::pair<std::string, std::string>> headers; // in body order
    std::string_view body;

    // The first value of the header with this name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// A malformed separator line, a malformed header line, or a body that ends inside a part.
class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A body with more parts than the caller allows.
class MultipartTooManyParts : public MultipartError {
public:
    using MultipartError::MultipartError;
};

// Parts of `body` in order; a body in which the boundary never occurs has none. Throws
// MultipartError, and MultipartTooManyParts as soon as a part beyond `maxParts` begins. The parts
// point into `body`, which must outlive them.
std::vector<MultipartPart> parseMultipart(std::string_view body, std::string_view boundary,
                                          size_t maxParts = SIZE_MAX);

// The value of a parameter of a header value such as `form-data; name="CAM"` (quotes removed).
std::optional<std::string> headerParameter(std::string_view value, std::string_view name);

} // namespace vv
