#pragma once
// Buffers of megabytes (peer messages, their Base64 text) whose pages are written soon after they
// are allocated. A fresh page costs a fault, and on some machines a fault costs tens of
// microseconds: a 16 MB buffer made anew for each message spent more processor time faulting in
// its 4,096 pages than coding them. Such a buffer therefore starts on a huge-page boundary, and
// whole huge pages of it may be given to the kernel as such (one fault per 2 MB) where it offers
// them; elsewhere the advice does nothing and the buffer is an ordinary one.
// Pure functions: callable from any thread.

#include <QByteArray>
#include <cstddef>

namespace vv {

inline constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// Buffers from this size on are laid out for huge pages.
inline constexpr qsizetype kLargeBufferFrom = qsizetype(kHugePage);

// `size` bytes, not initialised. From kLargeBufferFrom on the bytes start on a huge-page boundary
// (the room before them is never touched, so it costs address space only); the pages are not
// advised yet.
QByteArray largeBuffer(qsizetype size);

// Asks for huge pages for the whole huge pages within [data, data + size): each is faulted in as
// one when first touched. Only for memory whose pages were not touched yet, and only where every
// byte of those pages will be written (a huge page is resident as a whole).
void adviseHugePages(char *data, std::size_t size);

// largeBuffer() with all its whole huge pages advised: for a buffer about to be filled at once.
QByteArray largeBufferToFill(qsizetype size);

} // namespace vv
