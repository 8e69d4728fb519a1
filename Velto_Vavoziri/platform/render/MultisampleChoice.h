#pragma once
// How many samples per pixel the 3D view draws with: as many as wanted, as long as the driver
// affords them. The view times what each frame costs to draw and reports it here; the choice
// steps down (8, 4, 2, none) while frames cost more than the frame rate allows, and steps back
// up while they cost a small part of it. A level that proved too dear is not tried again until
// the view changes size (fewer pixels may make it affordable); a level the driver refused to make
// a framebuffer for is never tried again.
//
// Rules, each judged on the median of a window of timed frames (the first frames after a change
// are not timed: they pay for uploads and shader builds):
// - median above the budget (1 s / preferred frame rate): one level down;
// - median under a third of the budget (a doubling of the samples can double the cost): one level
//   up, when that level is not barred.
// A new scene starts the window again, with its settle: frames of the scene shown before say
// nothing of what the new one costs. A view that drew a few cheap frames of an empty scene would
// otherwise step up on the first frames of a large one, and making the new multisampled target
// would hold the view's thread for hundreds of milliseconds just as the scene appears.
//
// Plain logic, no GL: the view feeds it. Main thread (the view's).

#include <cstddef>
#include <vector>

namespace vv::sg {

class MultisampleChoice {
public:
    // `wanted` samples at most (the driver's maximum caps it); 0 turns multisampling off.
    // `startWithout`: the first frames draw without multisampling, and more samples come only
    // once frames prove cheap (a software rasteriser pays for every sample on the processor, so
    // its first frames would otherwise cost several times what they need).
    explicit MultisampleChoice(int wanted = 4, int driverMaximum = 4, bool startWithout = false);

    // Whether the GL_RENDERER string names a software rasteriser (Mesa's llvmpipe, softpipe or
    // swrast).
    static bool isSoftwareRasteriser(const char *renderer);

    int samples() const { return levels_[std::size_t(level_)]; }

    // One frame took `milliseconds` to draw, with `budget` milliseconds to spare per frame.
    // Gives true when samples() changed.
    bool frameTimed(double milliseconds, double budget);
    // The driver made no framebuffer with samples(): one level down, for good.
    void refused();
    // The view changed size: levels barred for their cost may be tried again.
    void resized();
    // The view shows another scene: the frames timed so far no longer count.
    void sceneChanged();

    // Frames in a window, and frames not timed after a change.
    static constexpr int kWindow = 12;
    static constexpr int kSettle = 3;

private:
    void moveTo(int level);

    std::vector<int> levels_;   // from the most samples down to 0
    std::vector<bool> tooDear_; // barred until resized
    std::vector<bool> refused_; // barred for good
    int level_ = 0;
    int settle_ = kSettle;
    std::vector<double> window_;
};

} // namespace vv::sg
