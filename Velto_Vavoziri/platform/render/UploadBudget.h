#pragma once
// How much uploading to the GPU one frame may do. A scene that arrives whole (a received
// snapshot: thousands of nodes of their own meshes) would otherwise upload every mesh in the
// first frame that shows it, and hold up the thread that draws for hundreds of milliseconds.
// With a budget, a frame uploads meshes until it has spent its time or its bytes; what is left
// is uploaded by the frames after it, and drawn from the frame that uploaded it on, so the
// scene shows piece by piece and every frame stays short.
//
// Rules, per frame:
// - the first upload of a frame always goes in, so a mesh larger than the whole budget is still
//   uploaded (alone in its frame) and every frame makes progress;
// - a further upload goes in while the frame has spent less than the budget's milliseconds and
//   bytes;
// - an unlimited budget (the default: pictures drawn off screen need everything in their one
//   frame) lets every upload in.
//
// Plain logic, no GL and no clock: the cache asks before each upload, with the time the frame has
// taken so far, and reports what it uploaded. The thread that draws.

#include <cstddef>
#include <limits>

namespace vv::sg {

class UploadBudget {
public:
    struct Limits {
        double milliseconds = std::numeric_limits<double>::infinity();
        std::size_t bytes = std::numeric_limits<std::size_t>::max();
    };
    // What the 3D view allows a frame: a fraction of the longest pause a window may take, so
    // that the frame's drawing still fits beside it, and about what a software rasteriser copies
    // in that time.
    static constexpr Limits kViewFrame{12, 48u << 20};
    // What a view's frame may upload once `spentMs` of it went to building what it draws (a
    // received room's first frame walks thousands of new nodes before it uploads any): the view
    // frame's time less that, so that build and uploads together keep within it, but never less
    // than kLeastViewFrameMs, so that a large scene still fills in at a steady pace.
    static constexpr double kLeastViewFrameMs = 4;
    static Limits viewFrameAfter(double spentMs);

    UploadBudget() = default;
    explicit UploadBudget(Limits limits) : limits_(limits) {}

    const Limits &limits() const { return limits_; }
    void setLimits(Limits limits) { limits_ = limits; }

    // A new frame: nothing spent, nothing held back.
    void startFrame();
    // Whether one more upload may go in, `elapsedMs` after the frame's drawing began. False
    // counts it as held back.
    bool allows(double elapsedMs);
    // An upload of `bytes` went in.
    void spent(std::size_t bytes);

    // Uploads this frame held back: the frame after it has more to upload.
    int heldBack() const { return heldBack_; }
    int uploads() const { return uploads_; }

private:
    Limits limits_;
    std::size_t bytes_ = 0;
    int uploads_ = 0;
    int heldBack_ = 0;
};

} // namespace vv::sg
