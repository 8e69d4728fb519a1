#include "platform/render/ContextThread.h"

#include "platform/dispatch/ThreadName.h"

namespace vv::sg {

// When threaded OpenGL is unsupported, threaded_ stays false and post and runAndWait run work
// inline.
void ContextThread::start(QOpenGLContext *context, std::string name) {
    threaded_ = QOpenGLContext::supportsThreadedOpenGL();
    if (!threaded_)
        return;
    // A direct connection runs the naming on the new thread itself, as it starts.
    QObject::connect(
        &thread_, &QThread::started, &worker_, [name = std::move(name)] { nameThisThread(name); },
        Qt::DirectConnection);
    context->moveToThread(&thread_);
    worker_.moveToThread(&thread_);
    thread_.start();
}

} // namespace vv::sg
