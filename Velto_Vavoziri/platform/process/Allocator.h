#pragma once
// Process-wide allocator settings, set once at the very start of main (before any thread runs).
//
// The 3D view's software rasteriser takes several megabytes of bins for every frame it draws and
// frees them once the frame is drawn. Left to itself, the C library hands freed memory at the top
// of its heap back to the kernel, and the next frame takes the same amount afresh: a page fault
// for every page, about a thousand a frame for a large point cloud, which on this kind of machine
// costs the main thread more than drawing the frame. The library does raise its thresholds as
// large blocks come and go, but only as far as the largest block freed so far, which a frame's
// many small bins never move. The process keeps freed memory for reuse instead, up to
// kKeptFreeBytes, and takes blocks below kMappedBytes from its heap (the values the library's own
// adjustment ends at); larger blocks still go back to the kernel as they are freed, and code that
// lets go of much memory at once can still give it all back (malloc_trim).
//
// Each of the library's heaps (arenas) keeps its own freed memory, and by default a process may
// have eight per core: threads that come and go with large transient buffers (the peer link's
// decoders and helpers, the shared pool) each settle on one and leave it holding up to
// kKeptFreeBytes. The process uses at most kHeaps of them: twenty retained snapshots measured
// 0.74-0.84 x what arrived instead of 1.06 x, at less processor time (fewer fresh pages), and
// drawing frames measured the same.

#include <cstddef>

namespace vv {

constexpr std::size_t kKeptFreeBytes = std::size_t(64) << 20;
constexpr std::size_t kMappedBytes = std::size_t(32) << 20;
constexpr int kHeaps = 4;

void keepFreedMemoryForReuse();

// Hands the memory the allocator holds free back to the system (blocks freed under kMappedBytes
// stay with the process otherwise). Walks the whole heap: off the main thread where it can be.
void giveBackFreedMemory();

} // namespace vv
