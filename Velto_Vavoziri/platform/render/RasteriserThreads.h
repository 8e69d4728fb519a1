#pragma once
// How many threads Mesa's software rasteriser fills pixels with. Left to itself it starts one per
// core, and every thread pays for its share of a frame's tiles, its wake-ups and its caches. On
// eight cores, 20,000 points and 500 labels cost 21.2 ms of processor time per frame with eight
// threads and 20.0 ms with four at loads from 4 to 13, and 18.8 and 17.4 ms beside eight busy
// loops, in alternated runs; the frame rate stays where it was on a busy machine and falls by
// about a tenth on a quiet one (from 85 to 75 frames/s there), as the main thread, which shades
// the vertices, takes about as long as the rasteriser's threads together. So the application
// asks for half the cores, at most four. A choice already made in the environment
// (LP_NUM_THREADS) stands; other drivers ignore the setting.
//
// Call once at the very start of main, before the application object opens the display: the
// driver reads the setting when its screen is first made.

namespace vv::sg {

// The rasteriser's threads for a process that may run on `cores` cores.
int rasteriserThreads(int cores);

// Asks the driver for rasteriserThreads(the cores this process may use), unless the environment
// chose already.
void limitRasteriserThreads();

} // namespace vv::sg
