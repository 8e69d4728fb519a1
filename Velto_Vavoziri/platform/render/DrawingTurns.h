#pragma once
// Turns between the 3D view's drawer and its presenter (FrameDrawer, FramePresenter): only one of
// them works with the GL driver at a time.
//
// The software rasteriser (Mesa's llvmpipe, as Debian 12 ships it) looks through every context's
// queued work, unguarded, whenever a buffer or texture is mapped, copied or blitted in any of them.
// A thread doing that while another thread's context queues or retires its work can read memory
// the other just let go of, and the process crashes. So the drawer draws a frame in a turn of its
// own, and the presenter puts a frame on screen in a turn of its own, which comes between two of
// the drawer's batches: the presenter waits at most for one batch. The main thread uploads the
// meshes of the frames it plans in such a turn too. A thread that holds a turn already (the
// drawer planning a frame it draws while the main thread waits) takes no other.
//
// Threads: any; a turn is ended on the thread that began it.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vv::sg {

class DrawingTurns {
public:
    // The drawer's turn, once the presenter is neither waiting for one nor in one.
    void beginDrawing() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return !busy_ && presenters_ == 0; });
        busy_ = true;
        holder_ = std::this_thread::get_id();
    }
    // The presenter's turn (or an upload's), as soon as the drawer's ends or pauses.
    void beginPresenting() {
        std::unique_lock lock(lock_);
        ++presenters_;
        changed_.wait(lock, [this] { return !busy_; });
        --presenters_;
        busy_ = true;
        holder_ = std::this_thread::get_id();
    }
    // Whether this thread holds the turn.
    bool heldHere() {
        const std::lock_guard lock(lock_);
        return busy_ && holder_ == std::this_thread::get_id();
    }
    // Within the drawer's turn (between two of a frame's batches): the presenter's turn first,
    // when it waits for one.
    void yieldToPresenter() {
        std::unique_lock lock(lock_);
        if (presenters_ == 0)
            return;
        busy_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !busy_ && presenters_ == 0; });
        busy_ = true;
        holder_ = std::this_thread::get_id();
    }
    void end() {
        {
            const std::lock_guard lock(lock_);
            busy_ = false;
        }
        changed_.notify_all();
    }

    // A turn ended when it goes; none without turns, or where this thread holds one already.
    class Turn {
    public:
        Turn(DrawingTurns *turns, bool presenting)
            : turns_(turns && !turns->heldHere() ? turns : nullptr) {
            if (turns_)
                presenting ? turns_->beginPresenting() : turns_->beginDrawing();
        }
        ~Turn() { end(); }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        void end() {
            if (turns_)
                std::exchange(turns_, nullptr)->end();
        }

    private:
        DrawingTurns *turns_;
    };

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool busy_ = false;
    int presenters_ = 0;
    std::thread::id holder_;
};

} // namespace vv::sg
