#pragma once
// Handing a web page or the log-analysis application to the desktop (through
// desktop::desktopService(), which tests replace).
//
// Threads: main thread only.

#include <QString>

namespace vv {

// Opens a web address in the default browser. Texts shorter than 6 characters and anything but
// a valid http or https address are ignored.
void openInBrowser(const QString &address);

// Starts the log-analysis application (setting orbiscopeApplication: an executable or a desktop
// entry), or opens its download page (setting orbiscopeDownloadURL) when it is not installed or
// does not start.
void launchOrbiscope();

} // namespace vv
