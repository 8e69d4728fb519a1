#pragma once
// Mesa's drivers, the software rasteriser among them, shade vertices and set up primitives on the
// thread that issues the draw: in a large scene that is half of the main thread's frame, and on a
// busy machine the main thread, holding a share of one core, then draws at half the frame rate.
// With the driver's own GL thread, the main thread only queues the calls and the driver's work
// runs on a thread of its own (results the caller reads back, such as pixels and query results,
// wait for the queue as before). A choice already made in the environment (mesa_glthread) stands;
// other drivers ignore the setting.
//
// Call once at the very start of main, before the application object opens the display: the
// driver reads its options when the display's GL is first set up.

namespace vv::sg {

void preferThreadedGlDriver();

} // namespace vv::sg
