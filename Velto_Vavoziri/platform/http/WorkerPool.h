#pragma once
// The server's pool of worker threads for handlers that may block. post() may be called from any
// thread. stop() drops queued work and waits for running work until a deadline; a thread still
// busy then finishes on its own and exits (it shares the pool's state, so nothing it touches dies
// under it).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vv::http {

class WorkerPool {
public:
    // Each thread is named `name` and its number.
    WorkerPool(int threads, std::string name);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void()> work);
    // Returns true when every thread had finished by the deadline.
    bool stop(std::chrono::milliseconds deadline);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vv::http
