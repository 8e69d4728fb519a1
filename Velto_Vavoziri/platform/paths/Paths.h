#pragma once
// The application's folders. Callable from any thread.

#include <QString>

namespace vv::paths {

// The application data folder ("Velto Vavoziri" in the user's generic data location), created
// when missing, with mode 0700 whatever the umask.
QString appDataFolder();

// The TLS folder "quarnelSSL" inside the application data folder, created with mode 0700 (a
// printed line when it cannot be made). The one place that names it.
QString tlsFolder();

// The application's private temporary folder: a folder of its own (mode 0700) under the system
// temporary location, made once per process and removed when the process ends. Ends in no "/".
QString temporaryFolder();

// Removes everything inside the private temporary folder (symlinks are removed, never followed).
// Nothing outside that folder is touched. Returns the number of entries removed.
int emptyTemporaryFolder();

} // namespace vv::paths
