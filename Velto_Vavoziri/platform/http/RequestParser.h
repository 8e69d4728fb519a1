#pragma once
// Reads the requests of one connection from bytes that arrive in pieces of any size, through
// llhttp. It owns no socket: the caller hands it what it read and keeps what it did not take. It
// stops behind each complete request, so later pipelined bytes wait with the caller until that
// request is answered and answers leave in request order.
//
// Limits, each checked before the bytes take memory:
// - the target: kMaxTargetBytes (414); header names and values together: kMaxHeaderBytes, and
//   kMaxHeaderCount headers (431);
// - the body: maxBodySize (413), at once for an announced length, as it passes for a chunked one;
// - the body's room in the body budget, which holdBody grants (503): a body of announced length
//   asks for all of it with the headers, a chunked one asks as it grows, doubling, so the copies
//   stay linear;
// - an "expect" other than "100-continue" (417).
//
// Threads: one at a time (the connection's event loop).

#include "platform/http/Request.h"

#include <cstddef>
#include <functional>
#include <llhttp.h>
#include <string_view>

namespace vv::http {

class RequestParser {
public:
    static constexpr size_t kMaxTargetBytes = 8 * 1024;
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxHeaderCount = 100;
    // A chunked body's room in the budget grows in steps, at least this much at a time.
    static constexpr size_t kBodyShareStep = 64 * 1024;

    // Grows the request's hold on the body budget to `total` bytes; false when there is no room.
    using HoldBody = std::function<bool(Request &, size_t total)>;

    enum class Result {
        More,    // every byte was taken; no request is complete yet
        Request, // a request is complete: see take()
        Error,   // the bytes broke a rule or the grammar: see errorStatus(); read nothing more
    };

    RequestParser(size_t maxBodySize, HoldBody holdBody);
    RequestParser(const RequestParser &) = delete;
    RequestParser &operator=(const RequestParser &) = delete;

    // Parses from the front of `bytes` until a request is complete or an error is found; `bytes`
    // keeps what was not taken.
    Result feed(std::string_view &bytes);

    // After Result::Request: the request (method, target, version, trimmed headers and body; the
    // rest is the caller's), moved out, and whether the connection may carry another one.
    Request take();
    bool keepAlive() const { return keepAlive_; }

    // After Result::Error: the status that answers it, whether the body budget refused it, and
    // the parser's own name for the error.
    int errorStatus() const;
    bool overBudget() const { return fault_ == Fault::OverBudget; }
    const char *errorName() const;

    // Drops the request being read; its room in the budget is given back at once.
    void drop();

    // A request has begun and is not read whole.
    bool partial() const { return partial_; }
    // True once per request whose client waits for "100 Continue" before it sends the body, when
    // every byte so far was taken: the caller sends it then.
    bool takeContinue();

private:
    enum class Fault { None, TooLarge, TargetTooLong, HeadersTooLarge, Expectation, OverBudget };

    static const llhttp_settings_t &settings();
    static RequestParser *of(llhttp_t *p) { return static_cast<RequestParser *>(p->data); }
    bool countHeader(size_t n);
    int headersComplete();
    int body(const char *at, size_t n);

    size_t maxBodySize_;
    HoldBody holdBody_;
    llhttp_t parser_;
    llhttp_errno_t error_ = HPE_OK;
    Request current_;
    size_t headerBytes_ = 0;
    bool lastWasValue_ = true;
    bool partial_ = false;
    bool expectContinue_ = false;
    bool continueSent_ = false;
    bool keepAlive_ = true;
    Fault fault_ = Fault::None;
};

} // namespace vv::http
