#pragma once
// An error a handler throws to answer with a given status and no body (for example 400 for a
// request it cannot use). Any other exception out of a handler is answered with 500.

#include <stdexcept>
#include <string>

namespace vv::http {

class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string &what) : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

} // namespace vv::http
