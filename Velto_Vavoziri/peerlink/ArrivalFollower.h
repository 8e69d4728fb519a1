#pragma once
// Decodes the Base64 of large messages while their bytes still arrive (see peer::ArrivingFrame),
// on a thread of its own ("peerlink.follow"): after a message's last byte, its decoder has its
// last megabyte left to decode, not all of it. The decoder of a message takes what was found with
// take(). Messages are followed one at a time, in the order they began; a message whose decoder
// comes before its follower began is decoded by the decoder alone, as is one that was not
// followed at all.
// Threads: follow() on the session's io thread; take() and forget() on any thread; the
// destructor, once the session is gone, abandons what is followed and joins.

#include "peerlink/LongStrings.h"
#include "platform/dispatch/SerialQueue.h"

#include <QByteArray>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vv {

class KeptBuffers;
class PartHelpers;

class ArrivalFollower {
public:
    // Decoded strings take buffers from `buffers`, and the rest of a message that came while
    // the follower was busy is decoded with `helpers`; both outlive the follower.
    ArrivalFollower(KeptBuffers *buffers, PartHelpers *helpers);
    ~ArrivalFollower();
    ArrivalFollower(const ArrivalFollower &) = delete;
    ArrivalFollower &operator=(const ArrivalFollower &) = delete;

    // A large message began to arrive.
    void follow(std::shared_ptr<peer::ArrivingFrame> frame);
    // What was found in the message with these bytes once its follower is done with it (the
    // message is complete, so that is its last step at most); nothing where it was not followed,
    // or its follower had not begun yet (it then never does).
    std::optional<FollowedString> take(const QByteArray &bytes);
    // The message with these bytes is dropped: its follower stops (never waited for).
    void forget(const QByteArray &bytes);

private:
    struct Follow;
    void run(Follow &f);
    // The follow of the message with these bytes, no longer listed; null where none is.
    std::shared_ptr<Follow> unlist(const QByteArray &bytes);

    KeptBuffers *const buffers_;
    PartHelpers *const helpers_;
    std::mutex mutex_;
    // By the first byte of the message followed: a message's buffer is the frame's, and no two
    // messages that are still held share one.
    std::unordered_map<const char *, std::shared_ptr<Follow>> follows_;
    // Last: it finishes (or skips) what is queued before the rest goes.
    SerialQueue queue_{"peerlink.follow"};
};

} // namespace vv
