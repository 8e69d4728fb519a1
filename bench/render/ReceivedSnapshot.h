#pragma once

namespace vv {

// Prints the time from the last byte of a received snapshot of about 20 MB (20,000 feature
// points, 200 planes, 100 anchors) to the first frame that shows its scene and to the frame that
// draws all of it (the view uploads meshes over several frames), and the longest pause of the
// main thread meanwhile, against their goals; with `repeats`, of the median of that many
// snapshots. Then where a whole frame of the shown scene goes, part by part. Needs a
// QApplication and a display.
void receivedSnapshotShown(int repeats = 1);

} // namespace vv
