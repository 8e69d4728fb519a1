#pragma once
// A GL context's thread of its own: the context lives there, and the work handed over runs there,
// in the order given. Where the platform offers no OpenGL on other threads, the work runs on the
// calling thread at once. The 3D view's drawer and presenter each have one.
//
// Threads: made, used and stopped on one thread (the main thread).

#include <QMetaObject>
#include <QObject>
#include <QOpenGLContext>
#include <QThread>

#include <functional>
#include <string>
#include <utility>

namespace vv::sg {

class ContextThread {
public:
    ContextThread() = default;
    ContextThread(const ContextThread &) = delete;
    ContextThread &operator=(const ContextThread &) = delete;
    ~ContextThread() { end(); }

    // Moves `context` (made, not current) to a thread named `name` and starts it, where the
    // platform allows.
    void start(QOpenGLContext *context, std::string name);
    bool threaded() const { return threaded_; }

    // Runs `work` there after what was handed over before; returns at once.
    void post(std::function<void()> work) {
        if (threaded_)
            QMetaObject::invokeMethod(&worker_, std::move(work), Qt::QueuedConnection);
        else
            work();
    }
    // Runs `work` there after what was handed over before, and waits for it.
    void runAndWait(const std::function<void()> &work) {
        if (threaded_)
            QMetaObject::invokeMethod(&worker_, work, Qt::BlockingQueuedConnection);
        else
            work();
    }
    // Runs `last` there (the context's own objects go with it current), gives `context` back to
    // this thread, to be destroyed here, and ends the thread.
    void stop(QOpenGLContext *context, const std::function<void()> &last) {
        QThread *here = QThread::currentThread();
        runAndWait([&] {
            last();
            if (threaded_)
                context->moveToThread(here);
        });
        end();
    }

private:
    void end() {
        if (!threaded_)
            return;
        thread_.quit();
        thread_.wait();
        threaded_ = false;
    }

    QThread thread_;
    bool threaded_ = false;
    QObject worker_; // lives on the thread while it runs: every call into it is queued there
};

} // namespace vv::sg
