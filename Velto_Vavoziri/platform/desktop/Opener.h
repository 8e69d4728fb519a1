#pragma once
// The desktop's opener: hands an address or a file to the program the desktop associates with it.
// Main thread only.

#include "platform/desktop/DesktopService.h"

#include <QUrl>

namespace vv::desktop {

// Opens `url` (a web address, a custom scheme, a local file or folder) with its default program.
// xdg-open answers by its exit status whether a program took it (it ends non-zero when none
// handles the kind), which Qt's own opener never reports: that only knows whether xdg-open
// started. Without xdg-open, Qt's opener tries the desktop's own tools. `taken` learns the answer
// once, when the opener ends (or at once when none starts).
void openWithDesktop(const QUrl &url, Taken taken);

} // namespace vv::desktop
