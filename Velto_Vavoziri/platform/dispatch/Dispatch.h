#pragma once
// Hand-offs between threads. The main queue is the Qt GUI thread; model objects are changed there
// only. Everything here may be called from any thread.

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>

namespace vv {

bool isMainThread();

// Runs fn on the main thread, after the calls queued before it.
void onMain(std::function<void()> fn);

// Runs fn on the main thread after the given delay. When context is given and destroyed first,
// fn never runs.
void onMainAfter(double seconds, QObject *context, std::function<void()> fn);

// Runs fn on the main thread and waits for it. When the main thread has not begun fn by
// `deadline`, or `cancel` is set before (a server that stops), fn is given up and never runs;
// once begun, fn is always waited for to its end, since it may use the caller's frame. Returns
// true when fn ran to its end. Called on the main thread, fn runs at once.
bool runOnMainAndWait(std::function<void()> fn, std::chrono::milliseconds deadline,
                      const std::atomic<bool> *cancel = nullptr);

// How long a server thread waits for the main thread to begin its work before it gives up: long
// enough for a busy window, short enough that a client is answered.
inline constexpr std::chrono::seconds mainThreadDeadline{10};

// Runs fn on the shared background pool.
void background(std::function<void()> fn);

} // namespace vv
