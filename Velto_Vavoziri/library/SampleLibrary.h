#pragma once
// The process-wide list of code samples, read once from the resource "samples/samples.json".
//
// Threads: main thread only.

#include "library/Sample.h"

#include <QString>
#include <vector>

namespace vv {

// Every sample, in the order of the library file. Loaded on the first call and kept for the life
// of the process, so a sample's id stays the same while the sheet is open and when it reopens.
const std::vector<Sample> &sampleLibrary();

// Reads a library file: the empty list, silently, when the file does not exist; the empty list and
// one printed line "error:<description>" when it cannot be read or decoded.
std::vector<Sample> loadSampleLibrary(const QString &path);

// The resource file of the library.
inline constexpr const char *sampleLibraryPath = ":/samples/samples.json";

} // namespace vv
