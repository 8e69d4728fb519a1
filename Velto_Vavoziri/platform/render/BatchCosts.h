#pragma once
// What each batch of a frame cost the thread that draws, the last time it was drawn, so that a
// frame drawn in parts ends a part before a batch that would carry it past its time rather than
// after it. One batch can cost several milliseconds on a software rasteriser (a scanned room of
// fifty thousand triangles, twenty thousand feature points): ended only after such a batch, a
// part would hold the thread for half as long again as it was given.
//
// Rules:
// - A batch is known by what it draws (a mesh and its element, or for a batch of lines its
//   material) and how it draws it (its kind); the frames of a view draw the same batches over and
//   over, so the last cost stands for the next.
// - A part goes on to the next batch while the time it has taken so far and the batch's known
//   cost together stay within the part's time. The first batch of a part always goes, so every
//   part makes progress; a batch not known costs nothing, so a scene's first frame ends its parts
//   as it would without.
// - What no frame drew since the frame before the last is forgotten: nothing piles up as scenes
//   come and go.
//
// Plain logic, no GL and no clock: the renderer times its batches and reports them. The thread
// that draws.

#include <cstddef>
#include <unordered_map>

namespace vv::sg {

class BatchCosts {
public:
    struct Key {
        const void *what = nullptr; // the mesh, or for a batch of lines the material
        int element = 0;
        int kind = 0;
        bool operator==(const Key &) const = default;
    };

    // A new frame: what was last drawn before the frame before this one is forgotten.
    void startFrame();
    // The batch of `key` took `milliseconds` to submit.
    void record(const Key &key, double milliseconds);
    // What the batch cost when last drawn (this frame or the one before); 0 when not known.
    double expected(const Key &key) const;
    // Whether a part that has taken `spentMs` of its `partMs` goes on to the batch of `next`.
    bool fits(double spentMs, const Key &next, double partMs) const {
        return spentMs + expected(next) < partMs;
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key &key) const;
    };
    std::unordered_map<Key, double, KeyHash> current_, previous_;
};

} // namespace vv::sg
