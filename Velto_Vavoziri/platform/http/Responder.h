#pragma once
// The one-shot reply channel of a request. A handler answers by calling send() exactly once,
// from any thread, now or later (after work on another thread); later calls are ignored. When
// every copy of a Responder is gone without an answer, the client gets 500, so a request is never
// left hanging. Copies share one exchange and keep the request alive.

#include "platform/http/Response.h"

#include <atomic>
#include <functional>
#include <memory>

namespace vv::http {

// What a Responder answers into: the server's connection, or a middleware's wrapper.
class Exchange {
public:
    virtual ~Exchange() = default;
    virtual void deliver(Response &&response) = 0;
    bool claim() { return !answered_.exchange(true); }
    bool answered() const { return answered_.load(); }

private:
    std::atomic<bool> answered_{false};
};

class Responder {
public:
    Responder() = default;
    explicit Responder(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

    void send(Response response) const;
    void operator()(Response response) const { send(std::move(response)); }
    bool answered() const { return !exchange_ || exchange_->answered(); }

    // A responder whose answer passes through `edit` first (for middleware that adds headers).
    Responder then(std::function<void(Response &)> edit) const;

private:
    std::shared_ptr<Exchange> exchange_;
};

} // namespace vv::http
