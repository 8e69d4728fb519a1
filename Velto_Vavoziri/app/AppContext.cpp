/*
 * Builds the process-wide context and turns the stored snapshot memory budget from mebibytes into
 * bytes.
 */
#include "app/AppContext.h"

#include "platform/settings/Settings.h"

#include <algorithm>

namespace vv {

AppContext::AppContext() : AppContext(desktop::systemDesktop()) {}

AppContext::AppContext(std::unique_ptr<desktop::DesktopService> desktop, files::FileSystem &fs)
    : fs_(fs), desktop_(std::move(desktop)) {
    receiver.whenSceneComing([this] { models.reader().prepare(); });
}

AppContext::~AppContext() = default;

std::size_t AppContext::storedSnapshotMemoryBudget() {
    bool ok = false;
    double mebibytes = settings::value(settings::snapshotMemoryBudget).toDouble(&ok);
    // The negated comparison also rejects NaN, which is not greater than zero.
    if (!ok || !(mebibytes > 0))
        mebibytes = settings::defaultValue(settings::snapshotMemoryBudget).toDouble();
    // Beyond what any machine holds, the budget only stops counting.
    return std::size_t(std::min(mebibytes, 1e12) * 1024 * 1024);
}

} // namespace vv
