#pragma once
// The session's callbacks on their way to the main thread, in the order the events happened. One
// hand-off takes all that came meanwhile: a burst of messages wakes the main thread once, not once
// each. Once silenced (the session is being destroyed), nothing more is delivered.
//
// Threads: the events are raised on the io thread (any thread would do); the callbacks run on the
// main thread; silence() on the main thread.

#include "platform/peer/PeerInfo.h"
#include "platform/peer/PeerSession.h"

#include <QByteArray>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vv::peer {

class SessionEvents {
public:
    explicit SessionEvents(SessionCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

    void found(const PeerInfo &p) { deliverPeer(callbacks_.found, p); }
    void lost(const PeerInfo &p) { deliverPeer(callbacks_.lost, p); }
    void connected(const PeerInfo &p) { deliverPeer(callbacks_.connected, p); }
    void disconnected(const PeerInfo &p) { deliverPeer(callbacks_.disconnected, p); }
    void received(QByteArray data, const PeerInfo &from);
    // Whether anyone listens for the list of peers (making it costs a walk over them).
    bool wantsPeerList() const { return bool(callbacks_.peersChanged); }
    void peersChanged(std::vector<PeerInfo> found);

    // Main thread: drops what has not been delivered yet, and all that comes later.
    void silence() { alive_->store(false); }

private:
    struct HandOff {
        std::mutex mutex;
        std::deque<std::function<void()>> waiting;
        bool posted = false; // a run() is queued on the main thread
        // Main thread: runs the callbacks that wait.
        static void run(const std::shared_ptr<HandOff> &self,
                        const std::shared_ptr<std::atomic<bool>> &alive);
    };

    void deliver(std::function<void()> fn);
    void deliverPeer(const std::function<void(const PeerInfo &)> &cb, const PeerInfo &info) {
        if (cb)
            deliver([cb, info] { cb(info); });
    }

    SessionCallbacks callbacks_;
    // Shared with the hand-offs queued on the main thread, which may outlive the session.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<HandOff> handOff_ = std::make_shared<HandOff>();
};

} // namespace vv::peer
