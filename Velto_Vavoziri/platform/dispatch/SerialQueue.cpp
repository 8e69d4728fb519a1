/*
 * Runs queued work on one worker thread that drains a shared deque under a mutex. async appends to
 * the deque and wakes the worker, and sync wraps fn so it fulfils a promise that the caller waits
 * on. The destructor sets `stopping`, and run returns only once the deque is empty.
 */
#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/ThreadName.h"

#include <future>

namespace vv {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    // The thread captures its own shared_ptr to State, not `this`, so run never touches the queue
    // object itself.
    thread_ = std::thread([state = state_, name = label_] {
        nameThisThread(name);
        run(*state);
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.joinable()) {
        // A thread cannot join itself (std::thread::join throws resource_deadlock_would_occur), so
        // a queue destroyed by its own work detaches instead.
        if (isCurrent())
            thread_.detach();
        else
            thread_.join();
    }
}

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(fn));
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The captures by reference stay valid because this frame waits on `finished` until the work
    // has set it.
    async([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run(State &state) {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(state.mutex);
            state.wake.wait(lock, [&] { return state.stopping || !state.work.empty(); });
            // After a wake the deque is empty only when stopping, so work queued before
            // destruction still runs before the thread ends.
            if (state.work.empty())
                return;
            fn = std::move(state.work.front());
            state.work.pop_front();
        }
        fn();
    }
}

} // namespace vv
