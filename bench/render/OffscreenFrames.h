#pragma once
// A scene drawn off screen frame after frame, at 1280x800 without multisampling: the processor
// time a frame takes, of all threads (the software rasteriser's included) and of the calling
// thread, and the renderer's figures of the last frame. One frame first uploads what the scene
// draws, so that the figures are those of frames that only draw.

#include "BenchClock.h"

#include "platform/render/OffscreenRenderer.h"
#include "platform/render/SceneRenderer.h"

#include <QElapsedTimer>

#include <functional>

namespace vv::bench {

struct OffscreenFrames {
    double cpuMs = 0;  // per frame, all threads
    double mainMs = 0; // per frame, the calling thread
    double wallMs = 0; // per frame
    int drawCalls = 0;
    long triangles = 0;
    int batchedLineNodes = 0;
    int instances = 0;
};

// `beforeFrame(i)`, when given, runs before frame i (to move the camera, say).
inline OffscreenFrames drawOffscreen(const sg::Scene &scene, const sg::NodePtr &pov, int frames,
                                     const std::function<void(int)> &beforeFrame = {}) {
    sg::OffscreenRenderer offscreen(QSize(1280, 800), 0);
    offscreen.draw(scene, pov);
    offscreen.finish();
    const double cpu = processCpuSeconds(), main = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) {
        if (beforeFrame)
            beforeFrame(i);
        offscreen.draw(scene, pov, i / 60.0);
        offscreen.finish();
    }
    const sg::SceneRenderer &r = *offscreen.renderer();
    return {(processCpuSeconds() - cpu) * 1000 / frames,
            (threadCpuSeconds() - main) * 1000 / frames,
            double(clock.nsecsElapsed()) / 1e6 / frames,
            r.lastDrawCalls(),
            r.lastTriangles(),
            r.lastBatchedLineNodes(),
            r.lastInstances()};
}

} // namespace vv::bench
