#pragma once
// What the window system shows of a 3D view: the picture its presenter last put on screen, read
// back from the X server (not a frame drawn anew, as SceneView::grabFramebuffer draws).

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vv::test {

// The window a view (or a widget holding one) draws in, which gets the window system's input.
inline QWindow *drawingSurface(const QWidget &view) {
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->surfaceType() == QSurface::OpenGLSurface && view.windowHandle() &&
            view.windowHandle()->isAncestorOf(window))
            return window;
    return nullptr;
}

inline QImage onScreen(const QWidget &view) {
    QWindow *surface = drawingSurface(view);
    return surface ? surface->screen()->grabWindow(surface->winId()).toImage() : QImage();
}

} // namespace vv::test
