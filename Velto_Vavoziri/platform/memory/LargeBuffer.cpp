#include "platform/memory/LargeBuffer.h"

#include <cstdint>
#include <sys/mman.h>

namespace vv {

QByteArray largeBuffer(qsizetype size) {
    if (size < kLargeBufferFrom)
        return QByteArray(size, Qt::Uninitialized);
    QByteArray b(size + qsizetype(kHugePage), Qt::Uninitialized);
    const auto at = reinterpret_cast<std::uintptr_t>(b.data());
    if (const auto skip = qsizetype((kHugePage - at % kHugePage) % kHugePage); skip > 0)
        b.remove(0, skip); // moves where the bytes start, not the bytes (none are written yet)
    b.resize(size);
    return b;
}

void adviseHugePages(char *data, std::size_t size) {
    const auto from =
        (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) / kHugePage * kHugePage;
    if (to > from)
        // Where huge pages are off, or the kernel has none, the pages stay as they are.
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

QByteArray largeBufferToFill(qsizetype size) {
    QByteArray b = largeBuffer(size);
    if (size >= kLargeBufferFrom)
        adviseHugePages(b.data(), std::size_t(size));
    return b;
}

} // namespace vv
