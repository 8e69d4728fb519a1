#pragma once
// A large message of the application while its bytes still arrive: whoever decodes it may read
// them as they come rather than start after the last one (decoding megabytes takes a while, and
// only what comes after the last byte keeps the message from its reader). The message is then
// received as usual, in the same buffer: data() is the received bytes' constData().
//
// The bytes are final from the front up to what arrived says; the others are not there yet, and
// reading them is a race. The buffer lives as long as this object, even where the link breaks.
//
// Threads: the session's io thread reports what arrived (setArrived, abandon); any thread may
// wait for bytes and read them (one thread at a time), and may abandon the frame to stop waiting.

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>

namespace vv::peer {

class ArrivingFrame {
public:
    // `bytes` holds the frame's whole length; the io thread writes them through a pointer of its
    // own, taken before they were shared.
    explicit ArrivingFrame(QByteArray bytes)
        : bytes_(std::move(bytes)), data_(bytes_.constData()), size_(std::size_t(bytes_.size())) {}
    ArrivingFrame(const ArrivingFrame &) = delete;
    ArrivingFrame &operator=(const ArrivingFrame &) = delete;

    const char *data() const { return data_; }
    std::size_t size() const { return size_; }
    // Bytes arrived from the front so far.
    std::size_t arrived() const { return arrived_.load(std::memory_order_acquire); }
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

    // Waits until at least n bytes (at most size()) arrived, or the frame was abandoned; gives
    // how many arrived (fewer than n only for an abandoned frame).
    std::size_t waitFor(std::size_t n);

    // Io thread: the first n bytes are final.
    void setArrived(std::size_t n) {
        arrived_.store(n, std::memory_order_seq_cst);
        // The waiter is woken once what it waits for is there, not at every record.
        if (n >= wakeAt_.load(std::memory_order_seq_cst))
            wake();
    }
    // The rest never comes (the link broke), or the reader no longer wants it.
    void abandon() {
        abandoned_.store(true, std::memory_order_seq_cst);
        wake();
    }

private:
    void wake();

    const QByteArray bytes_; // keeps the buffer
    const char *const data_;
    const std::size_t size_;
    std::atomic<std::size_t> arrived_{0};
    std::atomic<bool> abandoned_{false};
    // What a waiter waits for (none: the largest size).
    std::atomic<std::size_t> wakeAt_{std::numeric_limits<std::size_t>::max()};
    std::mutex mutex_;
    std::condition_variable wakeUp_;
};

} // namespace vv::peer
