#include "platform/dispatch/Dispatch.h"

#include "platform/dispatch/ThreadName.h"

#include "platform/log/Say.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vv {

bool isMainThread() {
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void onMain(std::function<void()> fn) {
    auto *app = QCoreApplication::instance();
    if (!app) {
        say("dispatch: no application loop, work dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void onMainAfter(double seconds, QObject *context, std::function<void()> fn) {
    int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    QPointer<QObject> guard(context);
    bool hasContext = context != nullptr;
    onMain([ms, guard, hasContext, fn = std::move(fn)]() mutable {
        if (hasContext && !guard)
            return;
        QObject *receiver = hasContext ? guard.data() : QCoreApplication::instance();
        QTimer::singleShot(ms, receiver, std::move(fn));
    });
}

bool runOnMainAndWait(std::function<void()> fn, std::chrono::milliseconds deadline,
                      const std::atomic<bool> *cancel) {
    if (isMainThread()) {
        fn();
        return true;
    }
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    auto state = std::make_shared<State>();
    onMain([state, fn = std::move(fn)] {
        {
            std::lock_guard lock(state->m);
            if (state->abandoned)
                return;
            state->started = true;
        }
        fn();
        std::lock_guard lock(state->m);
        state->done = true;
        state->cv.notify_all();
    });
    auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(state->m);
    // The deadline and the cancel flag only give up work the main thread has not begun: work
    // under way may write into the caller's frame, so its end is waited for whatever it takes.
    while (!state->done) {
        if (state->started) {
            state->cv.wait(lock, [&] { return state->done; });
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if ((cancel && cancel->load()) || now >= until)
            break;
        // Short steps: the cancel flag wakes nobody.
        state->cv.wait_until(lock, std::min(until, now + std::chrono::milliseconds(20)));
    }
    if (!state->done)
        state->abandoned = true;
    return state->done;
}

void background(std::function<void()> fn) {
    // Qt names its pooled threads after no one; ours say whose they are.
    QThreadPool::globalInstance()->start([fn = std::move(fn)] {
        nameThisThread("pool");
        fn();
    });
}

} // namespace vv
