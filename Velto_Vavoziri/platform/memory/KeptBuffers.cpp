#include "platform/memory/KeptBuffers.h"

#include "platform/memory/LargeBuffer.h"

#include <algorithm>

namespace vv {
namespace {

// Room for bytes from where a buffer's bytes start (a buffer laid out for huge pages has unused
// address space before them).
qsizetype roomOf(const QByteArray &b) {
    // data_ptr() only hands out the pointer (Qt offers no const one); nothing is changed.
    return b.capacity() - const_cast<QByteArray &>(b).data_ptr().freeSpaceAtBegin();
}

// The block of memory a buffer's bytes live in (shared by its copies).
const void *blockOf(const QByteArray &b) {
    return const_cast<QByteArray &>(b).data_ptr().d_ptr();
}

} // namespace

QByteArray KeptBuffers::take(qsizetype size, Fit fit) {
    QByteArray b = takeKept(size, fit);
    return b.isNull() ? largeBufferToFill(size) : b;
}

QByteArray KeptBuffers::takeKept(qsizetype size, Fit fit) {
    // A large buffer made anew has up to a huge page of room past its bytes (see largeBuffer).
    const qsizetype most = fit == Fit::Loose ? size * 4 : size + size / 8 + qsizetype(kHugePage);
    std::lock_guard lock(mutex_);
    // Best fit: a smaller message must not take the buffer a larger one could use next.
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        const qsizetype room = roomOf(*it);
        // isDetached(): this is the last reference, and only take() hands out new ones.
        if (it->isDetached() && room >= size && room <= most &&
            (best == kept_.end() || room < roomOf(*best)))
            best = it;
    }
    if (best == kept_.end())
        return QByteArray();
    QByteArray b = std::move(*best);
    kept_.erase(best);
    b.resize(size);
    return b;
}

void KeptBuffers::keep(const QByteArray &b) {
    if (roomOf(b) < kLargeBufferFrom)
        return;
    std::lock_guard lock(mutex_);
    for (const QByteArray &k : kept_)
        if (blockOf(k) == blockOf(b))
            return; // kept already
    kept_.push_back(b);
    while (kept_.size() > count_)
        kept_.pop_front();
}

bool KeptBuffers::release() {
    std::deque<QByteArray> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(kept_);
    }
    return !dropped.empty(); // freed here, outside the lock
}

std::size_t KeptBuffers::idleBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const QByteArray &k : kept_)
        if (k.isDetached())
            bytes += std::size_t(roomOf(k));
    return bytes;
}

} // namespace vv
