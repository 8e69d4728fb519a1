/*
 * Turns incoming bytes into requests one at a time on top of llhttp. It enforces limits on target
 * length, header count, header bytes and body size, and reserves body budget through the holdBody
 * callback. The callbacks are static and shared by every parser; they record a Fault that
 * errorStatus() maps to a status code. The completion callback pauses llhttp, so feed() returns
 * after each whole request with the unread bytes left in its argument. take() then moves the
 * request out, and takeContinue() reports once per request whether a "100 Continue" is due.
 */
#include "platform/http/RequestParser.h"

#include <algorithm>

namespace vv::http {

RequestParser::RequestParser(size_t maxBodySize, HoldBody holdBody)
    : maxBodySize_(maxBodySize), holdBody_(std::move(holdBody)) {
    llhttp_init(&parser_, HTTP_REQUEST, &settings());
    // The shared callbacks find this object through parser_.data, so it must be set before the
    // first feed().
    parser_.data = this;
}

const llhttp_settings_t &RequestParser::settings() {
    static const llhttp_settings_t settings = [] {
        llhttp_settings_t s;
        llhttp_settings_init(&s);
        // Resets all per-message state. lastWasValue_ starts true so that the first header name
        // opens a new Header.
        s.on_message_begin = [](llhttp_t *p) {
            auto *c = of(p);
            c->current_ = Request{};
            c->partial_ = true;
            c->headerBytes_ = 0;
            c->lastWasValue_ = true;
            c->expectContinue_ = false;
            c->continueSent_ = false;
            return 0;
        };
        s.on_url = [](llhttp_t *p, const char *at, size_t n) {
            auto *c = of(p);
            // llhttp may deliver the target in pieces, so the limit is checked on the accumulated
            // length.
            if (c->current_.target.size() + n > kMaxTargetBytes) {
                c->fault_ = Fault::TargetTooLong;
                return -1;
            }
            c->current_.target.append(at, n);
            return 0;
        };
        s.on_header_field = [](llhttp_t *p, const char *at, size_t n) {
            auto *c = of(p);
            // A name split across several calls keeps appending to the same Header; a new one
            // starts only after a value has been seen.
            if (c->lastWasValue_) {
                if (c->current_.headers.size() >= kMaxHeaderCount) {
                    c->fault_ = Fault::HeadersTooLarge;
                    return -1;
                }
                c->current_.headers.emplace_back();
                c->lastWasValue_ = false;
            }
            // Names and values count together toward one header-byte total.
            return c->countHeader(n) ? (c->current_.headers.back().name.append(at, n), 0) : -1;
        };
        s.on_header_value = [](llhttp_t *p, const char *at, size_t n) {
            auto *c = of(p);
            c->lastWasValue_ = true;
            // A value with no preceding name is ignored and does not stop the parse.
            if (c->current_.headers.empty())
                return 0;
            return c->countHeader(n) ? (c->current_.headers.back().value.append(at, n), 0) : -1;
        };
        s.on_headers_complete = [](llhttp_t *p) { return of(p)->headersComplete(); };
        s.on_body = [](llhttp_t *p, const char *at, size_t n) { return of(p)->body(at, n); };
        s.on_message_complete = [](llhttp_t *p) {
            auto *c = of(p);
            // Read at completion, when llhttp has seen the version and any Connection header.
            c->keepAlive_ = llhttp_should_keep_alive(p) != 0;
            c->expectContinue_ = false;
            c->partial_ = false;
            // One request at a time: feed() stops behind it.
            return int(HPE_PAUSED);
        };
        return s;
    }();
    return settings;
}

RequestParser::Result RequestParser::feed(std::string_view &bytes) {
    if (bytes.empty())
        return Result::More;
    error_ = llhttp_execute(&parser_, bytes.data(), bytes.size());
    if (error_ == HPE_OK) {
        bytes = {};
        return Result::More;
    }
    if (error_ == HPE_PAUSED) {
        // The error position points just past the paused message. Trimming to it leaves pipelined
        // bytes for the next feed(), and resuming stops the next execute from failing as still
        // paused.
        bytes.remove_prefix(size_t(llhttp_get_error_pos(&parser_) - bytes.data()));
        llhttp_resume(&parser_);
        return Result::Request;
    }
    return Result::Error;
}

Request RequestParser::take() {
    Request request = std::move(current_);
    current_ = Request{};
    return request;
}

int RequestParser::errorStatus() const {
    switch (fault_) {
    case Fault::TooLarge:
        return 413;
    case Fault::TargetTooLong:
        return 414;
    case Fault::HeadersTooLarge:
        return 431;
    case Fault::Expectation:
        return 417;
    case Fault::OverBudget:
        return 503;
    case Fault::None:
        break;
    }
    // A parser error with no recorded fault, such as malformed syntax, answers 400.
    return 400;
}

const char *RequestParser::errorName() const {
    return llhttp_errno_name(error_);
}

void RequestParser::drop() {
    // Discards a partly read request; its body share goes with the dropped Request.
    partial_ = false;
    current_ = Request{};
}

bool RequestParser::takeContinue() {
    // True at most once per request, and only after the headers passed every limit with "Expect:
    // 100-continue". Completion clears expectContinue_, so a body that already arrived whole gets
    // no Continue.
    if (!expectContinue_ || continueSent_)
        return false;
    continueSent_ = true;
    return true;
}

bool RequestParser::countHeader(size_t n) {
    headerBytes_ += n;
    if (headerBytes_ > kMaxHeaderBytes) {
        fault_ = Fault::HeadersTooLarge;
        return false;
    }
    return true;
}

int RequestParser::headersComplete() {
    Request &r = current_;
    r.method = llhttp_method_name(static_cast<llhttp_method_t>(parser_.method));
    r.versionMajor = parser_.http_major;
    r.versionMinor = parser_.http_minor;
    for (auto &h : r.headers) {
        // Trimmed only here, because a value may arrive in pieces and its ends are known only once
        // the headers are complete.
        std::string_view v = trim(h.value);
        if (v.size() != h.value.size())
            h.value = std::string(v);
    }
    // A declared length over the limit is refused at the headers with 413, before any budget is
    // held or memory reserved.
    if ((parser_.flags & F_CONTENT_LENGTH) && parser_.content_length > maxBodySize_) {
        fault_ = Fault::TooLarge;
        return -1;
    }
    if ((parser_.flags & F_CONTENT_LENGTH) && parser_.content_length > 0) {
        size_t length = size_t(parser_.content_length);
        // A full budget answers 503. When the budget allows it, the whole announced body is held
        // and reserved up front.
        if (!holdBody_(r, length)) {
            fault_ = Fault::OverBudget;
            return -1;
        }
        r.body.reserve(length);
    }
    // Only the first Expect header is examined; any value other than "100-continue" (case ignored)
    // answers 417.
    std::string_view expect = r.header("expect");
    if (!expect.empty()) {
        if (!equalsIgnoringCase(expect, "100-continue")) {
            fault_ = Fault::Expectation;
            return -1;
        }
        expectContinue_ = true;
    }
    return 0;
}

int RequestParser::body(const char *at, size_t n) {
    std::string &body = current_.body;
    size_t need = body.size() + n;
    // need includes the bytes already stored, so chunked bodies are bounded by their running
    // total.
    if (need > maxBodySize_) {
        fault_ = Fault::TooLarge;
        return -1;
    }
    // Bodies of announced length hold their share from the headers on; chunked ones take more as
    // they grow, doubling, so the copies stay linear.
    if (!current_.bodyShare || need > current_.bodyShare->bytes()) {
        // Growth doubles the body's capacity. Suppose capacity is C and need passes the share: the
        // new share is max(need, 2C), at least kBodyShareStep, and capped at maxBodySize_. A
        // chunked body thus takes budget in about log2(size) steps.
        size_t want = std::min(maxBodySize_, std::max({need, 2 * body.capacity(), kBodyShareStep}));
        if (!holdBody_(current_, want)) {
            fault_ = Fault::OverBudget;
            return -1;
        }
        body.reserve(want);
    }
    body.append(at, n);
    return 0;
}

} // namespace vv::http
