#pragma once
// Draws the filter groups of a frame (nodes with image filters and their subtrees): each group
// apart into a clear picture of the frame's size, the groups within it laid over that picture,
// the node's filters applied in order with their animated inputs, and the outermost groups' results
// laid over what the bound framebuffer holds. The groups are drawn after the rest of the frame and
// over it, without its depth: a filtered node shows in front of what would hide it.
//
// The filters work on the CPU, on pictures read back from the GPU; meant for a few highlighted
// nodes, not for a scene full of them.
//
// Threads: the thread whose GL context is current; create, run and destroy with one context.

#include "platform/render/FrameState.h"

#include <QImage>
#include <QOpenGLExtraFunctions>

#include <functional>
#include <memory>

class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;

namespace vv::sg {

class NodeFilterPass : protected QOpenGLExtraFunctions {
public:
    NodeFilterPass();
    ~NodeFilterPass();
    NodeFilterPass(const NodeFilterPass &) = delete;
    NodeFilterPass &operator=(const NodeFilterPass &) = delete;

    // `draw` draws a frame into the bound framebuffer, cleared to transparent; `now` is the
    // animation clock; `topDown`: frames are stored top row first (SceneRenderer::setRowsTopDown).
    void run(const FrameState &frame, double now, bool topDown,
             const std::function<void(const FrameState &)> &draw);

private:
    QImage drawGroup(const FrameState &frame, int group, bool topDown,
                     const std::function<void(const FrameState &)> &draw);
    void layOver(const QImage &picture, QSize viewport);

    std::unique_ptr<QOpenGLFramebufferObject> target_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    unsigned texture_ = 0, vao_ = 0;
};

} // namespace vv::sg
