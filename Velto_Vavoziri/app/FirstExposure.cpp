/*
 * Runs a callback once a window has first been exposed. afterFirstExposure makes the native
 * window, runs the callback on the next event-loop turn if the window is already exposed, and
 * otherwise hands it to an ExposureWatch. The watch filters the window's events; an Expose that
 * leaves the window exposed, or the fallback timer, calls fire, which runs the callback once,
 * removes the filter and deletes the watch. markFirstExposure uses this to log the process's
 * resource usage.
 */
#include "app/FirstExposure.h"

#include "platform/log/Say.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <sys/resource.h>

namespace vv {
namespace {

// Watches one window for its first exposure; lives as a child of the context, so it goes with it.
class ExposureWatch : public QObject {
public:
    ExposureWatch(QWindow *window, QObject *context, std::function<void()> fn, int fallbackMs)
        : QObject(context), window_(window), fn_(std::move(fn)) {
        window->installEventFilter(this);
        // The watch is the timer's context, so the fallback cannot fire after the watch is gone.
        if (fallbackMs > 0)
            QTimer::singleShot(fallbackMs, this, [this] { fire(); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed())
            QTimer::singleShot(0, this, [this] { fire(); }); // the paint comes with the exposure
        return false;
    }

private:
    // std::exchange empties fn_ before the call, so a later Expose or the fallback timer finds
    // nothing to run.
    void fire() {
        if (!fn_)
            return;
        if (window_)
            window_->removeEventFilter(this);
        std::exchange(fn_, nullptr)();
        deleteLater();
    }
    QPointer<QWindow> window_;
    std::function<void()> fn_;
};

QString usageLine() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds to whole milliseconds: 2 s and 345678 µs give 2345.
    const auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return QStringLiteral("startup mark: first window shown, cpu %1 ms (user %2, system %3), "
                          "page faults %4 minor %5 major, max rss %6 KB")
        .arg(ms(usage.ru_utime) + ms(usage.ru_stime))
        .arg(ms(usage.ru_utime))
        .arg(ms(usage.ru_stime))
        .arg(usage.ru_minflt)
        .arg(usage.ru_majflt)
        .arg(usage.ru_maxrss);
}

} // namespace

void afterFirstExposure(QWidget *window, QObject *context, std::function<void()> fn,
                        int fallbackMs) {
    window->winId(); // makes the native window the exposure comes to
    QWindow *handle = window->windowHandle();
    // The handle exists here because winId() has just made the native window.
    if (handle->isExposed()) {
        QTimer::singleShot(0, context, std::move(fn));
        return;
    }
    new ExposureWatch(handle, context, std::move(fn), fallbackMs);
}

void markFirstExposure(QWidget *window) {
    // Without VV_STARTUP_MARK nothing is logged; a fallback of 0 starts no timer, so a window that
    // is never exposed logs nothing, and the window itself is the context.
    if (!window || !qEnvironmentVariableIsSet("VV_STARTUP_MARK"))
        return;
    afterFirstExposure(
        window, window, [] { say(usageLine()); }, 0);
}

} // namespace vv
