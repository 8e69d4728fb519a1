#pragma once
// Threads that run parts of one large piece of work beside the thread that asks for it: the
// Base64 of a message of megabytes, and a received space map's meshes and nodes. They stay from
// one message to the next, since making a thread per message costs more here than a part's work.
// The Base64 parts allocate nothing; a map's parts do (its meshes), on the few heaps the process
// allows (platform/process/Allocator), so the helpers hold no freed memory of their own as the
// shared pool's threads came to. The thread that asks takes parts too, every part no helper has
// begun: helpers busy with another message's parts never hold it up.
// Threads: run() from any thread, several at once; the destructor, once no run() is going on,
// joins the helpers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vv {

class PartHelpers {
public:
    // Up to `threads` helpers (fewer where the system gives fewer threads).
    explicit PartHelpers(std::size_t threads);
    ~PartHelpers();
    PartHelpers(const PartHelpers &) = delete;
    PartHelpers &operator=(const PartHelpers &) = delete;

    std::size_t helpers() const { return threads_.size(); }

    // Calls part(i) once for every i in [0, parts), on the calling thread and on helpers, and
    // returns once every call returned.
    void run(std::size_t parts, const std::function<void(std::size_t)> &part);

private:
    struct Job;
    void serve();

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::shared_ptr<Job>> jobs_; // with parts nobody took yet, oldest first
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace vv
