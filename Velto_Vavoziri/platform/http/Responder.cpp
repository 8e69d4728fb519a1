/*
 * Delivers a handler's answer at most once: send() claims the exchange before it delivers, and
 * then() wraps the exchange so the answer is edited before it reaches the wrapped one.
 */
#include "platform/http/Responder.h"

namespace vv::http {
namespace {

class EditingExchange : public Exchange {
public:
    EditingExchange(std::shared_ptr<Exchange> inner, std::function<void(Response &)> edit)
        : inner_(std::move(inner)), edit_(std::move(edit)) {}
    void deliver(Response &&response) override {
        edit_(response);
        // The wrapped exchange is claimed on its own, so an answer already sent through it
        // elsewhere wins and this edited one is dropped.
        if (inner_->claim())
            inner_->deliver(std::move(response));
    }

private:
    std::shared_ptr<Exchange> inner_;
    std::function<void(Response &)> edit_;
};

} // namespace

void Responder::send(Response response) const {
    if (exchange_ && exchange_->claim())
        exchange_->deliver(std::move(response));
}

Responder Responder::then(std::function<void(Response &)> edit) const {
    return Responder(std::make_shared<EditingExchange>(exchange_, std::move(edit)));
}

} // namespace vv::http
