#pragma once
// The line printed when the application's state changes (it comes to the front, loses the focus,
// is hidden). Main thread only.

#include <QString>
#include <Qt>

namespace vv {

// "---> active", "---> inactive", "---> background" or, for a state Qt may add later, "---> ?".
QString scenePhaseLine(Qt::ApplicationState state);

} // namespace vv
