#include "app/AppContext.h"

namespace vv {

AppContext::AppContext() : AppContext(desktop::systemDesktop()) {}

AppContext::AppContext(std::unique_ptr<desktop::DesktopService> desktop)
    : desktop_(std::move(desktop)) {}

AppContext::~AppContext() = default;

} // namespace vv
