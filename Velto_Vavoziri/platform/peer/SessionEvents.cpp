#include "platform/peer/SessionEvents.h"

#include "platform/dispatch/Dispatch.h"

#include <utility>

namespace vv::peer {

void SessionEvents::received(QByteArray data, const PeerInfo &from) {
    if (callbacks_.received)
        deliver(
            [cb = callbacks_.received, data = std::move(data), info = from] { cb(data, info); });
}

void SessionEvents::peersChanged(std::vector<PeerInfo> found) {
    if (callbacks_.peersChanged)
        deliver([cb = callbacks_.peersChanged, list = std::move(found)] { cb(list); });
}

void SessionEvents::deliver(std::function<void()> fn) {
    {
        std::lock_guard lock(handOff_->mutex);
        handOff_->waiting.push_back(std::move(fn));
        if (std::exchange(handOff_->posted, true))
            return;
    }
    onMain([h = handOff_, a = alive_] { HandOff::run(h, a); });
}

void SessionEvents::HandOff::run(const std::shared_ptr<HandOff> &self,
                                 const std::shared_ptr<std::atomic<bool>> &alive) {
    // What waits now runs now; what comes meanwhile waits for a turn of its own, after the main
    // thread's other events, so that a flood of messages cannot keep the window from drawing.
    std::size_t turn;
    {
        std::lock_guard lock(self->mutex);
        self->posted = false;
        turn = self->waiting.size();
    }
    for (; turn > 0; --turn) {
        std::function<void()> fn;
        bool post = false;
        {
            std::lock_guard lock(self->mutex);
            if (self->waiting.empty())
                return;
            fn = std::move(self->waiting.front());
            self->waiting.pop_front();
            // The rest are queued too: a callback that runs an event loop of its own (a dialog)
            // must not hold them up, and they keep their order whichever turn takes them.
            post = !self->waiting.empty() && !std::exchange(self->posted, true);
        }
        if (post)
            onMain([self, alive] { run(self, alive); });
        if (alive->load())
            fn();
    }
}

} // namespace vv::peer
