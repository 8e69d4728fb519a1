#pragma once
// A labelled serial queue: work runs one item at a time, in order, on the queue's own thread,
// which carries the label as its name.
// async and sync may be called from any thread; the destructor runs what is queued, then joins.
// Destroyed by its own work (the last owner let go there), the queue cannot join its own thread:
// that work and the rest queued behind it finish on the thread, which then ends by itself.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vv {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const std::string &label() const { return label_; }
    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it; called from the queue itself, fn runs at once.
    void sync(const std::function<void()> &fn);
    bool isCurrent() const;

private:
    // What the thread works on; it holds its own reference, so it may outlive the queue.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };
    static void run(State &state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vv
