/*
 * Decodes large messages on a serial queue while they arrive. follow() lists each frame's Follow
 * under its first data byte and queues run(), which decodes it with followLongString and marks it
 * Done. take() and forget() unlist a Follow by the message's bytes. A Follow still Waiting becomes
 * Skipped, so run() returns without work, while take() waits for a running one to finish.
 */
#include "peerlink/ArrivalFollower.h"

#include "platform/peer/ArrivingFrame.h"

#include <condition_variable>
#include <utility>

namespace vv {

struct ArrivalFollower::Follow {
    // Waiting lasts until run() claims it; Skipped means take() or forget() got there first.
    enum class State { Waiting, Running, Done, Skipped };
    // Let go once followed: the message's buffer serves the next one as soon as it is decoded.
    std::shared_ptr<peer::ArrivingFrame> frame;
    std::size_t size = 0;
    std::mutex mutex;
    std::condition_variable done;
    State state = State::Waiting;
    std::optional<FollowedString> found;
};

ArrivalFollower::ArrivalFollower(KeptBuffers *buffers, PartHelpers *helpers)
    : buffers_(buffers), helpers_(helpers) {}

// Abandoning lets a running decode stop early; queue_, destroyed after this body, then finishes or
// skips what is queued.
ArrivalFollower::~ArrivalFollower() {
    std::lock_guard lock(mutex_);
    for (auto &[data, f] : follows_) {
        std::lock_guard followLock(f->mutex);
        if (f->frame)
            f->frame->abandon();
    }
}

void ArrivalFollower::follow(std::shared_ptr<peer::ArrivingFrame> frame) {
    auto f = std::make_shared<Follow>();
    f->size = frame->size();
    f->frame = std::move(frame);
    {
        std::lock_guard lock(mutex_);
        follows_[f->frame->data()] = f;
    }
    queue_.async([this, f] { run(*f); });
}

void ArrivalFollower::run(Follow &f) {
    std::shared_ptr<peer::ArrivingFrame> frame;
    {
        std::lock_guard lock(f.mutex);
        if (f.state != Follow::State::Waiting)
            return;
        f.state = Follow::State::Running;
        frame = f.frame;
    }
    // Decoding outside the lock lets forget() abandon the frame meanwhile.
    auto found = followLongString(*frame, buffers_, helpers_);
    const bool abandoned = frame->abandoned();
    {
        std::lock_guard lock(f.mutex);
        f.found = std::move(found);
        f.frame.reset();
        f.state = Follow::State::Done;
    }
    f.done.notify_all();
    if (abandoned) {
        // Never delivered (its link broke): nobody comes for it.
        std::lock_guard lock(mutex_);
        // Erases only this Follow: a newer message may already be listed under the same buffer
        // address.
        if (auto it = follows_.find(frame->data()); it != follows_.end() && it->second.get() == &f)
            follows_.erase(it);
    }
}

std::shared_ptr<ArrivalFollower::Follow> ArrivalFollower::unlist(const QByteArray &bytes) {
    std::lock_guard lock(mutex_);
    auto it = follows_.find(bytes.constData());
    // A match on the address alone is not enough: a different size means another message in the
    // same buffer.
    if (it == follows_.end() || it->second->size != std::size_t(bytes.size()))
        return nullptr;
    auto f = std::move(it->second);
    follows_.erase(it);
    return f;
}

std::optional<FollowedString> ArrivalFollower::take(const QByteArray &bytes) {
    auto f = unlist(bytes);
    if (!f)
        return std::nullopt;
    std::unique_lock lock(f->mutex);
    if (f->state == Follow::State::Waiting) {
        f->state = Follow::State::Skipped;
        f->frame.reset();
        return std::nullopt;
    }
    f->done.wait(lock, [&] { return f->state == Follow::State::Done; });
    return std::move(f->found);
}

void ArrivalFollower::forget(const QByteArray &bytes) {
    auto f = unlist(bytes);
    if (!f)
        return;
    std::lock_guard lock(f->mutex);
    if (f->frame)
        f->frame->abandon();
    // A running follow keeps going until the abandon stops it, and run() then ends it as Done.
    if (f->state == Follow::State::Waiting)
        f->state = Follow::State::Skipped;
}

} // namespace vv
