#pragma once
// When a frame the 3D view drew is on screen: the view hands each frame drawn to its presenter,
// which puts frames on screen in the order drawn, so the frame drawn n-th is the n-th one shown.
// Latencies that end "on screen" are measured to that moment, not to the end of the drawing.

#include "platform/render/SceneView.h"

#include <QObject>

#include <deque>
#include <functional>
#include <utility>

namespace vv::bench {

class ShownFrames {
public:
    explicit ShownFrames(sg::SceneView &view) {
        drawnConnection_ =
            QObject::connect(&view, &sg::SceneView::frameDrawn, [this] { ++drawn_; });
        // Waiters come in the order of their frames, which go on screen in that order.
        shownConnection_ = QObject::connect(&view, &sg::SceneView::frameShown, [this] {
            ++shown_;
            while (!waiting_.empty() && waiting_.front().frame <= shown_) {
                const std::function<void()> done = std::move(waiting_.front().done);
                waiting_.pop_front();
                done();
            }
        });
    }
    ~ShownFrames() {
        QObject::disconnect(drawnConnection_);
        QObject::disconnect(shownConnection_);
    }
    ShownFrames(const ShownFrames &) = delete;
    ShownFrames &operator=(const ShownFrames &) = delete;

    // Calls `done` once the frame drawn last is on screen. Connected before any other handler of
    // frameDrawn, the frame being reported there counts as drawn.
    void whenLastDrawnIsShown(std::function<void()> done) {
        waiting_.push_back({drawn_, std::move(done)});
    }

private:
    struct Waiting {
        long frame;
        std::function<void()> done;
    };
    long drawn_ = 0, shown_ = 0;
    std::deque<Waiting> waiting_;
    QMetaObject::Connection drawnConnection_, shownConnection_;
};

} // namespace vv::bench
