/*
 * Runs posted work on detached threads that share one State with the pool through a shared_ptr.
 * post() queues work under the mutex and wakes one thread. Each thread pops one item and runs it
 * with the lock released. stop() sets stopping, takes the whole queue away, wakes every thread and
 * waits on exited until alive reaches zero or the deadline passes.
 */
#include "platform/http/WorkerPool.h"

#include "platform/dispatch/ThreadName.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vv::http {

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable exited;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    int alive = 0;
};

WorkerPool::WorkerPool(int threads, std::string name) : state_(std::make_shared<State>()) {
    if (threads < 1)
        threads = 1;
    state_->alive = threads;
    for (int i = 0; i < threads; ++i) {
        // Each thread captures its own copy of the shared pointer, so State outlives the pool for
        // as long as any thread still runs.
        std::thread([state = state_, name = name + std::to_string(i)] {
            nameThisThread(name);
            std::unique_lock lock(state->mutex);
            for (;;) {
                state->wake.wait(lock, [&] { return state->stopping || !state->work.empty(); });
                // Stopping is checked before the queue. A thread woken while work remains still
                // exits without running it, and stop() has already swapped that work out.
                if (state->stopping)
                    break;
                auto fn = std::move(state->work.front());
                state->work.pop_front();
                lock.unlock();
                fn();
                fn = nullptr; // release what the work held before taking the lock again
                lock.lock();
            }
            --state->alive;
            state->exited.notify_all();
        }).detach();
    }
}

WorkerPool::~WorkerPool() {
    // With a zero deadline, the destructor stops the pool and drops queued work without waiting
    // for work that is running.
    stop(std::chrono::milliseconds(0));
}

void WorkerPool::post(std::function<void()> work) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping)
        return;
    state_->work.push_back(std::move(work));
    state_->wake.notify_one();
}

bool WorkerPool::stop(std::chrono::milliseconds deadline) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->work);
    state_->wake.notify_all();
    bool done = state_->exited.wait_for(lock, deadline, [&] { return state_->alive == 0; });
    lock.unlock();
    dropped.clear(); // outside the lock: dropping a Responder answers its client
    return done;
}

} // namespace vv::http
