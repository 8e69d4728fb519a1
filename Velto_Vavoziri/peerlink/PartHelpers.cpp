#include "peerlink/PartHelpers.h"

#include "platform/dispatch/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace vv {

// A helper holds a job by reference count: one that comes after the asking thread took the
// last part finds nothing left and reaches nothing else of it.
struct PartHelpers::Job {
    std::size_t parts = 0;
    const std::function<void(std::size_t)> *part = nullptr; // valid while a taken part runs
    std::atomic<std::size_t> next{0};                       // the first part nobody took
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable allFinished;

    // Takes and runs parts until none is left.
    void takeParts() {
        for (std::size_t i; (i = next.fetch_add(1)) < parts;) {
            (*part)(i);
            if (finished.fetch_add(1) + 1 == parts) {
                std::lock_guard lock(mutex);
                allFinished.notify_all();
            }
        }
    }
};

PartHelpers::PartHelpers(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error &) {
            break; // the asking threads do the parts themselves
        }
    }
}

PartHelpers::~PartHelpers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (auto &t : threads_)
        t.join();
}

void PartHelpers::serve() {
    nameThisThread("base64-part");
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = jobs_.front();
        }
        job->takeParts();
        std::lock_guard lock(mutex_);
        if (!jobs_.empty() && jobs_.front() == job)
            jobs_.pop_front(); // its parts are all taken
    }
}

void PartHelpers::run(std::size_t parts, const std::function<void(std::size_t)> &part) {
    auto job = std::make_shared<Job>();
    job->parts = parts;
    job->part = &part;
    if (parts > 1 && !threads_.empty()) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        if (parts > 2)
            work_.notify_all();
        else
            work_.notify_one();
    }
    job->takeParts();
    {
        std::lock_guard lock(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    }
    std::unique_lock lock(job->mutex);
    job->allFinished.wait(lock, [&] { return job->finished.load() == parts; });
}

} // namespace vv
