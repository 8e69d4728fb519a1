#pragma once
// Large buffers kept for the next message of about their size once everyone who got them let
// them go. A fresh buffer of megabytes costs its pages' faults and the kernel's zeroing of every
// page on first touch (where faults are dear, more than the work done with the bytes), so a link
// that sends or decodes large messages one after another takes its buffers again rather than
// anew. A kept buffer is shared with whoever got it (no copy, no extra memory) and becomes free
// when it is the last holder; it must then be written before it is read, like a new one.
// Owned by whoever makes the messages (one per link), not by the process at large.
// Threads: any; take() and keep() may be called from several at once.

#include <QByteArray>
#include <cstddef>
#include <deque>
#include <mutex>

namespace vv {

class KeptBuffers {
public:
    // Buffers kept at most (the oldest goes first): a message's text going out, its answer read
    // and decoded, and a link's ciphertext chunks (see Connection).
    static constexpr std::size_t kDefaultCount = 8;

    explicit KeptBuffers(std::size_t count = kDefaultCount) : count_(count) {}
    KeptBuffers(const KeptBuffers &) = delete;
    KeptBuffers &operator=(const KeptBuffers &) = delete;

    // How much larger than asked a kept buffer handed out may be. Loose: up to four times, for
    // a buffer soon let go (a message's text, a frame read). Close: up to an eighth more (and
    // the huge page of room a new one may have), for bytes that may be held long (a decoded
    // payload a snapshot keeps), whose slack would be memory held with them.
    enum class Fit { Loose, Close };

    // `size` bytes, not initialised: the smallest free kept buffer with room for them that
    // `fit` allows, or else a new one (largeBufferToFill). It is no longer kept.
    QByteArray take(qsizetype size, Fit fit = Fit::Loose);
    // Only a kept buffer (as take()), or a null QByteArray where none fits.
    QByteArray takeKept(qsizetype size, Fit fit = Fit::Loose);
    // Keeps a reference to `b` (buffers with room for kLargeBufferFrom bytes on; smaller ones
    // cost little anew), whatever its size now.
    // Only once it is written, or once a pointer to write through was taken: a QByteArray written
    // through while shared is copied first.
    void keep(const QByteArray &b);
    // Memory of the kept buffers nobody else holds, in bytes.
    std::size_t idleBytes() const;
    // Keeps none any more: those nobody else holds are freed, those still held go with their
    // holders. For a link gone quiet, whose next message may be long in coming. True where any
    // were kept (the caller may then have the allocator give the memory back).
    bool release();

private:
    const std::size_t count_;
    mutable std::mutex mutex_;
    std::deque<QByteArray> kept_;
};

} // namespace vv
