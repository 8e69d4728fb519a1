#pragma once
// Puts the frames the 3D view draws on its window's screen, from a thread of its own.
//
// The view's drawer (FrameDrawer) draws each frame into a texture and hands it over here; a
// context of its own, sharing the view's textures and sync objects, waits until the frame is
// rasterised, copies it into the window's back buffer and swaps. A swap waits for everything its
// context was given, so swapping in the drawing context would hold the drawing until the frame
// drawn after the one shown is rasterised too: here the next frame is drawn while the last one
// is rasterised and put on screen.
//
// Where the platform offers no OpenGL on other threads, frames go on screen on the calling thread
// (show then waits until the frame is rasterised).
//
// Threads: made and destroyed on the main thread, and used there or on the drawer's thread;
// frames are put on screen on the presenter's thread, which reports each one (shown) to the
// main thread's event loop.

#include "platform/render/ContextThread.h"

#include <QObject>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLContext;
class QWindow;

namespace vv::sg {

class DrawingTurns;

class FramePresenter : public QObject {
    Q_OBJECT
public:
    // A frame drawn into `texture`, a texture of the drawing context's share group, rasterised
    // once `fence` (a GLsync of that group; null: it is) is signalled.
    struct Frame {
        unsigned texture = 0;
        QSize size;
        void *fence = nullptr;
        std::uint64_t serial = 0; // the caller's name for the frame, which shown() reports
        // Stored top row first, as the window's buffer is: it goes on screen by a plain copy.
        bool topDown = false;
    };

    // A context of its own shares the textures and sync objects of `drawing` (not current on
    // another thread) and draws on `window`, in turns with the drawer when given them.
    FramePresenter(QWindow *window, QOpenGLContext *drawing, DrawingTurns *turns = nullptr);
    ~FramePresenter() override;
    // Whether its context could be made.
    bool isValid() const { return context_ != nullptr; }

    // Puts the frame on screen once it is rasterised, then reports shown(frame.serial). The
    // presenter deletes the fence. The texture must stay as it is until the report.
    void show(const Frame &frame);
    // Returns once every frame given is on screen (their reports may still be on their way).
    void finish();
    // The window's surface is about to go away: the presenter lets go of it. A frame shown later
    // draws on the window's new surface.
    void releaseSurface();

signals:
    void shown(std::uint64_t serial);

private:
    void present(const Frame &frame);

    QWindow *window_;
    DrawingTurns *turns_;
    ContextThread thread_;
    std::unique_ptr<QOpenGLContext> context_;
    unsigned readFramebuffer_ = 0; // of context_: reads the frame's texture
    std::vector<void *> leftFences_; // of frames dropped for want of a surface
};

} // namespace vv::sg
