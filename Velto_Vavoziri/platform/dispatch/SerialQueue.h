#pragma once
// A labelled serial queue: work runs one item at a time, in order, on the queue's own thread.
// async and sync may be called from any thread; the destructor runs what is queued, then joins.

#include <condition_variable>
#include <deque>
#include <functional>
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
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vv
