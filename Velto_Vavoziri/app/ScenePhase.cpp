#include "app/ScenePhase.h"

namespace vv {

QString scenePhaseLine(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("---> active");
    case Qt::ApplicationInactive:
        return QStringLiteral("---> inactive");
    // A desktop application is hidden or suspended when none of its windows can be seen: both
    // are what the other platforms call the background.
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return QStringLiteral("---> background");
    }
    return QStringLiteral("---> ?");
}

} // namespace vv
